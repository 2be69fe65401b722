#include "UpdaterTestSupport.h"

#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>

#include <pugixml.hpp>

#include "RegUtil.h"

namespace updatertest {

using namespace testsupport;

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text, UINT codePage = CP_UTF8) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Base64Decode(const std::string& text) {
  if (text.empty()) return {};
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr)) {
    return {};
  }
  std::string out(size, '\0');
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(&out[0]), &size, nullptr, nullptr);
  out.resize(size);
  return out;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
         });
}

void NotifyWinInet() {
  InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
  InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

constexpr const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

}  // namespace

std::wstring UnixPath(const std::wstring& windowsPath) {
  using UnixNameFn = char*(CDECL*)(const wchar_t*);
  static auto unixName = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(windowsPath.c_str());
  if (!name) return {};
  std::wstring out = Wide(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string Json(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          snprintf(buffer, sizeof(buffer), "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Json(const std::wstring& text) { return Json(Utf8(text)); }

std::string LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (EqualNoCase(key, name)) return value;
  }
  return {};
}

int LoggedRequest::HeaderCount(const std::string& name) const {
  int count = 0;
  for (const auto& header : headers) {
    if (EqualNoCase(header.first, name)) ++count;
  }
  return count;
}

// ---- UpdateServer ----

UpdateServer::UpdateServer() {
  const std::wstring portFile = dir_ / L"port";
  const std::wstring logFile = dir_ / L"requests.jsonl";
  std::wstring command = L"python3 \"" BRIVON_UPDATESERVER_SCRIPT L"\" --port-file \"" + UnixPath(portFile) +
                         L"\" --log \"" + UnixPath(logFile) + L"\" --idle-exit 300";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // A Linux program: Wine starts it and hands back no process to wait for.
  if (!CreateProcessW(BRIVON_PYTHON3, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return;
  }
  for (int i = 0; i < 200 && port_ == 0; ++i) {
    std::string text;
    if (ReadFileBytes(portFile, &text) && !text.empty()) port_ = atoi(text.c_str());
    if (port_ == 0) Sleep(50);
  }
}

UpdateServer::~UpdateServer() {
  if (port_) {
    std::string reply;
    Control(L"POST", L"/__control/shutdown", "", &reply);
  }
}

bool UpdateServer::Control(const wchar_t* verb, const wchar_t* path, const std::string& body, std::string* reply) {
  reply->clear();
  if (!port_) return false;
  // Straight to the server, never through the proxy settings a test has set.
  HINTERNET session = InternetOpenW(L"updater-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!session) return false;
  bool ok = false;
  HINTERNET connection = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port_), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  if (connection) {
    HINTERNET request = HttpOpenRequestW(connection, verb, path, nullptr, nullptr, nullptr,
                                         INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0);
    if (request) {
      if (HttpSendRequestW(request, L"Content-Type: application/json\r\n", static_cast<DWORD>(-1),
                           const_cast<char*>(body.data()), static_cast<DWORD>(body.size()))) {
        DWORD status = 0, size = sizeof(status);
        HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
        char buffer[65536];
        DWORD read = 0;
        while (InternetReadFile(request, buffer, sizeof(buffer), &read) && read > 0) reply->append(buffer, read);
        ok = status == 200;
      }
      InternetCloseHandle(request);
    }
    InternetCloseHandle(connection);
  }
  InternetCloseHandle(session);
  return ok;
}

bool UpdateServer::Script(const std::string& json) {
  std::string reply;
  return Control(L"POST", L"/__control/script", json, &reply);
}

bool UpdateServer::BuildPackage(const std::wstring& out, const std::string& specJson) {
  // {"entries": ...} gets its "out" member.
  std::string spec = specJson;
  const size_t brace = spec.find('{');
  if (brace == std::string::npos) return false;
  spec.insert(brace + 1, "\"out\": " + Json(UnixPath(out)) + ", ");
  std::string reply;
  return Control(L"POST", L"/__control/package", spec, &reply);
}

std::vector<LoggedRequest> UpdateServer::Log() {
  std::vector<LoggedRequest> requests;
  std::string xml;
  if (!Control(L"GET", L"/__control/log.xml", "", &xml)) return requests;
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size())) return requests;
  for (pugi::xml_node node : document.child("requests").children("request")) {
    LoggedRequest r;
    r.requestLine = node.attribute("request_line").value();
    r.method = node.attribute("method").value();
    r.target = node.attribute("target").value();
    r.host = node.attribute("host").value();
    r.path = node.attribute("path").value();
    r.query = node.attribute("query").value();
    for (pugi::xml_node header : node.children("header")) {
      r.headers.emplace_back(header.attribute("name").value(), header.attribute("value").value());
    }
    r.body = Base64Decode(node.child("body").attribute("base64").value());
    requests.push_back(r);
  }
  return requests;
}

// ---- Script builders ----

std::string Rule(const char* method, const char* path, const std::string& replies) {
  return std::string("{\"method\":\"") + method + "\",\"path\":\"" + path + "\",\"replies\":[" + replies + "]}";
}

std::string Script(std::initializer_list<std::string> rules) {
  std::string json = "{\"rules\":[";
  bool first = true;
  for (const std::string& rule : rules) {
    json += (first ? "" : ",") + rule;
    first = false;
  }
  return json + "]}";
}

std::string Reply(int status, const std::string& body, const std::string& more) {
  return "{\"status\":" + std::to_string(status) + ",\"body\":" + Json(body) + more + "}";
}

std::string TextEntry(const std::wstring& name, const std::string& text) {
  return "{\"name\":" + Json(name) + ",\"text\":" + Json(text) + "}";
}

std::string FileEntry(const std::wstring& name, const std::wstring& windowsPath) {
  return "{\"name\":" + Json(name) + ",\"file\":" + Json(UnixPath(windowsPath)) + "}";
}

std::string PackageSpec(std::initializer_list<std::string> entries, const std::string& more) {
  std::string json = "{\"entries\":[";
  bool first = true;
  for (const std::string& entry : entries) {
    json += (first ? "" : ",") + entry;
    first = false;
  }
  return json + "]" + more + "}";
}

std::string UpdateRules(const std::string& manifest, const std::wstring& package) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExW(package.c_str(), GetFileExInfoStandard, &data);
  const std::string size = std::to_string(data.nFileSizeLow);
  return Rule("GET", "/upgradeserver/version", Reply(200, manifest)) + "," +
         Rule("POST", "/upgradeserver/download",
              "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/update.zip\",\"X-Dunvar-File-Size\":\"" +
                  size + "\"}}") +
         "," + Rule("GET", "/files/", "{\"status\":200,\"body_file\":" + Json(UnixPath(package)) + "}");
}

// ---- ProxyScope ----

ProxyScope::ProxyScope(int port) {
  SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 1);
  SetRegString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", L"127.0.0.1:" + std::to_wstring(port));
  NotifyWinInet();
}

ProxyScope::~ProxyScope() {
  SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 0);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"ProxyServer");
    RegCloseKey(key);
  }
  NotifyWinInet();
}

// ---- Signed fixtures and pins ----

std::wstring SignedFixture(const wchar_t* kind, const wchar_t* name) {
  return std::wstring(BRIVON_UPDATER_SIGNED_DIR) + L"\\" + kind + L"\\" + name;
}

std::wstring OurSignerDigest() {
  std::string text;
  ReadFileBytes(std::wstring(BRIVON_UPDATER_SIGNED_DIR) + L"\\ours.sha256", &text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return Wide(text);
}

namespace {
const wchar_t* MachineProductKey(int kind) {
  return kind == 1 ? L"SOFTWARE\\Tolvane\\OutlookAddins" : L"Software\\Tolvane\\OfficeAddins";
}
}  // namespace

PinScope::PinScope(int kind, const std::wstring& value) : key_(MachineProductKey(kind)) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
    wchar_t buffer[4096] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"UpdateSignerSha256", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
        ERROR_SUCCESS) {
      had_ = true;
      old_ = buffer;
    }
    RegCloseKey(key);
  }
  SetRegString(HKEY_LOCAL_MACHINE, key_, L"UpdateSignerSha256", value, KEY_WOW64_32KEY);
}

PinScope::~PinScope() {
  if (had_) {
    SetRegString(HKEY_LOCAL_MACHINE, key_, L"UpdateSignerSha256", old_, KEY_WOW64_32KEY);
    return;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"UpdateSignerSha256");
    RegCloseKey(key);
  }
}

// ---- Product key ----

ProductKeyScope::ProductKeyScope(int kind, const std::wstring& installFolder)
    // The native form, which the library reads next after the Wow6432Node form: under Wine a key
    // "HKCU\Software\Wow6432Node" makes every later 32-bit access to HKCU\Software go into it.
    : key_(kind == 1 ? L"SOFTWARE\\Tolvane\\OutlookAddins" : L"Software\\Tolvane\\OfficeAddins") {
  SetRegString(HKEY_CURRENT_USER, key_, L"InstallPath", installFolder);
}

ProductKeyScope::~ProductKeyScope() { DeleteRegTree(HKEY_CURRENT_USER, key_); }

// ---- Stand-in service ----

namespace {

bool WaitForState(SC_HANDLE service, DWORD state, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  SERVICE_STATUS status = {};
  while (QueryServiceStatus(service, &status)) {
    if (status.dwCurrentState == state) return true;
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return false;
}

}  // namespace

bool RemoveServiceIfPresent(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) {
    CloseServiceHandle(manager);
    return true;
  }
  SERVICE_STATUS status = {};
  if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    WaitForState(service, SERVICE_STOPPED, 10000);
  }
  const bool deleted = DeleteService(service) != FALSE;
  CloseServiceHandle(service);
  // Gone once it can no longer be opened.
  for (int i = 0; i < 100; ++i) {
    SC_HANDLE again = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
    if (!again) break;
    CloseServiceHandle(again);
    Sleep(50);
  }
  CloseServiceHandle(manager);
  return deleted;
}

StandInService::StandInService(const wchar_t* name) : name_(name), record_(dir_ / L"record.txt") {
  RemoveServiceIfPresent(name);
  const std::wstring binary = L"\"" + ExeDir() + L"updater_standin_service.exe\" " + name_ + L" \"" + record_ + L"\"";
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  SC_HANDLE service = CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  installed_ = service != nullptr;
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

StandInService::~StandInService() {
  if (installed_) RemoveServiceIfPresent(name_.c_str());
}

bool StandInService::Start() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, name_.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
  bool ok = false;
  if (service) {
    ok = StartServiceW(service, 0, nullptr) && WaitForState(service, SERVICE_RUNNING, 10000);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return ok;
}

bool StandInService::IsRunning() const {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, name_.c_str(), SERVICE_QUERY_STATUS);
  SERVICE_STATUS status = {};
  const bool running = service && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return running;
}

std::vector<std::string> StandInService::Record() const {
  std::vector<std::string> lines;
  std::string text;
  ReadFileBytes(record_, &text);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void StandInService::ClearRecord() const { DeleteFileW(record_.c_str()); }

// ---- Install folders and logs ----

std::wstring NewestLogText(const std::wstring& folder) {
  std::wstring newest;
  FILETIME newestTime = {};
  for (const std::wstring& name : ListFiles(folder, L"*.log")) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW((folder + name).c_str(), GetFileExInfoStandard, &data)) continue;
    if (newest.empty() || CompareFileTime(&data.ftLastWriteTime, &newestTime) >= 0) {
      newest = name;
      newestTime = data.ftLastWriteTime;
    }
  }
  if (newest.empty()) return {};
  std::string bytes;
  ReadFileBytes(folder + newest, &bytes);
  return Wide(bytes, CP_ACP);
}

TestInstall::TestInstall(const std::wstring& folderName, const std::wstring& updater, const std::wstring& version,
                         const std::wstring& edition) {
  folder = root.path() + folderName + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"Update").c_str(), nullptr);
  CreateDirectoryW((folder + L"bin").c_str(), nullptr);
  if (!updater.empty()) CopyFileW(updater.c_str(), Updater().c_str(), FALSE);
  if (!version.empty()) WriteFileBytes(folder + L"Config.xml", ManifestXml(Utf8(version), {}));
  WriteFileUtf16(folder + L"RequestInterfaces.ini",
                 L"[version]\r\nVersionNum=2.0.0.0\r\nVKXversion=" + edition + L"\r\n");
}

std::string ManifestXml(const std::string& version, const std::vector<std::string>& paths) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<release version=\"" + version + "\">\r\n";
  for (const std::string& path : paths) xml += "  <file path=\"" + path + "\"/>\r\n";
  return xml + "</release>\r\n";
}

std::string FileBytes(const std::wstring& path) {
  std::string bytes;
  ReadFileBytes(path, &bytes);
  return bytes;
}

std::vector<std::pair<std::wstring, std::string>> Snapshot(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, std::string>> files;
  std::vector<std::wstring> pending{L""};
  while (!pending.empty()) {
    const std::wstring relative = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAW data = {};
    HANDLE find = FindFirstFileW((folder + relative + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        files.emplace_back(relative + name + L"\\", "<folder>");
        pending.push_back(relative + name + L"\\");
      } else {
        files.emplace_back(relative + name, FileBytes(folder + relative + name));
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::wstring LocalName(const std::wstring& ascii) {
  return std::wstring(kChineseName) + L" " + ascii;
}

}  // namespace updatertest
