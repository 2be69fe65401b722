#include "UpdaterEnv.h"

#include "BrivonUpdate.h"
#include "CommenFuncion.h"
#include "Handles.h"
#include "RegUtil.h"

SYSTEMTIME UpdateClock::LocalNow() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  return now;
}

bool UpdateServices::IsInstalled(const wchar_t* serviceName) { return ::IsInstalled(serviceName) != FALSE; }

bool UpdateServices::Install(int kind) { return CreateUpdateService(kind) != FALSE; }

void UpdateServices::Restart(const wchar_t* serviceName) { RestartService(serviceName); }

BOOL ConsoleSession::LogInAsCurrentUser() {
  // Looked up at run time: the functions belong to the terminal-services API.
  using ConsoleSessionFn = DWORD(WINAPI*)();
  using QueryTokenFn = BOOL(WINAPI*)(ULONG, PHANDLE);
  HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
  auto consoleSession = kernel ? reinterpret_cast<ConsoleSessionFn>(reinterpret_cast<void*>(
                                     GetProcAddress(kernel, "WTSGetActiveConsoleSessionId")))
                               : nullptr;
  ScopedModule wtsapi(LoadLibraryExW(L"Wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  auto queryToken = wtsapi ? reinterpret_cast<QueryTokenFn>(reinterpret_cast<void*>(
                                 GetProcAddress(wtsapi.get(), "WTSQueryUserToken")))
                           : nullptr;
  if (!consoleSession || !queryToken) return FALSE;
  const DWORD session = consoleSession();
  if (session == 0xFFFFFFFF) return FALSE;
  ScopedHandle token;
  if (!queryToken(session, token.put()) || !token) return FALSE;
  return ImpersonateLoggedOnUser(token.get());
}

void ConsoleSession::EndImpersonation() { RevertToSelf(); }

bool UserQuestions::IsStandardUser() { return ::IsStandardUser() != FALSE; }

#ifndef BRIVON_UPDATE_MAX_PACKAGE_MIB
#define BRIVON_UPDATE_MAX_PACKAGE_MIB 512
#endif

unsigned long long DefaultPackageMaxBytes() { return static_cast<unsigned long long>(BRIVON_UPDATE_MAX_PACKAGE_MIB) << 20; }

bool FileSystemQuestions::IsReparsePoint(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FileSystemQuestions& DefaultFileSystemQuestions() {
  static FileSystemQuestions files;
  return files;
}

UpdateClock& DefaultUpdateClock() {
  static UpdateClock clock;
  return clock;
}

UpdateServices& DefaultUpdateServices() {
  static UpdateServices services;
  return services;
}

ConsoleSession& DefaultConsoleSession() {
  static ConsoleSession console;
  return console;
}

UserQuestions& DefaultUserQuestions() {
  static UserQuestions user;
  return user;
}
