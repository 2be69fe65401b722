#include "UiPolicy.h"

#include <atomic>

#include "Log.h"

namespace {
std::atomic<bool> g_noWindow{false};
std::atomic<LibMessageBoxHook> g_hook{nullptr};
}  // namespace

void SetNoWindowProcess(bool noWindow) { g_noWindow.store(noWindow); }

bool IsNoWindowProcess() { return g_noWindow.load(); }

int LibMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  const wchar_t* safeText = text ? text : L"";
  const wchar_t* safeCaption = caption ? caption : L"";
  if (IsNoWindowProcess()) {
    BLOG(LOG_LEVEL_ERROR, L"%s: %s", safeCaption, safeText);
    return 0;
  }
  if (LibMessageBoxHook hook = g_hook.load()) return hook(owner, safeText, safeCaption, flags);
  return MessageBoxW(owner, safeText, safeCaption, flags);
}

LibMessageBoxHook SetLibMessageBoxHook(LibMessageBoxHook hook) { return g_hook.exchange(hook); }
