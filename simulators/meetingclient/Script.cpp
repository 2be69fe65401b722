#include "Script.h"

#include <windows.h>

#include <cstdlib>

namespace sim {

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

int ToInt(const std::string& s) { return static_cast<int>(strtol(s.c_str(), nullptr, 0)); }

void SetReplyKey(Reply* r, const std::string& key, const std::string& value) {
  if (key == "code") {
    r->code = ToInt(value);
  } else if (key == "type") {
    r->type = strtoll(value.c_str(), nullptr, 0);
  } else if (key == "templateFile") {
    r->templateFile = Utf8ToWide(value);
  } else if (key == "templateSize") {
    r->templateSize = ToInt(value);
  } else if (key == "before") {
    size_t pos = 0;
    while (pos < value.size()) {
      size_t comma = value.find(',', pos);
      std::string item = Trim(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      if (!item.empty()) r->before.push_back(static_cast<uint32_t>(strtoul(item.c_str(), nullptr, 0)));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  } else if (key == "delay") {
    r->delayMs = ToInt(value);
  } else if (key == "pause") {
    r->pauseMs = ToInt(value);
  } else if (key == "answer") {
    r->answer = ToInt(value) != 0;
  } else if (key == "repeat") {
    r->repeat = ToInt(value);
  } else if (key == "drop") {
    r->drop = value;
  } else if (key == "split") {
    r->split = ToInt(value);
  } else if (key == "truncate") {
    r->truncate = ToInt(value);
  } else if (key == "ignoreCancel") {
    r->ignoreCancel = ToInt(value) != 0;
  } else {
    r->fields[key] = Utf8ToWide(value);
  }
}

}  // namespace

namespace {

bool ReadBytes(const std::wstring& path, std::string* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text->clear();
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text->append(buffer, got);
  CloseHandle(file);
  if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
  return true;
}

}  // namespace

bool ReadUtf8File(const std::wstring& path, std::wstring* text) {
  std::string bytes;
  if (!ReadBytes(path, &bytes)) return false;
  *text = Utf8ToWide(bytes);
  return true;
}

bool LoadScript(const std::wstring& path, Script* script, std::wstring* error) {
  *script = Script{};
  if (path.empty()) return true;
  std::string text;
  if (!ReadBytes(path, &text)) {
    *error = L"cannot open the script " + path;
    return false;
  }
  const size_t slash = path.find_last_of(L"\\/");
  script->folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);

  std::string section;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = Trim(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
    pos = eol == std::string::npos ? text.size() + 1 : eol + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (section == "client") {
      if (key == "log") script->logPath = Utf8ToWide(value);
      if (key == "exitAfter") script->exitAfter = ToInt(value);
    } else if (section == "reply") {
      SetReplyKey(&script->defaultReply, key, value);
    } else if (section.rfind("reply.type", 0) == 0) {
      SetReplyKey(&script->byType[ToInt(section.substr(10))], key, value);
    } else if (section.rfind("reply.", 0) == 0) {
      SetReplyKey(&script->numbered[ToInt(section.substr(6))], key, value);
    }
  }
  return true;
}

}  // namespace sim
