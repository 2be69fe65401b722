#include "IPCPeerCheck.h"

#include <vector>

namespace IPC {
namespace {

using GetPipePidFn = BOOL(WINAPI*)(HANDLE, PULONG);
using QueryImageFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

struct VistaApis {
  GetPipePidFn client_pid = nullptr;
  GetPipePidFn server_pid = nullptr;
  QueryImageFn query_image = nullptr;
  VistaApis() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    client_pid = reinterpret_cast<GetPipePidFn>(GetProcAddress(kernel, "GetNamedPipeClientProcessId"));
    server_pid = reinterpret_cast<GetPipePidFn>(GetProcAddress(kernel, "GetNamedPipeServerProcessId"));
    query_image = reinterpret_cast<QueryImageFn>(GetProcAddress(kernel, "QueryFullProcessImageNameW"));
  }
};

const VistaApis& Apis() {
  static const VistaApis apis;
  return apis;
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  if (path.empty()) return false;
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileInformationByHandle(file, info);
  CloseHandle(file);
  return ok != FALSE;
}

}  // namespace

bool PeerCheckSupported() {
  const VistaApis& apis = Apis();
  return apis.client_pid && apis.server_pid && apis.query_image;
}

uint32_t GetPipePeerProcessId(HANDLE pipe, bool is_server) {
  const VistaApis& apis = Apis();
  GetPipePidFn fn = is_server ? apis.client_pid : apis.server_pid;
  ULONG pid = 0;
  if (!fn || pipe == INVALID_HANDLE_VALUE || !fn(pipe, &pid)) return 0;
  return static_cast<uint32_t>(pid);
}

std::wstring GetProcessImagePath(uint32_t pid) {
  const VistaApis& apis = Apis();
  if (!apis.query_image || pid == 0) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  std::vector<wchar_t> buffer(32768);
  DWORD size = static_cast<DWORD>(buffer.size());
  std::wstring path;
  if (apis.query_image(process, 0, buffer.data(), &size)) path.assign(buffer.data(), size);
  CloseHandle(process);
  return path;
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!FileIdentity(a, &ia) || !FileIdentity(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsProcessRunningImage(uint32_t pid, const std::wstring& image_path) {
  const std::wstring actual = GetProcessImagePath(pid);
  return !actual.empty() && IsSameFile(actual, image_path);
}

}  // namespace IPC
