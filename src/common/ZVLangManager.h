// The language texts of the programs: one process-wide manager that chooses the language
// (2052 Simplified Chinese or 1033 English), finds "<install>lang<id>.ini" and answers
// lookups by section and key, every caller passing its built-in default (Chinese). It also
// shows the programs' standard message box (through LibMessageBox, so a no-window process
// logs it instead).
//
// The manager is created and initialised on a program's main thread before other threads use
// it; afterwards lookups only read the file, so they may run on any thread. A lock keeps a
// lookup whole against an Init running meanwhile.
//
// The process-wide instance is released when the process exits (or the library is unloaded)
// while service or updater threads may still be looking texts up: the release drops the
// language file but never frees the object, so every later lookup, through a pointer taken
// before or after, gives the caller's built-in default.
#pragma once
#include <windows.h>

#include <atomic>
#include <shared_mutex>
#include <string>

#include "Ini.h"

class ZVLangManager : public CIni {
 public:
  // The process-wide instance, created on first use and released at process exit.
  static ZVLangManager* GetInstance();
  // The exit release of the process-wide instance (registered by its creation): from now on
  // no file is loaded, Init refuses and every lookup gives its default.
  static void ReleaseInstance();

  // A manager of its own (the process-wide one comes from GetInstance): no file, language 0.
  ZVLangManager();
  ~ZVLangManager() override;
  ZVLangManager(const ZVLangManager&) = delete;
  ZVLangManager& operator=(const ZVLangManager&) = delete;

  // Chooses the language and finds its file for product kind 1 (Outlook) or 0 (Office).
  // FALSE for another kind, an empty install path or a missing file; a failure keeps the
  // file found before (if any), the language id chosen is kept in any case once chosen.
  BOOL Init(int kind);

  // The value of [section] key with "\n" (backslash, n) turned into line feeds; the default
  // when no file is loaded, the key is missing or its value is empty.
  std::wstring GetText(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText) const;

  // A message box (flags | MB_TOPMOST) owned by `owner`: caption [Messages] Caption (default
  // "TolvaneBrivon"), text [Messages] key (default defaultText), both as stored in the file.
  // The answer is not returned.
  void ShowMessage(UINT flags, const wchar_t* key, const wchar_t* defaultText, HWND owner) const;

  // The free block "[name]" ... "[name_END]" of the language file, one line break dropped at
  // each end; empty when nothing is loaded, the file cannot be read or a marker is missing.
  std::wstring GetSectionText(const wchar_t* name) const;

  // 2052 or 1033 after Init chose a language, 0 before.
  int GetLangId() const;
  BOOL IsLoaded() const;
  std::wstring GetLangFilePath() const;

  // The caption every ShowMessage box carries when the file has none.
  static constexpr const wchar_t* kDefaultCaption = L"TolvaneBrivon";

 private:
  void Release();

  BOOL m_loaded = 0;
  std::wstring m_langFilePath;
  int m_langId = 0;
  std::atomic<bool> m_released{false};
  // Shared by lookups, exclusive for Init and the release.
  mutable std::shared_mutex m_lock;
};
