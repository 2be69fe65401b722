// What the add-in needs to know before it starts the meeting client for a request: whether the
// installed client is recent enough (its version file), where the download page is, and how
// the client is launched. Plain functions on Outlook's UI thread; the launch is a seam that
// tests replace.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace meeting {

// The version gate over the client's version text, for instance "6.2.27120612". The text is
// cut at its last ".": the head (up to and including that ".") gives the major version (its
// first character) and the minor version (its characters 2 to 4), the tail (exactly eight
// characters) a build stamp of year, month and day (two digits each) and two more digits; each
// number is read as strtoul reads its slice in base 10. The client passes when (major, minor)
// is above (5, 1) and (year, month, day) above (20, 06, 05), each pair or triple compared as
// one ordered value. A text too short for a slice does not pass.
bool IsMeetingClientVersionAccepted(const std::string& versionText);

// "config\DunvarClient.config" in the folder of the client's program path (the path up to and
// including its last "\"; nothing of it when it has none).
std::wstring MeetingClientConfigPath(const std::wstring& clientPath);

// The page that offers the meeting client: [Interface] MeetingClientDownloadURL of the install
// folder's "RequestInterfaces.ini", or kDefaultDownloadPage.
inline constexpr const wchar_t* kDefaultDownloadPage = L"https://meeting.tolvane.com/download";
std::wstring MeetingClientDownloadPage();
// Only an https address with a host goes to the shell; anything else (another scheme, a file,
// a program, a command line) is not opened.
bool IsHttpsAddress(const std::wstring& address);

// Starts the client program once: ShellExecuteEx (no verb, parameters "outlook", hidden, no
// owner). False with the system's error code when the shell refused.
using MeetingClientLauncher = std::function<bool(const std::wstring& program, DWORD* error)>;
bool LaunchMeetingClientProgram(const std::wstring& program, DWORD* error);

}  // namespace meeting
