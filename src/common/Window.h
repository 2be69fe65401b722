// A small window layer over plain Win32 for the library's and the programs' controls and
// dialogs:
//   CWindow      - a non-owning HWND wrapper with the handful of calls the code uses;
//   CMessageMap  - the message switch: ProcessWindowMessage answers TRUE for what it handled;
//   CWindowImpl  - a window whose messages reach ProcessWindowMessage before its own window
//                  procedure: an existing control subclassed (SubclassWindow), or a window of
//                  an existing class created and subclassed at once (Create);
//   CDialogImpl  - modal (DoModal) and modeless (Create) dialogs from resource templates.
// The object must outlive its window, or detach first (UnsubclassWindow, DestroyWindow);
// OnFinalMessage runs after the window's last message, WM_NCDESTROY, when the HWND is gone.
// Objects belong to the thread that created their window.
#pragma once
#include <windows.h>

#include <string>

namespace bwin {

// The module instance of the code this library is linked into (the DLL inside a host
// process, otherwise the program): where the resource templates are looked up by default.
HINSTANCE ModuleInstance();

class CWindow {
 public:
  HWND m_hWnd = nullptr;

  CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
  operator HWND() const { return m_hWnd; }
  void Attach(HWND hwnd) { m_hWnd = hwnd; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageW(m_hWnd, msg, wp, lp); }
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageW(m_hWnd, msg, wp, lp); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  std::wstring GetWindowText() const;
  BOOL SetWindowText(const wchar_t* text) { return ::SetWindowTextW(m_hWnd, text); }
  BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
  BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
  BOOL ShowWindow(int show) { return ::ShowWindow(m_hWnd, show); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL RedrawWindow(const RECT* rect = nullptr, HRGN region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
  }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  void SetFont(HFONT font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
  }
  BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }
};

class CMessageMap {
 public:
  virtual ~CMessageMap() = default;
  // Handle msg and set result; TRUE when handled. mapId is 0 for the window's own messages.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) = 0;
};

class CWindowImpl : public CWindow, public CMessageMap {
 public:
  CWindowImpl() = default;
  CWindowImpl(const CWindowImpl&) = delete;
  CWindowImpl& operator=(const CWindowImpl&) = delete;
  // A window still subclassed gets its own procedure back.
  ~CWindowImpl() override;

  // Routes the messages of an existing window through this object. FALSE when the window
  // does not exist or this object already has one.
  BOOL SubclassWindow(HWND hwnd);
  // Gives the window its own procedure back and detaches; null when not subclassed.
  HWND UnsubclassWindow();
  // Creates a window of an existing class (a control class such as L"STATIC", or one
  // registered by the caller) and subclasses it. Null on failure.
  HWND Create(const wchar_t* className, HWND parent, const RECT& rect, const wchar_t* text, DWORD style,
              DWORD exStyle = 0, UINT id = 0);

  // The window's own procedure, for what ProcessWindowMessage leaves or passes on.
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);

  // The procedure installed by SubclassWindow.
  virtual WNDPROC GetWindowProc();
  // After WM_NCDESTROY; the object is detached. May delete the object.
  virtual void OnFinalMessage(HWND hwnd) {}

 protected:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  WNDPROC m_pfnSuperWindowProc = nullptr;
};

class CDialogImpl : public CWindow, public CMessageMap {
 public:
  CDialogImpl() = default;
  CDialogImpl(const CDialogImpl&) = delete;
  CDialogImpl& operator=(const CDialogImpl&) = delete;
  // A modeless dialog still open is destroyed.
  ~CDialogImpl() override;

  // Runs the dialog of template templateId to its end; the value given to EndDialog, or -1
  // when the dialog cannot be created. instance null: ModuleInstance().
  INT_PTR DoModal(HWND parent, UINT templateId, HINSTANCE instance = nullptr);
  // Creates the modeless dialog; null on failure. The caller's message loop passes messages
  // through IsDialogMessage.
  HWND Create(HWND parent, UINT templateId, HINSTANCE instance = nullptr);
  // Ends a modal dialog with the result, or destroys a modeless one.
  BOOL EndDialog(INT_PTR result);
  BOOL IsDialogMessage(MSG* msg) { return m_hWnd && ::IsDialogMessageW(m_hWnd, msg); }
  bool IsModal() const { return m_modal; }

  // After WM_NCDESTROY; the object is detached. May delete a modeless dialog's object.
  virtual void OnFinalMessage(HWND hwnd) {}

  // Handled messages set their result here: WM_INITDIALOG's result says whether the system
  // sets the default focus (TRUE unless the handler set focus itself); every other handled
  // message's result becomes the sender's answer. Unhandled WM_INITDIALOG gives TRUE.
 protected:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  bool m_modal = false;
};

}  // namespace bwin
