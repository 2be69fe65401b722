// Process-wide window policy of the common library.
//
// The updater, the update service and the repair tool must never show a window: in session 0
// nobody can see a message box, and an unseen box blocks its thread for ever. Such a program
// calls SetNoWindowProcess(true) first thing in its entry point; from then on every message box
// of the library becomes a level-2 log record instead.
#pragma once
#include <windows.h>

// Switches the no-window mode on or off for the whole process (off at process start).
void SetNoWindowProcess(bool noWindow);
bool IsNoWindowProcess();

// The one way the library shows a message box. In a normal process it is MessageBoxW(owner,
// text, caption, flags) and returns its answer (0 when the box could not be shown). In a
// no-window process nothing is shown: the record "<caption>: <text>" is logged at level 2 and
// the result is 0, the value MessageBoxW gives for a box that could not be shown, so no caller
// takes it for a user's answer (IDOK, IDYES, ...). Null texts count as empty.
int LibMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);

// Replaces MessageBoxW for the whole process (tests see which box would be shown and answer
// it). The no-window mode still comes first. nullptr restores MessageBoxW; returns the
// previous hook.
using LibMessageBoxHook = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
LibMessageBoxHook SetLibMessageBoxHook(LibMessageBoxHook hook);
