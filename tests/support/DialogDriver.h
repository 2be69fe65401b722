// Drives modal dialogs the way a user would, from a test thread: the dialog runs modally on
// a thread of its own, owned by a tiny window of that thread which reports the modal loop's
// idle moments (everything handled and painted) and the markers the driver posts after its
// own input. Screen pixels are read with BitBlt from the screen DC.
#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dlgtest {

class ModalRun {
 public:
  // `run` is called on the dialog thread with the owner window and returns DoModal's value.
  // The owner is a visible 1 x 1 popup at ownerCentre, so the dialog centres there.
  explicit ModalRun(std::function<INT_PTR(HWND owner)> run, POINT ownerCentre = {640, 512});
  // Closes a dialog still open (WM_SYSCOMMAND SC_CLOSE, then EndDialog-less destroy) and joins.
  ~ModalRun();
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;

  // The dialog once it is shown and the modal loop has gone idle; null on time-out or when
  // the run ended first.
  HWND WaitPainted(DWORD timeoutMs = 15000);
  HWND Dialog() const { return m_dialog; }

  // A key press (WM_KEYDOWN, WM_KEYUP) posted to the dialog thread's focus window (the
  // dialog when nothing has the focus), as the keyboard would deliver it.
  void PressKey(UINT vk);
  // The title bar's close box.
  void CloseBox();
  // A click of a button: BM_CLICK posted to it.
  void ClickButton(int id);
  // Brings the dialog above every other window (parallel tests share the display).
  void RaiseToTop();

  // Waits until everything posted so far has been handled and the loop has gone idle again,
  // or the run has ended. False on time-out.
  bool Settle(DWORD timeoutMs = 15000);
  // Whether the run has ended (DoModal returned) within the time; its value in *result.
  bool Finished(DWORD timeoutMs, INT_PTR* result);

 private:
  static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void ThreadMain(std::function<INT_PTR(HWND)> run, POINT centre);

  std::thread m_thread;
  DWORD m_threadId = 0;
  HWND m_owner = nullptr;
  HWND m_dialog = nullptr;
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_idles = 0;
  uint64_t m_markersPosted = 0;
  uint64_t m_markersSeen = 0;
  uint64_t m_idlesAtMarker = 0;
  bool m_started = false;
  bool m_finished = false;
  INT_PTR m_result = 0;
};

// Pixels as 0x00RRGGBB, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> data;
  uint32_t At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

Pixels CaptureScreen(const RECT& screenRect);
Pixels BitmapPixels(HBITMAP bitmap);
// A bitmap file's pixels (LoadImageW); empty when it cannot be loaded.
Pixels FilePixels(const std::wstring& path);
// Saves pixels as a 24-bit BMP file.
bool SaveBmp(const Pixels& pixels, const std::wstring& path);

inline int Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(uint32_t p) { return p & 0xFF; }

// A control's rectangle relative to its dialog's client area.
RECT ControlClientRect(HWND dialog, int id);
// The dialog's client area on the screen.
RECT ClientScreenRect(HWND dialog);
std::wstring WindowText(HWND hwnd);

}  // namespace dlgtest
