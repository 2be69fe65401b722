// Outlook's main window: found by its class and title, and brought to the front before a
// message box that the user must see over whatever window is active. UI thread.
#pragma once
#include <windows.h>

namespace meeting {

// The first top-level window of class "rctrl_renwnd32" whose title contains "Microsoft Outlook"
// or "- Outlook"; null when there is none.
HWND FindOutlookMainWindow();
// Restores Outlook's main window and makes it the foreground window (attaching to the
// foreground window's input when that window answers within 100 ms); nothing without one.
void BringOutlookToFront();

}  // namespace meeting
