// The waiting dialog shown while the meeting client works on a request: a label, an animation
// of six pictures ("Resources\loading\1.bmp" to "6.bmp" of the install folder) and a cancel
// button. Runs modally on Outlook's UI thread and ends with one of the results below.
//
// The animation's frame number and the tick count belong to the connection, not to one run:
// every run of one connection shares a LoadingTicks, so the 30000 ticks of 100 ms (about 50
// minutes) are a budget shared by consecutive waits, renewed only by a time-out. A run whose
// first picture is missing starts no timer and never times out.
//
// Every end goes through End: the first end of a run wins, later ones are ignored (a result
// that comes while the user presses Cancel cannot change what the run returns).
#pragma once
#include <windows.h>

#include <string>

#include "ColorfulStatic.h"
#include "DialogCommon.h"
#include "DialogIds.h"
#include "VelmarButton.h"
#include "Window.h"

class CVelmarLoading : public bwin::CDialogImpl {
 public:
  enum { IDD = IDD_VELMAR_LOADING };
  enum Result {
    LoadingResultNewerRequest = 0,  // a newer request ended this wait
    LoadingResultOk = 1,
    LoadingResultCancel = 2,        // the cancel button, Esc, the close box, or a channel error
    LoadingResultTimeout = 3,
    LoadingResultFailed = 7,
  };
  // The tick message the animation timer sends (and tests send instead of waiting).
  static constexpr UINT kTickMessage = WM_USER + 100;
  static constexpr UINT kTimeoutTicks = 30000;
  static constexpr UINT kTickMs = 100;

  struct Ticks {
    int frame = 1;  // 1 to 6
    int tick = 1;
  };

  // Told when a run's window is ready (after WM_INITDIALOG's work), so an end or a hide that
  // was decided before the window existed can be applied at once.
  class Listener {
   public:
    virtual void OnLoadingReady(CVelmarLoading* dialog) = 0;

   protected:
    ~Listener() = default;
  };

  explicit CVelmarLoading(Ticks& ticks, Listener* listener = nullptr) : m_ticks(ticks), m_listener(listener) {}
  ~CVelmarLoading() override;

  INT_PTR DoModal(HWND owner = ::GetActiveWindow()) { return bwin::CDialogImpl::DoModal(owner, IDD); }

  // Ends the run with the result unless it has ended already. False when there is no window
  // or the run had ended.
  bool End(int result);
  bool Ended() const { return m_ended; }
  // The client shows its own window: the dialog hides and its run goes on (ticks included).
  void Hide();
  // The same once the run's loop has started (a hide during initialisation would be undone
  // when the dialog is first shown).
  void HideLater();
  void Show();
  bool Visible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
  bool Animated() const { return m_timer; }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

 protected:
  void OnFinalMessage(HWND hwnd) override;

  CColorfulStatic m_staticText;
  POINT m_framePos = {0, 0};
  HBITMAP m_frameBitmap = nullptr;
  CVelmarButton m_btnCancel;
  std::wstring m_strInstallPath;
  dialogs::OwnedBitmap m_cancelPicture;

 private:
  static void CALLBACK LoadingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
  LRESULT OnInitDialog();
  void OnPaint();
  void OnLoadingTick();
  std::wstring FramePath(int frame) const;

  Ticks& m_ticks;
  Listener* m_listener;
  bool m_ended = false;
  bool m_timer = false;
};
