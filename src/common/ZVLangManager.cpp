#include "ZVLangManager.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "UiPolicy.h"

namespace {

ZVLangManager* g_instance = nullptr;
std::once_flag g_instanceOnce;

void ReleaseAtExit() { ZVLangManager::ReleaseInstance(); }

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The whole file as text: UTF-16LE when it starts with its byte-order mark (the form the
// private-profile functions read as Unicode), else the ANSI code page.
bool ReadTextFile(const std::wstring& path, std::wstring* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // Language files are small; anything past 64 MB is not one.
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 64LL * 1024 * 1024) {
    CloseHandle(file);
    return false;
  }
  std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  const BOOL ok = bytes.empty() || ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok) return false;
  bytes.resize(read);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    const size_t units = (bytes.size() - 2) / sizeof(wchar_t);
    text->assign(units, L'\0');
    if (units) memcpy(&(*text)[0], bytes.data() + 2, units * sizeof(wchar_t));
    return true;
  }
  *text = ToWide(std::string(bytes.begin(), bytes.end()), CP_ACP);
  return true;
}

// One line break at `pos` (CR LF, LF or CR): its length, 0 when there is none.
size_t LineBreakAt(const std::wstring& text, size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == L'\r') return pos + 1 < text.size() && text[pos + 1] == L'\n' ? 2 : 1;
  return text[pos] == L'\n' ? 1 : 0;
}

// One line break ending just before `end`: its length, 0 when there is none.
size_t LineBreakBefore(const std::wstring& text, size_t begin, size_t end) {
  if (end <= begin) return 0;
  if (text[end - 1] == L'\n') return end - 1 > begin && text[end - 2] == L'\r' ? 2 : 1;
  return text[end - 1] == L'\r' ? 1 : 0;
}

}  // namespace

ZVLangManager* ZVLangManager::GetInstance() {
  std::call_once(g_instanceOnce, [] {
    // Never deleted: a caller on another thread may hold the pointer when the process exits.
    g_instance = new ZVLangManager();
    atexit(ReleaseAtExit);
  });
  return g_instance;
}

void ZVLangManager::ReleaseInstance() {
  if (g_instance) g_instance->Release();
}

void ZVLangManager::Release() {
  m_released = true;  // from now on every lookup gives its default without touching the file
  // The file's path is dropped unless a lookup is still under way. Never wait for one: at
  // process exit its thread may have been ended while it held the lock.
  std::unique_lock<std::shared_mutex> hold(m_lock, std::try_to_lock);
  if (!hold.owns_lock()) return;
  m_loaded = 0;
  std::wstring().swap(m_langFilePath);
  SetPathName(nullptr);
}

ZVLangManager::ZVLangManager() = default;

ZVLangManager::~ZVLangManager() = default;

BOOL ZVLangManager::Init(int kind) {
  CheckWow64();
  if (kind != 0 && kind != 1) return FALSE;
  wchar_t installPath[MAX_PATH] = {};
  GetInstallPath(installPath, ProductKeyPath(kind));
  if (!installPath[0]) return FALSE;

  const int langId = ReadClientLangId(1) == 2052 ? 2052 : 1033;
  const std::wstring file = StrFormat(L"%slang%d.ini", installPath, langId);
  BLOG(LOG_LEVEL_INFO, L"langfilepath = %s", file.c_str());
  const bool found = IsExistingFile(file);

  std::unique_lock<std::shared_mutex> hold(m_lock);
  if (m_released) return FALSE;
  m_langId = langId;
  if (!found) return FALSE;
  m_langFilePath = file;
  SetPathName(file.c_str());
  m_loaded = 1;
  return TRUE;
}

int ZVLangManager::GetLangId() const {
  std::shared_lock<std::shared_mutex> hold(m_lock);
  return m_langId;
}

BOOL ZVLangManager::IsLoaded() const {
  if (m_released) return FALSE;
  std::shared_lock<std::shared_mutex> hold(m_lock);
  return m_loaded;
}

std::wstring ZVLangManager::GetLangFilePath() const {
  if (m_released) return {};
  std::shared_lock<std::shared_mutex> hold(m_lock);
  return m_langFilePath;
}

std::wstring ZVLangManager::GetText(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText) const {
  const wchar_t* fallback = defaultText ? defaultText : L"";
  if (m_released) return fallback;
  std::shared_lock<std::shared_mutex> hold(m_lock);
  if (!m_loaded) return fallback;
  std::wstring text = GetString(section, key, fallback);
  if (text.empty()) text = fallback;
  std::wstring result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'n') {
      result += L'\n';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

void ZVLangManager::ShowMessage(UINT flags, const wchar_t* key, const wchar_t* defaultText, HWND owner) const {
  const wchar_t* fallback = defaultText ? defaultText : L"";
  std::wstring caption = kDefaultCaption;
  std::wstring text = fallback;
  if (!m_released) {
    std::shared_lock<std::shared_mutex> hold(m_lock);
    if (m_loaded) {
      caption = GetString(L"Messages", L"Caption", kDefaultCaption);
      text = GetString(L"Messages", key, fallback);
    }
  }
  // Not under the lock: the box waits for the user.
  LibMessageBox(owner, text.c_str(), caption.c_str(), flags | MB_TOPMOST);
}

std::wstring ZVLangManager::GetSectionText(const wchar_t* name) const {
  if (!name || !*name) return {};
  std::wstring path;
  {
    if (m_released) return {};
    std::shared_lock<std::shared_mutex> hold(m_lock);
    if (!m_loaded) return {};
    path = m_langFilePath;
  }
  std::wstring content;
  if (!ReadTextFile(path, &content)) return {};
  const std::wstring startMarker = StrFormat(L"[%s]", name);
  const std::wstring endMarker = StrFormat(L"[%s%s]", name, L"_END");
  const size_t start = content.find(startMarker);
  if (start == std::wstring::npos) return {};
  // The end marker is looked for after the start marker; one standing before it closes nothing.
  size_t begin = start + startMarker.size();
  const size_t end = content.find(endMarker, begin);
  if (end == std::wstring::npos) return {};
  begin += LineBreakAt(content, begin);
  if (begin >= end) return {};
  const size_t last = end - LineBreakBefore(content, begin, end);
  return content.substr(begin, last - begin);
}
