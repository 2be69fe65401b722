// Session questions of the account store, behind a seam: which session is the console's and in
// which session a process runs. Tests install their own answers, since under Wine every
// process runs in one session as one administrator.
#pragma once
#include <windows.h>

class SessionQueries {
 public:
  virtual ~SessionQueries() = default;
  // WTSGetActiveConsoleSessionId, looked up at run time; 0xFFFFFFFF when there is none (no
  // user attached to the console, or the function is missing).
  virtual DWORD ActiveConsoleSessionId();
  // ProcessIdToSessionId; FALSE when it cannot be read.
  virtual BOOL ProcessSessionId(DWORD processId, DWORD* sessionId);
};
SessionQueries& CurrentSessionQueries();
// nullptr restores the Windows one. Returns the previous one.
SessionQueries* SetSessionQueries(SessionQueries* queries);
