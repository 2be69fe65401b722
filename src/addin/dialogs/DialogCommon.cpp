#include "DialogCommon.h"

#include "Log.h"
#include "RegUtil.h"

namespace dialogs {

std::wstring AddinInstallPath() {
  wchar_t path[MAX_PATH] = L"";
  GetInstallPath(path, ProductKeyPath(1));
  return path;
}

HBITMAP LoadDialogPicture(const std::wstring& installPath, const wchar_t* relativeFile) {
  std::wstring file = installPath + relativeFile;
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  // GDI handles carry 32 significant bits in either bitness.
  LogWrite(BRIVON_LOG_MODULE, L"VelmarLoading.cpp", __LINE__, LOG_LEVEL_INFO, L"strPath: %s, path: %s, bitmap: %x",
           installPath.c_str(), file.c_str(), static_cast<unsigned>(reinterpret_cast<UINT_PTR>(bitmap)));
  return bitmap;
}

void PaintWhiteFace(HWND hwnd, HDC dc) {
  RECT client;
  GetClientRect(hwnd, &client);
  Rectangle(dc, client.left, client.top, client.right, client.bottom);
  COLORREF previous = SetBkColor(dc, RGB(255, 255, 255));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  SetBkColor(dc, previous);
}

void CenterOnOwner(HWND hwnd) {
  RECT window;
  if (!GetWindowRect(hwnd, &window)) return;
  HWND owner = GetWindow(hwnd, GW_OWNER);
  if (owner && (!IsWindowVisible(owner) || IsIconic(owner))) owner = nullptr;

  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  RECT around = work;
  if (owner) GetWindowRect(owner, &around);

  int width = window.right - window.left;
  int height = window.bottom - window.top;
  int x = (around.left + around.right) / 2 - width / 2;
  int y = (around.top + around.bottom) / 2 - height / 2;
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetWindowPixelSize(HWND hwnd, int width, int height) {
  SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlaceControl(HWND dialog, HWND control, int left, int top, int width, int height) {
  if (!control) return;
  RECT client;
  GetClientRect(dialog, &client);
  MoveWindow(control, client.left + left, client.top + top, width, height, TRUE);
}

}  // namespace dialogs
