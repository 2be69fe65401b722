#include "Window.h"

#include <vector>

namespace bwin {

namespace {

// The window property that leads from an HWND to its object.
const wchar_t kObjectProperty[] = L"Brivon.WindowObject";

// Messages whose answer a dialog procedure returns directly instead of in DWLP_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}

}  // namespace

HINSTANCE ModuleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
  return module ? module : GetModuleHandleW(nullptr);
}

std::wstring CWindow::GetWindowText() const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  if (length <= 0) return L"";
  std::vector<wchar_t> buffer(length + 1, L'\0');
  int got = ::GetWindowTextW(m_hWnd, buffer.data(), length + 1);
  return std::wstring(buffer.data(), got > 0 ? got : 0);
}

// ---------------------------------------------------------------- CWindowImpl

CWindowImpl::~CWindowImpl() {
  if (m_hWnd && m_pfnSuperWindowProc) UnsubclassWindow();
}

BOOL CWindowImpl::SubclassWindow(HWND hwnd) {
  if (m_hWnd || !hwnd || !::IsWindow(hwnd) || GetPropW(hwnd, kObjectProperty)) return FALSE;
  if (!SetPropW(hwnd, kObjectProperty, static_cast<HANDLE>(this))) return FALSE;
  WNDPROC previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc())));
  if (!previous) {
    RemovePropW(hwnd, kObjectProperty);
    return FALSE;
  }
  m_pfnSuperWindowProc = previous;
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWindowImpl::UnsubclassWindow() {
  if (!m_hWnd || !m_pfnSuperWindowProc) return nullptr;
  HWND hwnd = m_hWnd;
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  RemovePropW(hwnd, kObjectProperty);
  m_pfnSuperWindowProc = nullptr;
  m_hWnd = nullptr;
  return hwnd;
}

HWND CWindowImpl::Create(const wchar_t* className, HWND parent, const RECT& rect, const wchar_t* text, DWORD style,
                         DWORD exStyle, UINT id) {
  if (m_hWnd) return nullptr;
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  HWND hwnd = CreateWindowExW(exStyle, className, text ? text : L"", style, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, parent, menu, ModuleInstance(), nullptr);
  if (!hwnd) return nullptr;
  if (!SubclassWindow(hwnd)) {
    ::DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

LRESULT CWindowImpl::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (m_pfnSuperWindowProc) return CallWindowProcW(m_pfnSuperWindowProc, m_hWnd, msg, wp, lp);
  return ::DefWindowProcW(m_hWnd, msg, wp, lp);
}

WNDPROC CWindowImpl::GetWindowProc() { return &CWindowImpl::WindowProc; }

LRESULT CALLBACK CWindowImpl::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<CWindowImpl*>(GetPropW(hwnd, kObjectProperty));
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  if (msg != WM_NCDESTROY) {
    // The window's own procedure is taken before the handler runs: a handler may detach the
    // object (the message still reaches the window) or destroy the window, whose
    // OnFinalMessage may delete the object (nothing of it is touched afterwards).
    const WNDPROC super = self->m_pfnSuperWindowProc;
    if (self->ProcessWindowMessage(hwnd, msg, wp, lp, result, 0)) return result;
    if (!::IsWindow(hwnd)) return 0;
    return super ? CallWindowProcW(super, hwnd, msg, wp, lp) : ::DefWindowProcW(hwnd, msg, wp, lp);
  }

  // The last message: let the window's own procedure see it, then detach and tell the object.
  WNDPROC super = self->m_pfnSuperWindowProc;
  self->ProcessWindowMessage(hwnd, msg, wp, lp, result, 0);
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
  RemovePropW(hwnd, kObjectProperty);
  self->m_pfnSuperWindowProc = nullptr;
  self->m_hWnd = nullptr;
  result = super ? CallWindowProcW(super, hwnd, msg, wp, lp) : ::DefWindowProcW(hwnd, msg, wp, lp);
  self->OnFinalMessage(hwnd);
  return result;
}

// ---------------------------------------------------------------- CDialogImpl

CDialogImpl::~CDialogImpl() {
  if (m_hWnd && !m_modal && ::IsWindow(m_hWnd)) {
    HWND hwnd = m_hWnd;
    RemovePropW(hwnd, kObjectProperty);
    m_hWnd = nullptr;
    ::DestroyWindow(hwnd);
  }
}

INT_PTR CDialogImpl::DoModal(HWND parent, UINT templateId, HINSTANCE instance) {
  if (m_hWnd) return -1;
  m_modal = true;
  INT_PTR result = DialogBoxParamW(instance ? instance : ModuleInstance(), MAKEINTRESOURCEW(templateId), parent,
                                   &CDialogImpl::DialogProc, reinterpret_cast<LPARAM>(this));
  m_modal = false;
  return result;
}

HWND CDialogImpl::Create(HWND parent, UINT templateId, HINSTANCE instance) {
  if (m_hWnd) return nullptr;
  m_modal = false;
  HWND hwnd = CreateDialogParamW(instance ? instance : ModuleInstance(), MAKEINTRESOURCEW(templateId), parent,
                                 &CDialogImpl::DialogProc, reinterpret_cast<LPARAM>(this));
  return hwnd;
}

BOOL CDialogImpl::EndDialog(INT_PTR result) {
  if (!m_hWnd) return FALSE;
  if (m_modal) return ::EndDialog(m_hWnd, result);
  return ::DestroyWindow(m_hWnd);
}

INT_PTR CALLBACK CDialogImpl::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CDialogImpl* self = nullptr;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialogImpl*>(lp);
    if (!self) return TRUE;
    self->m_hWnd = hwnd;
    SetPropW(hwnd, kObjectProperty, static_cast<HANDLE>(self));
  } else {
    self = static_cast<CDialogImpl*>(GetPropW(hwnd, kObjectProperty));
  }
  if (!self) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT, ...)

  LRESULT result = 0;
  BOOL handled = self->ProcessWindowMessage(hwnd, msg, wp, lp, result, 0);
  if (msg == WM_NCDESTROY) {
    RemovePropW(hwnd, kObjectProperty);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hwnd);
    return FALSE;
  }
  if (msg == WM_INITDIALOG) return handled ? static_cast<INT_PTR>(result) : TRUE;
  if (!handled) return FALSE;
  if (ReturnsDirectly(msg)) return static_cast<INT_PTR>(result);
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace bwin
