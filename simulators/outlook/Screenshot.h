// Pictures of what the screen shows: a window's rectangle copied from the screen and saved as
// a 24-bit BMP file (the demo turns them into PNG files).
#pragma once
#include <windows.h>

#include <string>

namespace sim {

// The window as it is on the screen now (what covers it included). False when the window has
// no area or the file cannot be written.
bool SaveWindowScreenshot(HWND window, const std::wstring& bmpPath);

}  // namespace sim
