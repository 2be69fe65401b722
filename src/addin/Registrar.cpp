#include "Registrar.h"

#include <cwctype>
#include <vector>

#include "Log.h"

namespace addin {
namespace {

struct Value {
  std::wstring name;  // empty: the default value
  wchar_t type = 0;   // 's' or 'd'
  std::wstring text;
  DWORD number = 0;
};

struct Key {
  std::wstring name;
  enum class Flag { None, NoRemove, ForceRemove, Delete } flag = Flag::None;
  bool hasDefault = false;
  Value defaultValue;
  std::vector<Value> values;
  std::vector<Key> children;
};

struct Root {
  std::wstring name;
  std::vector<Key> keys;
};

struct Token {
  std::wstring text;
  bool quoted = false;
};

bool Substitute(const std::wstring& script, const std::map<std::wstring, std::wstring>& replacements,
                std::wstring* out, std::wstring* error) {
  out->clear();
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != L'%') {
      out->push_back(script[i]);
      continue;
    }
    size_t close = script.find(L'%', i + 1);
    if (close == std::wstring::npos) {
      *error = L"unterminated %";
      return false;
    }
    std::wstring name = script.substr(i + 1, close - i - 1);
    if (name.empty()) {
      out->push_back(L'%');
    } else {
      auto it = replacements.find(name);
      if (it == replacements.end()) {
        *error = L"unknown replacement %" + name + L"%";
        return false;
      }
      for (wchar_t c : it->second) {
        out->push_back(c);
        if (c == L'\'') out->push_back(L'\'');
      }
    }
    i = close;
  }
  return true;
}

bool Tokenize(const std::wstring& text, std::vector<Token>* tokens, std::wstring* error) {
  size_t i = 0;
  while (i < text.size()) {
    wchar_t c = text[i];
    if (iswspace(c) || c == 0xFEFF) {
      ++i;
      continue;
    }
    Token t;
    if (c == L'\'') {
      t.quoted = true;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          *error = L"unterminated quoted text";
          return false;
        }
        if (text[i] == L'\'') {
          if (i + 1 < text.size() && text[i + 1] == L'\'') {
            t.text.push_back(L'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text.push_back(text[i++]);
      }
    } else {
      while (i < text.size() && !iswspace(text[i])) t.text.push_back(text[i++]);
    }
    tokens->push_back(std::move(t));
  }
  return true;
}

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, std::wstring* error) : t_(tokens), error_(error) {}

  bool ParseScript(std::vector<Root>* roots) {
    while (pos_ < t_.size()) {
      Root root;
      root.name = t_[pos_++].text;
      if (!Expect(L"{")) return false;
      if (!ParseBody(&root.keys, nullptr)) return false;
      roots->push_back(std::move(root));
    }
    return true;
  }

 private:
  bool IsWord(const wchar_t* word) const {
    return pos_ < t_.size() && !t_[pos_].quoted && _wcsicmp(t_[pos_].text.c_str(), word) == 0;
  }
  bool IsSymbol(const wchar_t* symbol) const {
    return pos_ < t_.size() && !t_[pos_].quoted && t_[pos_].text == symbol;
  }
  bool Fail(const std::wstring& what) {
    *error_ = what + (pos_ < t_.size() ? L" at '" + t_[pos_].text + L"'" : L" at the end of the script");
    return false;
  }
  bool Expect(const wchar_t* symbol) {
    if (!IsSymbol(symbol)) return Fail(std::wstring(L"expected ") + symbol);
    ++pos_;
    return true;
  }

  // After "=": s 'text' | d number.
  bool ParseValue(Value* v) {
    if (!Expect(L"=")) return false;
    if (pos_ + 1 >= t_.size() || t_[pos_].quoted) return Fail(L"expected a value type");
    std::wstring type = t_[pos_].text;
    const Token& data = t_[pos_ + 1];
    if (_wcsicmp(type.c_str(), L"s") == 0) {
      v->type = L's';
      v->text = data.text;
    } else if (_wcsicmp(type.c_str(), L"d") == 0) {
      wchar_t* end = nullptr;
      unsigned long n = wcstoul(data.text.c_str(), &end, 0);
      if (data.text.empty() || (end && *end)) return Fail(L"expected a number");
      v->type = L'd';
      v->number = static_cast<DWORD>(n);
    } else {
      return Fail(L"unsupported value type");
    }
    pos_ += 2;
    return true;
  }

  // Keys and named values up to the closing brace.
  bool ParseBody(std::vector<Key>* keys, std::vector<Value>* values) {
    for (;;) {
      if (pos_ >= t_.size()) return Fail(L"expected }");
      if (IsSymbol(L"}")) {
        ++pos_;
        return true;
      }
      if (IsWord(L"val")) {
        if (!values) return Fail(L"a named value outside a key");
        ++pos_;
        if (pos_ >= t_.size()) return Fail(L"expected a value name");
        Value v;
        v.name = t_[pos_++].text;
        if (!ParseValue(&v)) return false;
        values->push_back(std::move(v));
        continue;
      }
      Key key;
      if (IsWord(L"NoRemove")) {
        key.flag = Key::Flag::NoRemove;
        ++pos_;
      } else if (IsWord(L"ForceRemove")) {
        key.flag = Key::Flag::ForceRemove;
        ++pos_;
      } else if (IsWord(L"Delete")) {
        key.flag = Key::Flag::Delete;
        ++pos_;
      }
      if (pos_ >= t_.size() || (!t_[pos_].quoted && (t_[pos_].text == L"{" || t_[pos_].text == L"}" ||
                                                      t_[pos_].text == L"=")))
        return Fail(L"expected a key name");
      key.name = t_[pos_++].text;
      if (key.name.empty() || key.name.find(L'\\') != std::wstring::npos) return Fail(L"invalid key name");
      if (IsSymbol(L"=")) {
        key.hasDefault = true;
        if (!ParseValue(&key.defaultValue)) return false;
      }
      if (IsSymbol(L"{")) {
        ++pos_;
        if (!ParseBody(&key.children, &key.values)) return false;
      }
      keys->push_back(std::move(key));
    }
  }

  const std::vector<Token>& t_;
  std::wstring* error_;
  size_t pos_ = 0;
};

LONG SetValue(HKEY key, const Value& v) {
  const wchar_t* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.type == L'd')
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof(DWORD));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                        static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
}

LONG DeleteTree(HKEY parent, const std::wstring& name) {
  LONG r = RegDeleteTreeW(parent, name.c_str());
  if (r == ERROR_SUCCESS) r = RegDeleteKeyW(parent, name.c_str());
  return (r == ERROR_FILE_NOT_FOUND) ? ERROR_SUCCESS : r;
}

LONG RegisterKey(HKEY parent, const Key& key) {
  if (key.flag == Key::Flag::Delete) return DeleteTree(parent, key.name);
  if (key.flag == Key::Flag::ForceRemove) {
    LONG r = DeleteTree(parent, key.name);
    if (r != ERROR_SUCCESS) return r;
  }
  HKEY h = nullptr;
  LONG r = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
  if (r != ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_ERROR, L"registration: cannot create key %s, error %d", key.name.c_str(), r);
    return r;
  }
  if (key.hasDefault) r = SetValue(h, key.defaultValue);
  for (size_t i = 0; r == ERROR_SUCCESS && i < key.values.size(); ++i) r = SetValue(h, key.values[i]);
  for (size_t i = 0; r == ERROR_SUCCESS && i < key.children.size(); ++i) r = RegisterKey(h, key.children[i]);
  if (r != ERROR_SUCCESS) BLOG(LOG_LEVEL_ERROR, L"registration: key %s failed, error %d", key.name.c_str(), r);
  RegCloseKey(h);
  return r;
}

LONG UnregisterKey(HKEY parent, const Key& key) {
  if (key.flag == Key::Flag::ForceRemove || key.flag == Key::Flag::Delete) return DeleteTree(parent, key.name);
  HKEY h = nullptr;
  LONG r = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, &h);
  if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing of it is there
  if (r != ERROR_SUCCESS) return r;
  for (size_t i = 0; r == ERROR_SUCCESS && i < key.children.size(); ++i) r = UnregisterKey(h, key.children[i]);
  DWORD subkeys = 0;
  if (r == ERROR_SUCCESS && key.flag == Key::Flag::None) {
    r = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    if (r == ERROR_SUCCESS && subkeys != 0) {
      // Keys of others remain below it: keep the key, take back only our values.
      for (const Value& v : key.values) RegDeleteValueW(h, v.name.c_str());
    }
  }
  RegCloseKey(h);
  if (r == ERROR_SUCCESS && key.flag == Key::Flag::None && subkeys == 0) {
    r = RegDeleteKeyW(parent, key.name.c_str());
    if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
  }
  return r;
}

}  // namespace

HKEY PredefinedRegistryRoot(const std::wstring& rootName) {
  static const struct {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  } kRoots[] = {
      {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKU", L"HKEY_USERS", HKEY_USERS},
  };
  for (const auto& r : kRoots) {
    if (_wcsicmp(rootName.c_str(), r.shortName) == 0 || _wcsicmp(rootName.c_str(), r.longName) == 0) return r.key;
  }
  return nullptr;
}

HRESULT RunRegistryScript(const std::wstring& script, const std::map<std::wstring, std::wstring>& replacements,
                          bool doRegister, const RegistryRootResolver& roots, std::wstring* error) {
  std::wstring localError;
  std::wstring& err = error ? *error : localError;
  err.clear();
  std::wstring text;
  std::vector<Token> tokens;
  std::vector<Root> tree;
  if (!Substitute(script, replacements, &text, &err) || !Tokenize(text, &tokens, &err) ||
      !Parser(tokens, &err).ParseScript(&tree)) {
    BLOG(LOG_LEVEL_ERROR, L"registry script: %s", err.c_str());
    return DISP_E_EXCEPTION;
  }
  for (const Root& root : tree) {
    if (!roots(root.name)) {
      err = L"unknown root key " + root.name;
      BLOG(LOG_LEVEL_ERROR, L"registry script: %s", err.c_str());
      return DISP_E_EXCEPTION;
    }
  }
  for (const Root& root : tree) {
    HKEY h = roots(root.name);
    for (const Key& key : root.keys) {
      LONG r = doRegister ? RegisterKey(h, key) : UnregisterKey(h, key);
      if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
    }
  }
  return S_OK;
}

}  // namespace addin
