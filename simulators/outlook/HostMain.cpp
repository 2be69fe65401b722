// OUTLOOK.EXE: the simulated Outlook host as a program.
//
//   OUTLOOK.EXE                       loads the registered add-ins, shows its main window and runs
//                                     until the window is closed, then shuts the add-ins down
//   OUTLOOK.EXE --script FILE [--log FILE] [--outlook VERSION]
//                                     runs the script's commands and writes what happened to the
//                                     log (UTF-8, one line per step; default: beside the script);
//                                     VERSION: Application.Version's major number (default 16)
//
// Script: one command per line, blanks between arguments, "double quotes" around an argument
// with blanks, '#' starts a comment line.
//   load                       load the add-ins with LoadBehavior 3 (connect, startup complete,
//                              explorer ribbon and its onLoad)
//   appointment SUBJECT [MIN]  a new appointment in the Calendar, starting in an hour; it becomes
//                              the current item
//   recipient NAME SMTP [ex]   adds a recipient to the current item (ex: an Exchange user)
//   mail SUBJECT [compose]     a received mail (or one being written) as the current item
//   request SUBJECT            a meeting request in the Inbox as the current item
//   property NAME VALUE        sets a user property of the current item (a booked meeting:
//                              ZVTolvane TOLVANE, TolvaneConfId ...)
//   open                       opens an inspector on the current item (NewInspector, then the
//                              window shows and is drawn with its ribbon)
//   show                       writes what the current item's window (else the newest explorer)
//                              shows of each add-in's ribbon: the visible controls, "*" for a
//                              picture
//   send                       the user's Send in the current item's window
//   saveclose [sendfirst] [update|noupdate]
//                              Save and Close; a sent meeting's update is sent when it changed
//                              (update: always; noupdate: never), after the Close unless sendfirst
//   delete [permanent]         the user deletes the current item (a meeting organised with
//                              attendees gets its cancellation form and its Send first);
//                              permanent: Shift+Delete
//   closewindow                the user closes the current item's window
//   explorer                   a new explorer window (NewExplorer); it becomes the current explorer
//   activate                   the current explorer is activated
//   click schedule|about [N]   clicks an add-in command-bar button (tag ReserveZVConfN / AboutN)
//   disconnect                 the user disconnects the add-ins (COM Add-ins dialog): Outlook
//                              keeps running with its windows; writes the sinks still advised,
//                              the model objects still held and whether the DLL could unload
//   connect                    the user connects them again (a new object, after start-up)
//   free                       COM frees the DLLs that may go now
//   fire EVENT                 selectionchange | newexplorer | send | write | close | delete |
//                              move | inspectorclose
//   invoke CALLBACK [KIND [ID [TAG]]]
//                              a ribbon callback of every loaded add-in; KIND: action (default),
//                              visible, image, content, load
//   wait MS                    runs the message loop for MS milliseconds
//   unload | shutdown          Outlook quits with its add-ins told: windows close, begin-shutdown,
//                              disconnection, release, exit and the unload check (Outlook 2003:
//                              the windows close first, and the add-ins are disconnected only once
//                              they hold none of Outlook's objects)
//   exit                       Outlook 2010 and later quit as they do by default: the windows
//                              close and the process ends at once, the add-ins neither told nor
//                              disconnected (the script's later lines never run)
//   calls                      writes the object model's call record
//   set FIELD VALUE            sets a field of the current item as the user would in its window:
//                              subject, location, body, start, end ("2027-01-04 09:00" or "+MIN"),
//                              duration, alldayevent, meetingstatus
//   use SUBJECT                makes the appointment of that subject the current item
//   print [TITLE]              writes the current appointment: subject, times, location, body,
//                              every user property
//   shots FOLDER               where screenshots go (every message box is saved there as box-N.bmp)
//   when waiting STEP[; STEP]  the next waiting dialog of the add-in runs these steps once it is
//                              shown: cancel | esc | close | ticks N | screenshot NAME | any command
//                              of this list (invoke ..., send, closewindow, click ..., delete,
//                              shutdown)
// The events a user command fires are written after it ("  event Inspectors.NewInspector to 1
// sink"), PropertyChange left out; the windows are drawn again after each command.
//   boxes                      writes the message boxes seen so far (caption, text, owning thread)
//   refused                    writes how many calls the object model refused off its UI thread
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "AddinHost.h"
#include "BoxWatcher.h"
#include "ModalSteps.h"
#include "OutlookModel.h"
#include "ScriptItems.h"
#include "Screenshot.h"

namespace {

constexpr wchar_t kMainClass[] = L"rctrl_renwnd32";
constexpr wchar_t kMainTitle[] = L"Calendar - Microsoft Outlook";

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring Hex(HRESULT hr) {
  wchar_t b[16];
  _snwprintf(b, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  b[15] = 0;
  return b;
}

std::wstring Ms(double ms) {
  wchar_t b[32];
  _snwprintf(b, 32, L"%.3f", ms);
  b[31] = 0;
  return b;
}

std::vector<std::wstring> Tokens(const std::wstring& line) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && iswspace(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring t;
    if (line[i] == L'"') {
      size_t close = line.find(L'"', i + 1);
      if (close == std::wstring::npos) close = line.size();
      t = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < line.size() && !iswspace(line[i])) t += line[i++];
    }
    out.push_back(t);
  }
  return out;
}

void Pump(DWORD ms) {
  const ULONGLONG until = GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
  }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateMainWindow(bool show) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kMainClass;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, kMainClass, kMainTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600,
                              nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd && show) ShowWindow(hwnd, SW_SHOWNORMAL);
  return hwnd;
}

// A script line split at "; " into the lines it holds (for the steps of "when waiting").
std::vector<std::wstring> SplitSteps(const std::wstring& text) {
  std::vector<std::wstring> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t semi = text.find(L';', pos);
    std::wstring part = text.substr(pos, semi == std::wstring::npos ? std::wstring::npos : semi - pos);
    if (!Tokens(part).empty()) out.push_back(part);
    if (semi == std::wstring::npos) break;
    pos = semi + 1;
  }
  return out;
}

class Runner {
 public:
  Runner(sim::OutlookModel& model, sim::AddinHost& host, std::ofstream& log)
      : model_(model), host_(host), log_(log), uiThread_(GetCurrentThreadId()) {
    sim::BoxWatcher::Options options;
    options.onShown = [this](const sim::BoxRecord&, HWND box) {
      const int n = ++boxShots_;
      std::wstring folder = shots();
      if (!folder.empty()) sim::SaveWindowScreenshot(box, folder + L"box-" + std::to_wstring(n) + L".bmp");
    };
    boxes_ = std::make_unique<sim::BoxWatcher>(options);
  }

  // The script's "exit" ran: the process ends now.
  bool exited() const { return exited_; }

  void Line(const std::wstring& text) {
    log_ << Utf8(text) << "\r\n";
    log_.flush();
  }

  // One line of the script; false for a command the script format does not know.
  bool RunLine(const std::wstring& line) {
    std::vector<std::wstring> t = Tokens(line);
    return t.empty() || Run(t, line);
  }

  // False for a command the script format does not know. The events the command fired are
  // written after it, and the windows are drawn again, as Outlook draws when it is idle.
  bool Run(const std::vector<std::wstring>& t, const std::wstring& line = std::wstring()) {
    const size_t before = model_.context()->Calls().size();
    const bool ok = RunCommand(t, line);
    WriteEvents(before);
    host_.Draw();
    return ok;
  }

 private:
  bool RunCommand(const std::vector<std::wstring>& t, const std::wstring& line) {
    const std::wstring& cmd = t[0];
    auto arg = [&](size_t i) { return i < t.size() ? t[i] : std::wstring(); };
    if (cmd == L"load") {
      const size_t before = host_.addins().size();
      host_.LoadStartupAddins();
      for (size_t i = before; i < host_.addins().size(); ++i) {
        const sim::LoadedAddin& a = *host_.addins()[i];
        Line(L"load " + a.key.progId + L" create=" + Hex(a.createHr) + L" connect=" + Hex(a.connectHr) + L" ms=" +
             Ms(a.connectMs) + L" startup=" + Hex(a.startupHr) + L" ribbons=" + std::to_wstring(a.customUI.size()));
      }
      Line(L"sinks advised=" + std::to_wstring(model_.context()->AdvisedSinks()));
    } else if (cmd == L"appointment") {
      SYSTEMTIME st;
      GetLocalTime(&st);
      DATE now = 0;
      SystemTimeToVariantTime(&st, &now);
      current_ = model_.NewAppointment(arg(1), now + 1.0 / 24, t.size() > 2 ? _wtol(arg(2).c_str()) : 30);
      model_.AddToFolder(9, current_);
      items_.push_back(current_);
      Line(L"appointment \"" + arg(1) + L"\"");
    } else if (cmd == L"recipient") {
      if (!current_) return Fail(L"recipient: no current item");
      model_.AddRecipient(current_, arg(1), arg(2), arg(3) == L"ex");
      Line(L"recipient " + arg(1));
    } else if (cmd == L"mail" || cmd == L"request") {
      current_ = cmd == L"mail" ? model_.NewMail(arg(1), arg(2) == L"compose") : model_.NewMeetingRequest(arg(1));
      items_.push_back(current_);
      Line(cmd + L" \"" + arg(1) + L"\"");
    } else if (cmd == L"property") {
      if (!current_) return Fail(L"property: no current item");
      HRESULT hr = sim::SetUserProperty(current_, arg(1), arg(2));
      if (FAILED(hr)) return Fail(L"property " + arg(1) + L": " + Hex(hr));
      Line(L"property " + arg(1) + L" = \"" + arg(2) + L"\"");
    } else if (cmd == L"open") {
      if (!current_) return Fail(L"open: no current item");
      inspector_ = model_.OpenInspector(current_);
      inspectors_[current_] = inspector_;
      Line(L"open inspector");
    } else if (cmd == L"show") {
      sim::SimObject* window = current_ ? model_.InspectorOf(current_) : nullptr;
      if (!window) window = explorer_ ? explorer_ : model_.activeExplorer();
      if (!window) return Fail(L"show: no window");
      for (const auto& a : host_.addins()) {
        if (!a->connected) continue;
        const sim::RibbonView view = host_.View(a.get(), window);
        std::wstring shown;
        for (const std::wstring& id : view.shown) shown += L" " + id + (view.HasPicture(id) ? L"*" : L"");
        Line(L"show " + (view.ribbonId.empty() ? std::wstring(L"(no ribbon)") : view.ribbonId) + L":" + shown);
      }
    } else if (cmd == L"send" || cmd == L"saveclose" || cmd == L"delete" || cmd == L"closewindow") {
      if (!current_) return Fail(cmd + L": no current item");
      bool passed = false;
      if (cmd == L"send") {
        passed = model_.UserSend(current_);
      } else if (cmd == L"saveclose") {
        sim::SaveCloseOrder order;
        for (size_t i = 1; i < t.size(); ++i) {
          if (t[i] == L"sendfirst") order.sendBeforeClose = true;
          if (t[i] == L"update") order.update = sim::SaveCloseOrder::Update::Always;
          if (t[i] == L"noupdate") order.update = sim::SaveCloseOrder::Update::Never;
        }
        passed = model_.SaveAndClose(current_, order);
      } else if (cmd == L"delete") {
        passed = arg(1) == L"permanent" ? model_.DeletePermanently(current_) : model_.UserDelete(current_);
      } else {
        passed = model_.CloseWindowOf(current_);
      }
      Line(cmd + (passed ? L" done" : L" refused"));
    } else if (cmd == L"explorer") {
      explorer_ = model_.OpenExplorer();
      Line(L"explorer opened (" + std::to_wstring(model_.explorers()->Count()) + L" open)");
    } else if (cmd == L"activate") {
      sim::SimObject* explorer = explorer_ ? explorer_ : model_.activeExplorer();
      if (!explorer) return Fail(L"activate: no explorer");
      model_.ActivateExplorer(explorer);
      Line(L"activate explorer");
    } else if (cmd == L"click") {
      const std::wstring tag = (arg(1) == L"about" ? L"About" : L"ReserveZVConf") + (arg(2).empty() ? L"0" : arg(2));
      sim::SimObject* button = nullptr;
      for (long i = 1; !button && i <= model_.explorers()->Count(); ++i) {
        button = model_.ButtonByTag(model_.explorers()->At(i), tag);
      }
      if (!button) return Fail(L"click: no button tagged " + tag);
      model_.ClickButton(button);
      Line(L"click " + tag);
    } else if (cmd == L"disconnect") {
      for (const auto& a : host_.addins()) {
        if (!a->connected) continue;
        host_.Unload(a.get(), ext_dm_UserClosed);
        Line(L"disconnect " + a->key.progId + L" disconnect=" + Hex(a->disconnectHr) + L" canunload=" +
             Hex(a->canUnloadNow) + L" unloaded=" + (a->moduleUnloaded ? L"1" : L"0"));
        Line(L"sinks advised=" + std::to_wstring(a->sinksAfterRelease) + L" objects held=" +
             std::to_wstring(a->heldAfterRelease.size()));
        for (const std::wstring& held : a->heldAfterRelease) Line(L"  held: " + held);
      }
    } else if (cmd == L"connect") {
      std::vector<sim::LoadedAddin*> gone;
      for (const auto& a : host_.addins()) {
        if (a->released && host_.Find(a->key.progId) == a.get()) gone.push_back(a.get());
      }
      for (sim::LoadedAddin* a : gone) {
        sim::LoadedAddin* again = host_.Reconnect(a);
        Line(L"connect " + again->key.progId + L" create=" + Hex(again->createHr) + L" connect=" +
             Hex(again->connectHr));
      }
    } else if (cmd == L"free") {
      const int loaded = host_.FreeUnusedLibraries();
      for (const auto& a : host_.addins()) {
        if (a->released && !a->dllPath.empty()) {
          Line(L"free " + a->key.progId + L" canunload=" + Hex(a->canUnloadNow) + L" unloaded=" +
               (a->moduleUnloaded ? L"1" : L"0"));
        }
      }
      Line(L"DLLs still loaded: " + std::to_wstring(loaded));
    } else if (cmd == L"fire") {
      const std::wstring e = arg(1);
      bool passed = true;
      if (e == L"selectionchange" && model_.activeExplorer()) {
        model_.SelectionChange(model_.activeExplorer());
      } else if (e == L"newexplorer") {
        model_.OpenExplorer();
      } else if (!current_) {
        return Fail(L"fire " + e + L": no current item");
      } else if (e == L"send") {
        passed = model_.Send(current_);
      } else if (e == L"write") {
        passed = model_.Save(current_);
      } else if (e == L"close") {
        passed = model_.CloseItem(current_);
      } else if (e == L"delete") {
        passed = model_.Delete(current_);
      } else if (e == L"move") {
        passed = model_.MoveFromCalendar(current_, 6);
      } else if (e == L"inspectorclose" && inspector_) {
        passed = model_.CloseInspector(inspector_);
      } else {
        return Fail(L"fire: unknown event " + e);
      }
      Line(L"fire " + e + (passed ? L" passed" : L" cancelled"));
    } else if (cmd == L"invoke") {
      const std::wstring k = arg(2);
      sim::CallbackKind kind = k == L"visible"   ? sim::CallbackKind::GetVisible
                               : k == L"image"   ? sim::CallbackKind::GetImage
                               : k == L"content" ? sim::CallbackKind::GetContent
                               : k == L"load"    ? sim::CallbackKind::OnLoad
                                                 : sim::CallbackKind::Action;
      for (const auto& a : host_.addins()) {
        if (!a->connected) continue;
        VARIANT r;
        HRESULT hr = host_.InvokeCallback(a.get(), arg(1), kind, arg(3), arg(4), &r);
        Line(L"invoke " + arg(1) + L" hr=" + Hex(hr) + L" result=" + sim::Var(r).Describe());
        VariantClear(&r);
      }
    } else if (cmd == L"wait") {
      Pump(static_cast<DWORD>(_wtol(arg(1).c_str())));
      Line(L"wait " + arg(1));
    } else if (cmd == L"unload" || cmd == L"shutdown") {
      host_.Shutdown();
      explorer_ = nullptr;  // the explorers closed
      for (const auto& a : host_.addins()) {
        Line(L"unload " + a->key.progId + L" disconnect=" + Hex(a->disconnectHr) + L" ms=" + Ms(a->disconnectMs) +
             L" canunload=" + Hex(a->canUnloadNow) + L" unloaded=" + (a->moduleUnloaded ? L"1" : L"0"));
      }
      Line(L"sinks advised=" + std::to_wstring(model_.context()->AdvisedSinks()));
    } else if (cmd == L"exit") {
      host_.FastExit();
      explorer_ = nullptr;
      for (const auto& a : host_.addins()) {
        Line(L"exit " + a->key.progId + (a->connected ? L" still connected" : L" not connected"));
      }
      exited_ = true;
    } else if (cmd == L"calls") {
      for (const sim::CallRecord& r : model_.context()->Calls()) Line(L"  " + r.Text());
    } else if (cmd == L"set") {
      if (!current_) return Fail(L"set: no current item");
      HRESULT hr = sim::SetItemField(current_, arg(1), arg(2));
      if (FAILED(hr)) return Fail(L"set " + arg(1) + L": " + Hex(hr));
      Line(L"set " + arg(1) + L" " + arg(2));
    } else if (cmd == L"use") {
      sim::SimObject* found = nullptr;
      for (sim::SimObject* item : items_) {
        if (item->Value(L"Subject").AsString() == arg(1)) found = item;
      }
      if (!found) return Fail(L"use: no appointment \"" + arg(1) + L"\"");
      current_ = found;
      auto it = inspectors_.find(found);
      inspector_ = it == inspectors_.end() ? nullptr : it->second;
      Line(L"use \"" + arg(1) + L"\"");
    } else if (cmd == L"print") {
      if (!current_) return Fail(L"print: no current item");
      Line(L"appointment" + (arg(1).empty() ? std::wstring() : L" (" + arg(1) + L")"));
      for (const std::wstring& l : sim::DescribeAppointment(current_)) Line(L"  " + l);
    } else if (cmd == L"shots") {
      std::wstring folder = arg(1);
      if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
      CreateDirectoryW(folder.c_str(), nullptr);
      std::lock_guard<std::mutex> guard(shotsLock_);
      shots_ = folder;
      Line(L"shots " + arg(1));
    } else if (cmd == L"when") {
      if (arg(1) != L"waiting") return Fail(L"when: only \"when waiting\" is known");
      const size_t at = line.find(L"waiting");
      std::vector<sim::ModalSteps::Step> steps;
      for (const std::wstring& step : SplitSteps(at == std::wstring::npos ? L"" : line.substr(at + 7))) {
        std::vector<std::wstring> st = Tokens(step);
        if (st[0] == L"cancel") {
          steps.push_back(Logged(L"the user presses Cancel", sim::ModalSteps::ClickCancel()));
        } else if (st[0] == L"esc") {
          steps.push_back(Logged(L"the user presses Esc", sim::ModalSteps::PressEscape()));
        } else if (st[0] == L"close") {
          steps.push_back(Logged(L"the user closes the dialog", sim::ModalSteps::CloseBox()));
        } else if (st[0] == L"ticks") {
          const int n = st.size() > 1 ? _wtoi(st[1].c_str()) : 1;
          steps.push_back(Logged(std::to_wstring(n) + L" ticks of the animation", sim::ModalSteps::Ticks(n)));
        } else if (st[0] == L"screenshot") {
          const std::wstring file = shots() + (st.size() > 1 ? st[1] : L"waiting") + L".bmp";
          steps.push_back(Logged(L"screenshot " + (st.size() > 1 ? st[1] : L"waiting"), sim::ModalSteps::Screenshot(file)));
        } else {
          const std::wstring trimmed = step.substr(step.find_first_not_of(L" \t"));
          steps.push_back(sim::ModalSteps::Call([this, trimmed] {
            Line(L"  (inside the wait) " + trimmed);
            RunLine(trimmed);
          }));
        }
      }
      steps_.OnNextWaitingDialog(std::move(steps));
      Line(L"when waiting: " + std::to_wstring(SplitSteps(line.substr(line.find(L"waiting") + 7)).size()) + L" steps armed");
    } else if (cmd == L"boxes") {
      for (const sim::BoxRecord& b : boxes_->Take()) {
        Line(L"box " + b.Describe() + (b.threadId == uiThread_ ? L" (Outlook's thread)" : L" (ANOTHER THREAD)"));
      }
    } else if (cmd == L"refused") {
      Line(L"calls refused off the UI thread: " + std::to_wstring(model_.context()->Count(sim::CallKind::Refused)));
    } else {
      return Fail(L"unknown command " + cmd);
    }
    return true;
  }

  bool Fail(const std::wstring& why) {
    Line(L"error " + why);
    return false;
  }

  // The events fired since the record held `before` entries, in the order they were fired, each
  // written once it is complete (an event whose sinks still run, an outer one while a step runs
  // inside a wait, waits for its command); PropertyChange, which every write fires, left out.
  void WriteEvents(size_t before) {
    const std::vector<sim::CallRecord> calls = model_.context()->Calls();
    if (written_.size() < calls.size()) written_.resize(calls.size(), false);
    for (size_t i = before; i < calls.size(); ++i) {
      const sim::CallRecord& r = calls[i];
      if (written_[i] || r.kind != sim::CallKind::Fire || r.member == L"PropertyChange" || r.sinks < 0) continue;
      written_[i] = true;
      std::wstring cancel;
      if (!r.args.empty() && r.args.back().rfind(L"&Cancel", 0) == 0) cancel = L" (" + r.args.back().substr(1) + L")";
      Line(L"  event " + r.object + L"." + r.member + L" to " + std::to_wstring(r.sinks) +
           (r.sinks == 1 ? L" sink" : L" sinks") + cancel);
    }
  }

  sim::OutlookModel& model_;
  sim::AddinHost& host_;
  std::ofstream& log_;
  // Read by the box watcher's thread too.
  std::wstring shots() const {
    std::lock_guard<std::mutex> guard(shotsLock_);
    return shots_;
  }
  sim::ModalSteps::Step Logged(const std::wstring& what, sim::ModalSteps::Step step) {
    return [this, what, step](HWND dialog) {
      Line(L"  (inside the wait) " + what);
      step(dialog);
    };
  }

  bool exited_ = false;
  sim::SimObject* current_ = nullptr;
  sim::SimObject* inspector_ = nullptr;
  sim::SimObject* explorer_ = nullptr;  // the newest explorer the script opened
  std::vector<bool> written_;           // call records whose events have been written
  std::vector<sim::SimObject*> items_;
  std::map<sim::SimObject*, sim::SimObject*> inspectors_;
  DWORD uiThread_;
  mutable std::mutex shotsLock_;
  std::wstring shots_;
  std::atomic<int> boxShots_{0};
  sim::ModalSteps steps_;
  std::unique_ptr<sim::BoxWatcher> boxes_;
};

int RunScript(const std::wstring& scriptPath, std::wstring logPath, const std::wstring& version) {
  std::ifstream in(scriptPath.c_str(), std::ios::binary);
  if (!in) {
    fwprintf(stderr, L"OUTLOOK: cannot read %ls\n", scriptPath.c_str());
    return 2;
  }
  if (logPath.empty()) logPath = scriptPath + L".log";
  std::ofstream log(logPath.c_str(), std::ios::binary | std::ios::trunc);
  if (!log) {
    fwprintf(stderr, L"OUTLOOK: cannot write %ls\n", logPath.c_str());
    return 2;
  }
  HWND main = CreateMainWindow(false);
  int status = 0;
  {
    sim::OutlookModel model(version);
    model.OpenExplorer(false);
    sim::AddinHost host(model);
    Runner runner(model, host, log);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
      ++lineNo;
      if (lineNo == 1 && raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
      const std::wstring line = Wide(raw);
      std::vector<std::wstring> t = Tokens(line);
      if (t.empty() || t[0][0] == L'#') continue;
      if (!runner.Run(t, line)) {
        status = 3;
        break;
      }
      if (runner.exited()) {
        // As Outlook ends: nothing is disconnected or released.
        runner.Line(L"process ends");
        log.flush();
        ExitProcess(0);
      }
    }
    host.Shutdown();
  }
  if (main) DestroyWindow(main);
  return status;
}

int RunInteractive() {
  sim::OutlookModel model;
  model.OpenExplorer(false);
  sim::AddinHost host(model);
  HWND main = CreateMainWindow(true);
  host.LoadStartupAddins();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  host.Shutdown();
  if (IsWindow(main)) DestroyWindow(main);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring script, log, version = L"16.0.0.0";
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--script" && i + 1 < argc) script = argv[++i];
    else if (a == L"--log" && i + 1 < argc) log = argv[++i];
    else if (a == L"--outlook" && i + 1 < argc) version = std::wstring(argv[++i]) + L".0.0.0";
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int status = script.empty() ? RunInteractive() : RunScript(script, log, version);
  CoUninitialize();
  return status;
}
