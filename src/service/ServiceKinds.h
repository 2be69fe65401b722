// The two kinds the update service serves, Outlook and the sibling Office add-in, as one table:
// every name, host program, add-in registration and log text that differs between them. The
// service's code is one path driven by an entry of this table; nothing else names a kind.
#pragma once
#include <windows.h>

#include <vector>

struct AddinRegistration {
  const wchar_t* application;  // "Outlook", "Excel", ...
  const wchar_t* progId;       // "Pelorin.Connect", ...
};

struct ServiceKind {
  int productKind;              // 1 Outlook, 0 Office (the shortcut operations' kind)
  const wchar_t* serviceName;   // also the display name
  const wchar_t* installWord;   // second command-line argument
  const wchar_t* consoleEvent;  // ends a console run
  const wchar_t* updateEvent;
  const wchar_t* cleanupEvent;
  const wchar_t* runningEvent;  // set by the add-in once it has loaded
  std::vector<const wchar_t*> hosts;
  std::vector<AddinRegistration> registrations;
  const wchar_t* iconFlagKey;   // section "Template" of Setting.ini
  const wchar_t* finishFlag;    // below the install folder: "Update\outlook"

  struct Texts {
    // Service main and control handler.
    const wchar_t* serviceStart;
    const wchar_t* controlStop;
    // Task start.
    const wchar_t* taskStart;
    const wchar_t* taskFinished;  // nullptr: no line
    const wchar_t* updateEventFailed;
    const wchar_t* updateEventCreated;
    const wchar_t* coreThreadFailed;
    const wchar_t* coreThreadStarted;
    const wchar_t* cleanupEventFailed;
    const wchar_t* cleanupEventCreated;
    const wchar_t* cleanupThreadFailed;
    const wchar_t* cleanupThreadStarted;
    const wchar_t* runningEventFailed;
    const wchar_t* runningEventCreated;
    const wchar_t* repairThreadFailed;
    const wchar_t* repairThreadStarted;
    const wchar_t* iconThreadStarted;
    const wchar_t* iconThreadFailed;
    // Threads.
    const wchar_t* coreStart;
    const wchar_t* coreWaiting;
    const wchar_t* coreExited;
    const wchar_t* cleanupStart;
    const wchar_t* cleanupExited;
    const wchar_t* repairStart;
    const wchar_t* repairExited;
    const wchar_t* iconStart;
    const wchar_t* iconFlag;
    const wchar_t* iconPaths;
    const wchar_t* iconExited;
  } texts;

  // Console verbs: the Outlook kind sleeps and logs before a console run, the Office kind
  // before ending one.
  bool pauseBeforeConsoleRun;
  bool pauseBeforeConsoleEnd;
};

const ServiceKind& OutlookServiceKind();
const ServiceKind& OfficeServiceKind();
// The kind whose install word this is; nullptr for any other word.
const ServiceKind* ServiceKindByInstallWord(const wchar_t* word);
