#include "FlowHarness.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>

#include "IPCMsgManager.h"
#include "Log.h"
#include "RegUtil.h"
#include "ScriptItems.h"
#include "meeting/AppointmentProps.h"

using namespace testsupport;

namespace flowtest {

namespace {

std::atomic<int> g_counter{0};

DATE Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  st.wSecond = 0;
  st.wMilliseconds = 0;
  DATE d = 0;
  SystemTimeToVariantTime(&st, &d);
  return d;
}

HWND CreateMainWindow() {
  static const wchar_t kClass[] = L"rctrl_renwnd32";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  return CreateWindowExW(0, kClass, L"Calendar - Microsoft Outlook", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                         nullptr, wc.hInstance, nullptr);
}

}  // namespace

HINSTANCE FlowHarness::Hooks::Execute(const wchar_t* verb, const wchar_t* file, const wchar_t*, const wchar_t*, int) {
  executed.push_back(std::wstring(verb ? verb : L"") + L" " + (file ? file : L""));
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

BOOL FlowHarness::Hooks::SpecialFolder(int csidl, wchar_t* buffer) {
  if (csidl != CSIDL_PROFILE) return LauncherHooks::SpecialFolder(csidl, buffer);
  wcsncpy(buffer, profile.c_str(), MAX_PATH - 1);
  buffer[MAX_PATH - 1] = 0;
  return TRUE;
}

void FlowHarness::InsideNextBox(std::function<void()> action) {
  std::lock_guard<std::mutex> guard(boxActionLock_);
  boxAction_ = std::move(action);
}

LRESULT CALLBACK FlowHarness::BoxActionProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_APP + 1) return DefWindowProcW(hwnd, msg, wp, lp);
  auto* self = reinterpret_cast<FlowHarness*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> guard(self->boxActionLock_);
    action.swap(self->boxAction_);
  }
  if (action) action();
  SetEvent(self->boxActionDone_);
  return 0;
}

void CALLBACK FlowHarness::Watchdog(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND dialog = sim::ModalSteps::FindWaitingDialog()) {
    watchdogFired_ = true;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

FlowHarness::FlowHarness(HarnessOptions options) : options_(std::move(options)) {
  watchdogFired_ = false;
  channel_ = "flowtest." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++g_counter);

  // Outlook's version, the add-in's install folder, the registered client.
  SetRegString(HKEY_CLASSES_ROOT, L"Outlook.Application\\CurVer", L"", L"Outlook.Application." + options_.outlookVersion);
  std::wstring install = kOutlookInstallDir;
  if (!options_.requestInterfaces.empty() || !options_.aboutProgram.empty()) {
    install = dir_ / L"install\\";
    for (const wchar_t* folder : {L"", L"bin", L"Resources"}) CreateDirectoryW((install + folder).c_str(), nullptr);
    if (!options_.requestInterfaces.empty()) WriteFileBytes(install + L"RequestInterfaces.ini", options_.requestInterfaces);
    if (!options_.aboutProgram.empty()) {
      CopyFileW(options_.aboutProgram.c_str(), (install + L"bin\\About.exe").c_str(), FALSE);
    }
    for (const std::wstring& picture : ListFiles(ExeDir() + L"Resources", L"*.jpg")) {
      CopyFileW((ExeDir() + L"Resources\\" + picture).c_str(), (install + L"Resources\\" + picture).c_str(), FALSE);
    }
  }
  for (const wchar_t* key : {L"SOFTWARE\\Tolvane\\OutlookAddins", L"Software\\Wow6432Node\\Tolvane\\OutlookAddins"}) {
    SetRegString(HKEY_CURRENT_USER, key, L"InstallPath", install);
  }
  const std::wstring clientDir = dir_ / L"Dunvar\\";
  CreateDirectoryW(clientDir.c_str(), nullptr);
  clientExe_ = clientDir + L"DunvarMeeting.exe";
  clientLog_ = clientDir + L"client.log";
  clientScript_ = clientDir + L"client.script";
  WriteFileBytes(clientScript_, options_.clientScript);
  if (options_.installClient) {
    CopyFileW((ExeDir() + L"meetingclient\\DunvarMeeting.exe").c_str(), clientExe_.c_str(), FALSE);
    if (!options_.clientVersion.empty()) {
      CreateDirectoryW((clientDir + L"config").c_str(), nullptr);
      WriteFileBytes(clientDir + L"config\\DunvarClient.config",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration><app><version>" +
                         options_.clientVersion + "</version></app></configuration>\r\n");
    }
  }
  SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol", clientExe_);

  // The shell: nothing is started; the update trigger finds its one-time flag.
  hooks_ = std::make_unique<Hooks>();
  hooks_->profile = dir_ / L"profile";
  CreateDirectoryW(hooks_->profile.c_str(), nullptr);
  CreateDirectoryW((hooks_->profile + L"\\TolvanePlugin").c_str(), nullptr);
  WriteFileBytes(hooks_->profile + L"\\TolvanePlugin\\OutlookUpdate", "");
  previousHooks_ = SetLauncherHooks(hooks_.get());

  main_ = CreateMainWindow();
  model_ = std::make_unique<sim::OutlookModel>(options_.outlookVersion + L".0.0.0");
  model_->OpenExplorer(false);

  _IDTExtensibility2* ext = nullptr;
  CreateConnectObject(nullptr, __uuidof(_IDTExtensibility2), reinterpret_cast<void**>(&ext));
  connect_ = static_cast<CConnect*>(static_cast<CExtensibilityPart*>(ext));
  const std::string channel = channel_;
  meeting().SetManagerFactory([channel](outlookIPC::IPCMsgOwner* owner) {
    return std::make_unique<outlookIPC::IPCMsgManager>(owner, channel, IPC::PeerCheck{});
  });
  meeting().SetClientLauncher([this](const std::wstring& program, DWORD* error) {
    ++launches_;
    if (launches_ <= options_.failLaunches) {
      *error = ERROR_FILE_NOT_FOUND;
      return false;
    }
    if (launches_ <= options_.failLaunches + options_.idleLaunches) {
      *error = ERROR_SUCCESS;
      return true;
    }
    std::wstring cmd = L"\"" + program + L"\" outlook --channel " + std::wstring(channel_.begin(), channel_.end()) +
                       L" --script \"" + clientScript_ + L"\" --log \"" + clientLog_ + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      *error = GetLastError();
      return false;
    }
    CloseHandle(pi.hThread);
    clients_.push_back(pi.hProcess);
    *error = ERROR_SUCCESS;
    return true;
  });
  host_ = std::make_unique<sim::AddinHost>(*model_, options_.host);
  sim::AddinKey key;
  key.progId = L"Pelorin.Connect";
  key.friendlyName = L"Velmar Brivon";
  key.loadBehavior = 3;
  addin_ = host_->Attach(ext, key);
  ext->Release();  // the host holds the object now

  steps_ = std::make_unique<sim::ModalSteps>();
  boxActionDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  boxActionWindow_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(boxActionWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(boxActionWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FlowHarness::BoxActionProc));
  sim::BoxWatcher::Options boxOptions;
  boxOptions.onShown = [this](const sim::BoxRecord&, HWND) {
    {
      std::lock_guard<std::mutex> guard(boxActionLock_);
      if (!boxAction_) return;
    }
    // The UI thread, inside the box's loop, runs the action; the box stays until it is done.
    PostMessageW(boxActionWindow_, WM_APP + 1, 0, 0);
    WaitForSingleObject(boxActionDone_, 60000);
  };
  boxes_ = std::make_unique<sim::BoxWatcher>(boxOptions);
  watchdog_ = SetTimer(nullptr, 0, 30000, &FlowHarness::Watchdog);
}

FlowHarness::~FlowHarness() {
  if (watchdog_) KillTimer(nullptr, watchdog_);
  InsideNextBox(nullptr);
  if (watchdogFired_) ADD_FAILURE() << "a waiting dialog had to be ended by the watchdog";
  // Outlook quits: its windows close (their sinks go with them), the add-in is disconnected
  // and released.
  host_->Shutdown();
  host_.reset();
  connect_ = nullptr;
  if (!clients_.empty()) {
    const std::wstring quit = L"\"" + clientExe_ + L"\" --quit --channel " + std::wstring(channel_.begin(), channel_.end());
    RunChild(clientExe_, quit, 10000);
    for (HANDLE h : clients_) {
      if (WaitForSingleObject(h, 10000) != WAIT_OBJECT_0) TerminateProcess(h, 1);
      CloseHandle(h);
    }
  }
  boxes_.reset();
  if (boxActionWindow_) DestroyWindow(boxActionWindow_);
  if (boxActionDone_) CloseHandle(boxActionDone_);
  steps_.reset();
  model_.reset();
  SetLauncherHooks(previousHooks_);
  if (main_) DestroyWindow(main_);
}

sim::SimObject* FlowHarness::Appointment(const std::wstring& subject, long inMinutes, long minutes, bool open) {
  sim::SimObject* item = model_->NewAppointment(subject, Now() + inMinutes / 1440.0, minutes);
  model_->AddToFolder(office::olFolderCalendar, item);
  model_->AddRecipient(item, L"Li Lei", L"li.lei@example.com");
  model_->AddRecipient(item, L"Anna Berg", L"anna.berg@example.com", true);
  if (open) model_->OpenInspector(item);
  return item;
}

sim::SimObject* FlowHarness::BookedMeeting(const std::wstring& subject, const std::wstring& confId, bool open) {
  sim::SimObject* item = Appointment(subject, 120, 60, false);
  SetProperty(item, L"ZVTolvane", L"TOLVANE");
  SetProperty(item, L"TolvaneConfId", confId);
  SetProperty(item, L"ZVSubject", subject);
  sim::SetItemField(item, L"meetingstatus", L"1");
  if (open) model_->OpenInspector(item);
  return item;
}

std::wstring FlowHarness::Property(sim::SimObject* item, const std::wstring& name) {
  auto* props = static_cast<sim::SimCollection*>(item->Value(L"UserProperties").AsDisp());
  for (long i = 1; props && i <= props->Count(); ++i) {
    if (props->At(i)->Value(L"Name").AsString() == name) return props->At(i)->Value(L"Value").AsString();
  }
  return L"";
}

void FlowHarness::SetProperty(sim::SimObject* item, const std::wstring& name, const std::wstring& value) {
  meeting::AddCustomProperty(office::OlAppointment(office::DispPtr(item)), name, value);
}

std::vector<std::string> FlowHarness::ClientLog() {
  std::string text;
  ReadFileBytes(clientLog_, &text);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) break;
    lines.push_back(text.substr(pos, eol - pos));
    pos = eol + 2;
  }
  return lines;
}

bool FlowHarness::WaitClient(const std::string& text, DWORD timeoutMs) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  for (;;) {
    for (const std::string& line : ClientLog()) {
      if (line.find(text) != std::string::npos) return true;
    }
    if (GetTickCount64() >= until) return false;
    Sleep(20);  // the client writes its log from another process: nothing to wait on here
  }
}

std::vector<std::string> FlowHarness::Received() {
  std::vector<std::string> out;
  for (const std::string& line : ClientLog()) {
    if (line.rfind("recv type=", 0) == 0 && line.rfind("recv type=5 ", 0) != 0) out.push_back(line);
  }
  return out;
}

std::vector<int> FlowHarness::RequestTypes() {
  std::vector<int> out;
  for (const std::string& line : Received()) out.push_back(std::stoi(line.substr(10)));
  return out;
}

std::vector<std::wstring> FlowHarness::BoxTexts() const {
  std::vector<std::wstring> out;
  for (const sim::BoxRecord& b : boxes_->Boxes()) out.push_back(b.text);
  return out;
}

std::string FlowHarness::AddinLog() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(LogFilePath(path))) return std::string();
  std::string text;
  ReadFileBytes(path, &text);
  return text;
}

}  // namespace flowtest
