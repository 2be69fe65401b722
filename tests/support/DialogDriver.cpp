#include "DialogDriver.h"

#include <chrono>

namespace dlgtest {

namespace {

constexpr UINT kMarker = WM_APP + 0x3A7;
const wchar_t kOwnerClass[] = L"BrivonDialogTestOwner";

void RegisterOwnerClass(WNDPROC proc) {
  static std::once_flag once;
  std::call_once(once, [proc] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kOwnerClass;
    wc.cbWndExtra = sizeof(void*);
    RegisterClassW(&wc);
  });
}

}  // namespace

ModalRun::ModalRun(std::function<INT_PTR(HWND owner)> run, POINT ownerCentre) {
  RegisterOwnerClass(&ModalRun::OwnerProc);
  m_thread = std::thread(&ModalRun::ThreadMain, this, std::move(run), ownerCentre);
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [this] { return m_started; });
}

ModalRun::~ModalRun() {
  INT_PTR ignored;
  if (!Finished(0, &ignored)) {
    CloseBox();
    if (!Finished(3000, &ignored) && m_dialog) EndDialog(m_dialog, -2);
  }
  if (m_thread.joinable()) m_thread.join();
}

void ModalRun::ThreadMain(std::function<INT_PTR(HWND)> run, POINT centre) {
  m_threadId = GetCurrentThreadId();
  HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kOwnerClass, L"", WS_POPUP | WS_VISIBLE,
                               centre.x, centre.y, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(owner, 0, reinterpret_cast<LONG_PTR>(this));
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_owner = owner;
    m_started = true;
  }
  m_changed.notify_all();

  INT_PTR result = run(owner);

  // Markers already posted are answered by the end of the run.
  SetWindowLongPtrW(owner, 0, 0);
  DestroyWindow(owner);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_result = result;
    m_finished = true;
  }
  m_changed.notify_all();
}

LRESULT CALLBACK ModalRun::OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<ModalRun*>(GetWindowLongPtrW(hwnd, 0));
  if (self && msg == WM_ENTERIDLE && wp == MSGF_DIALOGBOX) {
    {
      std::lock_guard<std::mutex> lock(self->m_lock);
      self->m_dialog = reinterpret_cast<HWND>(lp);
      ++self->m_idles;
    }
    self->m_changed.notify_all();
    return 0;
  }
  if (self && msg == kMarker) {
    {
      std::lock_guard<std::mutex> lock(self->m_lock);
      self->m_markersSeen = static_cast<uint64_t>(wp);
      self->m_idlesAtMarker = self->m_idles;
    }
    self->m_changed.notify_all();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND ModalRun::WaitPainted(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_idles > 0 || m_finished; });
  return m_idles > 0 && !m_finished ? m_dialog : nullptr;
}

void ModalRun::PressKey(UINT vk) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  HWND target = m_dialog;
  if (GetGUIThreadInfo(m_threadId, &info) && info.hwndFocus) target = info.hwndFocus;
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

void ModalRun::CloseBox() {
  if (m_dialog) PostMessageW(m_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void ModalRun::ClickButton(int id) {
  if (m_dialog) PostMessageW(GetDlgItem(m_dialog, id), BM_CLICK, 0, 0);
}

void ModalRun::RaiseToTop() {
  if (m_dialog) SetWindowPos(m_dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool ModalRun::Settle(DWORD timeoutMs) {
  uint64_t marker;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_finished) return true;
    marker = ++m_markersPosted;
  }
  PostMessageW(m_owner, kMarker, static_cast<WPARAM>(marker), 0);
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return m_finished || (m_markersSeen >= marker && m_idles > m_idlesAtMarker);
  });
}

bool ModalRun::Finished(DWORD timeoutMs, INT_PTR* result) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; });
  if (m_finished && result) *result = m_result;
  return m_finished;
}

// ---------------------------------------------------------------- pixels

namespace {

Pixels FromDc(HDC source, int x, int y, int width, int height) {
  Pixels out;
  if (width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
  GdiFlush();
  out.data.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + static_cast<size_t>(width) * height);
  for (auto& p : out.data) p &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  return out;
}

}  // namespace

Pixels CaptureScreen(const RECT& r) {
  HDC screen = GetDC(nullptr);
  Pixels out = FromDc(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
  ReleaseDC(nullptr, screen);
  return out;
}

Pixels BitmapPixels(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return {};
  HDC screen = GetDC(nullptr);
  HDC source = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(source, bitmap);
  Pixels out = FromDc(source, 0, 0, info.bmWidth, info.bmHeight);
  SelectObject(source, old);
  DeleteDC(source);
  ReleaseDC(nullptr, screen);
  return out;
}

Pixels FilePixels(const std::wstring& path) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  Pixels out = BitmapPixels(bitmap);
  if (bitmap) DeleteObject(bitmap);
  return out;
}

bool SaveBmp(const Pixels& pixels, const std::wstring& path) {
  const int stride = (pixels.width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = pixels.width;
  info.biHeight = pixels.height;  // bottom-up
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride) * pixels.height;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::vector<BYTE> rows(info.biSizeImage, 0);
  for (int y = 0; y < pixels.height; ++y) {
    BYTE* row = &rows[static_cast<size_t>(pixels.height - 1 - y) * stride];
    for (int x = 0; x < pixels.width; ++x) {
      uint32_t p = pixels.At(x, y);
      row[x * 3] = static_cast<BYTE>(Blue(p));
      row[x * 3 + 1] = static_cast<BYTE>(Green(p));
      row[x * 3 + 2] = static_cast<BYTE>(Red(p));
    }
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, &file, sizeof(file), &written, nullptr) && WriteFile(h, &info, sizeof(info), &written, nullptr) &&
            WriteFile(h, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
  CloseHandle(h);
  return ok;
}

RECT ControlClientRect(HWND dialog, int id) {
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  if (!control) return r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT ClientScreenRect(HWND dialog) {
  RECT r{};
  GetClientRect(dialog, &r);
  MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring WindowText(HWND hwnd) {
  wchar_t buffer[1024] = L"";
  GetWindowTextW(hwnd, buffer, 1024);
  return buffer;
}

}  // namespace dlgtest
