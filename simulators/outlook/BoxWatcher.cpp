#include "BoxWatcher.h"

#include <algorithm>

#include "dialogs/DialogIds.h"

namespace sim {

namespace {

// Text of a window that may belong to another thread: asked with a time-out, never blocking.
std::wstring WindowText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length)) return std::wstring();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           1000, &copied)) {
    return std::wstring();
  }
  text.resize(std::min<size_t>(copied, length));
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

struct Found {
  DWORD processId;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM lp) {
  Found* found = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == found->processId && IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") found->windows.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

}  // namespace

const wchar_t* BoxKindName(BoxRecord::Kind kind) {
  switch (kind) {
    case BoxRecord::Kind::MessageBox: return L"MessageBox";
    case BoxRecord::Kind::VelmarMessageBox: return L"CVelmarMessageBox";
    case BoxRecord::Kind::DownloadDialog: return L"CGoDownLoading";
    case BoxRecord::Kind::Dialog: return L"Dialog";
  }
  return L"?";
}

std::wstring BoxRecord::Describe() const { return std::wstring(BoxKindName(kind)) + L" [" + caption + L"] " + text; }

BoxWatcher::BoxWatcher() : BoxWatcher(Options()) {}

BoxWatcher::BoxWatcher(Options options) : options_(std::move(options)) {
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this] { Run(); });
}

BoxWatcher::~BoxWatcher() {
  SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  CloseHandle(stop_);
}

void BoxWatcher::Run() {
  while (WaitForSingleObject(stop_, options_.pollMs) == WAIT_TIMEOUT) Scan();
}

void BoxWatcher::Scan() {
  {
    // Forget windows that are gone (a handle may be given to a new window later), before looking
    // for new ones: a box that closes after this stays known until the next scan.
    std::lock_guard<std::mutex> g(lock_);
    handled_.erase(std::remove_if(handled_.begin(), handled_.end(), [](HWND h) { return !IsWindow(h); }),
                   handled_.end());
  }
  Found found{options_.processId, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  for (HWND box : found.windows) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (std::find(handled_.begin(), handled_.end(), box) != handled_.end()) continue;
    }
    const DWORD thread = GetWindowThreadProcessId(box, nullptr);
    if (thread == 0 || !IsWindowVisible(box)) continue;  // closed since it was collected
    const std::vector<HWND> children = Children(box);
    bool ignored = false, velmar = false, download = false;
    HWND okButton = nullptr, addinOk = nullptr, firstButton = nullptr;
    std::wstring text;
    for (HWND c : children) {
      const int id = GetDlgCtrlID(c);
      if (std::find(options_.ignoreControlIds.begin(), options_.ignoreControlIds.end(), id) !=
          options_.ignoreControlIds.end()) {
        ignored = true;
      }
      if (id == IDC_MESSAGE_TEXT) velmar = true;
      if (id == IDC_DOWNLOAD_TEXT) download = true;
      const std::wstring cls = ClassOf(c);
      if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        if (id == IDOK) okButton = c;
        if (id == IDC_DIALOG_OK) addinOk = c;
        if (!firstButton && IsWindowVisible(c)) firstButton = c;
      } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        const LONG style = GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK;
        if (style == SS_ICON || style == SS_BITMAP || style == SS_ENHMETAFILE) continue;
        const std::wstring t = WindowText(c);
        if (t.empty()) continue;
        if (!text.empty()) text += L"\n";
        text += t;
      }
    }
    if (ignored) continue;

    BoxRecord record;
    record.kind = velmar     ? BoxRecord::Kind::VelmarMessageBox
                  : download ? BoxRecord::Kind::DownloadDialog
                  : okButton ? BoxRecord::Kind::MessageBox
                             : BoxRecord::Kind::Dialog;
    record.caption = WindowText(box);
    record.text = text;
    record.threadId = thread;
    record.owner = GetWindow(box, GW_OWNER);
    record.topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (GetWindowThreadProcessId(box, nullptr) != thread) continue;  // closed while it was read
    int press = options_.answer ? options_.answer(record) : 0;
    HWND button = press ? GetDlgItem(box, press) : (okButton ? okButton : addinOk ? addinOk : firstButton);
    if (!press && button) press = GetDlgCtrlID(button);
    record.pressed = press;
    if (options_.onShown) options_.onShown(record, box);
    {
      std::lock_guard<std::mutex> g(lock_);
      handled_.push_back(box);
      boxes_.push_back(record);
    }
    changed_.notify_all();
    if (!button) {
      // A box without a button (the About box): the user closes it with the close box.
      PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
      continue;
    }
    // The click a user gives: the dialog gets the button's notification on its own thread.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  }
}

std::vector<BoxRecord> BoxWatcher::Boxes() const {
  std::lock_guard<std::mutex> g(lock_);
  return boxes_;
}

size_t BoxWatcher::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return boxes_.size();
}

bool BoxWatcher::WaitForCount(size_t n, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return boxes_.size() >= n; });
}

std::vector<BoxRecord> BoxWatcher::Take() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<BoxRecord> out;
  out.swap(boxes_);
  return out;
}

}  // namespace sim
