#include "MeetingClientStart.h"

#include <shellapi.h>

#include <cstdlib>
#include <tuple>

#include "CommenFuncion.h"
#include "Handles.h"
#include "Log.h"

namespace meeting {

namespace {

unsigned long SliceNumber(const std::string& text, size_t from, size_t count) {
  return strtoul(text.substr(from, count).c_str(), nullptr, 10);
}

}  // namespace

bool IsMeetingClientVersionAccepted(const std::string& version) {
  const size_t dot = version.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string head = version.substr(0, dot + 1);
  const std::string tail = version.substr(dot + 1);
  // The minor version's slice starts at the head's third character.
  if (head.size() < 3 || tail.size() != 8) return false;
  const auto release = std::make_tuple(SliceNumber(head, 0, 1), SliceNumber(head, 2, 3));
  const auto stamp = std::make_tuple(SliceNumber(tail, 0, 2), SliceNumber(tail, 2, 2), SliceNumber(tail, 4, 2));
  return release > std::make_tuple(5ul, 1ul) && stamp > std::make_tuple(20ul, 6ul, 5ul);
}

std::wstring MeetingClientConfigPath(const std::wstring& clientPath) {
  const size_t slash = clientPath.rfind(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : clientPath.substr(0, slash + 1);
  return folder + L"config\\DunvarClient.config";
}

std::wstring MeetingClientDownloadPage() {
  return GetRequestInterfacesValue(L"Interface", L"MeetingClientDownloadURL", kDefaultDownloadPage, 0);
}

bool IsHttpsAddress(const std::wstring& address) {
  constexpr wchar_t kScheme[] = L"https://";
  constexpr size_t kSchemeLength = 8;
  if (address.size() <= kSchemeLength || _wcsnicmp(address.c_str(), kScheme, kSchemeLength) != 0) return false;
  for (wchar_t c : address) {
    // One address, nothing a shell could take as a second argument or a line of its own.
    if (c <= L' ' || c == L'"' || c == 0x7F) return false;
  }
  const wchar_t first = address[kSchemeLength];
  return first != L'/' && first != L'\\' && first != L'?' && first != L'#' && first != L'@';
}

bool LaunchMeetingClientProgram(const std::wstring& program, DWORD* error) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = program.c_str();
  info.lpParameters = L"outlook";
  info.lpDirectory = nullptr;
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    *error = GetLastError();
    return false;
  }
  ScopedHandle process(info.hProcess);
  *error = ERROR_SUCCESS;
  return true;
}

}  // namespace meeting
