// The real add-in DLL, registered in the prefix with regsvr32, loaded by the simulated host
// through the registry as Outlook loads it: the version gate, the sinks advised on connection
// and none left after disconnection, the restart event across connections in one process, the
// ribbon callbacks by name, the channel to the stand-in meeting client and the DLL's unload.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "AddinHost.h"
#include "Connect.h"
#include "OutlookModel.h"
#include "TestSupport.h"

using namespace sim;
using namespace testsupport;

namespace {

constexpr wchar_t kProgId[] = L"Pelorin.Connect";
constexpr wchar_t kCurVerKey[] = L"Outlook.Application\\CurVer";

std::wstring SystemTool(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\" + name;
}

DWORD Regsvr32(const std::wstring& args) {
  const std::wstring tool = SystemTool(L"regsvr32.exe");
  return RunChild(tool, L"\"" + tool + L"\" " + args, 60000).exitCode;
}

std::wstring PelorinDll() { return ExeDir() + (Is64BitProcess() ? L"Pelorin64.dll" : L"Pelorin.dll"); }

// Process-wide set-up: the DLL registered, the service's running event present, the update
// trigger's one-time flag in place (so no updater is started), CurVer restored at the end.
class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0u, Regsvr32(L"/s \"" + PelorinDll() + L"\"")) << Narrow(PelorinDll());
    running_ = CreateEventW(nullptr, TRUE, FALSE, L"Global\\OutlookRunning");
    wchar_t profile[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile);
    flag_ = std::wstring(profile) + L"\\TolvanePlugin\\OutlookUpdate";
    if (!FileExists(flag_)) {
      SHCreateDirectoryExW(nullptr, (std::wstring(profile) + L"\\TolvanePlugin").c_str(), nullptr);
      createdFlag_ = WriteFileBytes(flag_, "");
    }
    curVer_ = GetRegString(HKEY_CLASSES_ROOT, kCurVerKey, L"");
  }
  void TearDown() override {
    if (curVer_.empty()) {
      DeleteRegTree(HKEY_CLASSES_ROOT, kCurVerKey);
    } else {
      SetRegString(HKEY_CLASSES_ROOT, kCurVerKey, L"", curVer_);
    }
    if (createdFlag_) DeleteFileW(flag_.c_str());
    if (running_) CloseHandle(running_);
    Regsvr32(L"/s /u \"" + PelorinDll() + L"\"");
  }
  static HANDLE running() { return running_; }

 private:
  static inline HANDLE running_ = nullptr;
  std::wstring flag_;
  bool createdFlag_ = false;
  std::wstring curVer_;
};

void SetCurVer(const wchar_t* curVer) {
  DeleteRegTree(HKEY_CLASSES_ROOT, kCurVerKey);
  if (curVer) SetRegString(HKEY_CLASSES_ROOT, kCurVerKey, L"", curVer);
}

bool Signalled(HANDLE h) { return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// The stand-in meeting client in a folder of the test, registered as the meeting client (the
// registration is put back afterwards), with its script beside it; at the end every instance on
// the product's channel is told to quit.
class StandInClient {
 public:
  explicit StandInClient(const std::string& script) : dir_(L"host_mc") {
    exe_ = dir_ / L"DunvarMeeting.exe";
    log_ = dir_ / L"DunvarMeeting.log";
    ok_ = CopyFileW((ExeDir() + L"meetingclient\\DunvarMeeting.exe").c_str(), exe_.c_str(), FALSE) != FALSE;
    CreateDirectoryW((dir_ / L"config").c_str(), nullptr);
    WriteFileBytes(dir_ / L"config\\DunvarClient.config",
                   "<configuration><app><version>6.2.27120612</version></app></configuration>");
    WriteFileBytes(dir_ / L"DunvarMeeting.script", script);
    before_ = GetRegString(HKEY_CURRENT_USER, kRegistration, L"URL Protocol");
    SetRegString(HKEY_CURRENT_USER, kRegistration, L"URL Protocol", exe_);
  }
  ~StandInClient() {
    RunChild(exe_, L"\"" + exe_ + L"\" --quit", 10000);
    // The instance the add-in started has no handle here: it is gone once its program can go.
    for (int i = 0; i < 500 && FileExists(exe_) && !DeleteFileW(exe_.c_str()); ++i) Sleep(20);
    if (before_.empty()) {
      DeleteRegTree(HKEY_CURRENT_USER, kRegistration);
    } else {
      SetRegString(HKEY_CURRENT_USER, kRegistration, L"URL Protocol", before_);
    }
  }
  bool ok() const { return ok_; }
  const std::wstring& exe() const { return exe_; }
  const TempDir& dir() const { return dir_; }
  std::string Log() const {
    std::string content;
    ReadFileBytes(log_, &content);
    return content;
  }
  bool WaitLog(const std::string& text) const {
    const ULONGLONG until = GetTickCount64() + 15000;
    while (GetTickCount64() < until) {
      if (Log().find(text) != std::string::npos) return true;
      Sleep(20);  // the client writes its log from another process: nothing to wait on
    }
    return false;
  }

 private:
  static constexpr wchar_t kRegistration[] = L"Software\\Classes\\Dunvar";
  TempDir dir_;
  std::wstring exe_, log_, before_;
  bool ok_ = false;
};

class HostAddinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    model_ = std::make_unique<OutlookModel>();
    model_->OpenExplorer(false);
    host_ = std::make_unique<AddinHost>(*model_);
  }
  void TearDown() override {
    host_.reset();
    model_.reset();
    CoUninitialize();
  }
  AddinKey RegisteredKey() {
    for (const AddinKey& k : AddinHost::ReadAddinKeys()) {
      if (k.progId == kProgId) return k;
    }
    ADD_FAILURE() << "the add-in key of Pelorin.Connect is missing";
    return AddinKey{};
  }

  std::unique_ptr<OutlookModel> model_;
  std::unique_ptr<AddinHost> host_;
};

}  // namespace

TEST_F(HostAddinTest, RegisteredAddinIsFoundInThisRegistryViewWithLoadBehaviorThree) {
  AddinKey k = RegisteredKey();
  EXPECT_EQ(3u, k.loadBehavior);
  EXPECT_EQ(L"Velmar Brivon", k.friendlyName);
  EXPECT_FALSE(k.perUser);
}

// The version gate, through the registered DLL and, for the flags the gate sets, through the
// connection class itself against the same object model.
TEST_F(HostAddinTest, VersionMatrixDecidesTheConnectionAndItsFlags) {
  struct Row {
    const wchar_t* curVer;
    HRESULT hr;
    BOOL old, is2007, is2010;
  };
  const Row rows[] = {
      {nullptr, S_FALSE, TRUE, FALSE, FALSE},                   // no CurVer: version unknown
      {L"Outlook.Application.10", S_FALSE, TRUE, FALSE, FALSE},  // Outlook 2002
      {L"Outlook.Application.11", S_OK, TRUE, FALSE, FALSE},
      {L"Outlook.Application.12", S_OK, FALSE, TRUE, FALSE},
      {L"Outlook.Application.14", S_OK, FALSE, FALSE, TRUE},
      {L"Outlook.Application.15", S_OK, FALSE, FALSE, FALSE},
      {L"Outlook.Application.16", S_OK, FALSE, FALSE, FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.curVer ? Narrow(row.curVer) : "no CurVer");
    SetCurVer(row.curVer);
    ResetEvent(HostEnvironment::running());
    OutlookModel model;
    model.OpenExplorer(false);
    {
      AddinHost host(model);
      ASSERT_EQ(1, host.LoadStartupAddins() >= 1 ? 1 : 0);
      LoadedAddin* a = host.Find(kProgId);
      ASSERT_NE(nullptr, a);
      EXPECT_EQ(S_OK, a->createHr);
      EXPECT_EQ(row.hr, a->connectHr);
      EXPECT_TRUE(Signalled(HostEnvironment::running())) << "a refused connection still sets the running event";
      // Accepted: the five sinks; refused: none.
      EXPECT_EQ(row.hr == S_OK ? 5 : 0, model.context()->AdvisedSinks());
      if (row.hr == S_OK) {
        std::vector<std::wstring> advised = model.context()->AdvisedList();
        std::sort(advised.begin(), advised.end());
        EXPECT_EQ((std::vector<std::wstring>{L"ExplorerEvents on Explorer", L"ExplorersEvents on Explorers",
                                              L"InspectorsEvents on Inspectors", L"ItemsEvents on Items",
                                              L"MAPIFolderEvents_12 on MAPIFolder"}),
                  advised);
      }
      host.Shutdown();
      EXPECT_EQ(S_OK, a->disconnectHr);
      EXPECT_FALSE(Signalled(HostEnvironment::running()));
      EXPECT_EQ(0, model.context()->AdvisedSinks());
      EXPECT_EQ(S_OK, a->canUnloadNow);
      EXPECT_TRUE(a->moduleUnloaded);
    }

    // The flags, read from the connection class against the same kind of model.
    OutlookModel flagsModel;
    flagsModel.OpenExplorer(false);
    _IDTExtensibility2* ext = nullptr;
    ASSERT_EQ(S_OK, CreateConnectObject(nullptr, __uuidof(_IDTExtensibility2), reinterpret_cast<void**>(&ext)));
    CConnect* connect = static_cast<CConnect*>(static_cast<CExtensibilityPart*>(ext));
    SimObject* comAddIn = flagsModel.AddComAddIn(kProgId, L"Velmar Brivon", L"");
    EXPECT_EQ(row.hr, ext->OnConnection(flagsModel.application(), ext_cm_Startup, comAddIn, nullptr));
    EXPECT_EQ(row.old, connect->IsOldOutlook());
    EXPECT_EQ(row.is2007, connect->Is2007());
    EXPECT_EQ(row.is2010, connect->Is2010());
    EXPECT_EQ(row.hr == S_OK, connect->HasIPCManager());
    EXPECT_EQ(S_OK, ext->OnDisconnection(ext_dm_HostShutdown, nullptr));
    EXPECT_EQ(0, flagsModel.context()->AdvisedSinks());
    ext->Release();
  }
}

// The updater's restart signal set while one connection lives is seen by the next connection
// in the same process, although nobody else holds the event.
TEST_F(HostAddinTest, RestartSignalOutlivesTheConnectionThatOpenedIt) {
  SetCurVer(L"Outlook.Application.16");
  LoadedAddin* first = host_->Load(RegisteredKey());
  ASSERT_EQ(S_OK, first->connectHr);
  HANDLE restart = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"Global\\OutlookRestart");
  ASSERT_NE(nullptr, restart) << "the connection creates the restart event";
  EXPECT_FALSE(Signalled(restart));
  SetEvent(restart);
  CloseHandle(restart);
  host_->Unload(first);

  LoadedAddin* second = host_->Load(RegisteredKey());
  ASSERT_EQ(S_OK, second->connectHr);
  restart = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"Global\\OutlookRestart");
  ASSERT_NE(nullptr, restart);
  EXPECT_TRUE(Signalled(restart));
  ResetEvent(restart);  // later tests of this process run without the signal
  CloseHandle(restart);
  host_->Unload(second);
}

// The host resolves the callbacks through the object's IDispatch by name, whatever their case:
// every name the ribbon markup uses and the 17 of the callback interface.
TEST_F(HostAddinTest, RibbonCallbacksResolveByNameWithoutRegardToCase) {
  SetCurVer(L"Outlook.Application.16");
  ASSERT_EQ(1, host_->LoadStartupAddins());
  LoadedAddin* a = host_->Find(kProgId);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(1u, a->customUI.count(L"Microsoft.Outlook.Explorer"));
  std::wstring markup;
  ASSERT_EQ(S_OK, host_->LoadRibbon(a, L"Microsoft.Outlook.Appointment", &markup));
  EXPECT_EQ(a->customUI[L"Microsoft.Outlook.Explorer"], markup);
  EXPECT_EQ(L"OnRibbonLoad", a->onLoad);
  EXPECT_EQ(1u, model_->context()->Count(CallKind::Call, L"Pelorin.Connect.OnRibbonLoad"));

  const wchar_t* const names[] = {
      L"OnGetImage", L"OnRibbonBtnReserveConf", L"OnRibbonBtnMore", L"OnMeetingCancelButtonVisible",
      L"OnRibbonBtnAbout", L"OnGetImageOption", L"OnGetImageSet", L"OnGetImageAbout", L"OnRibbonLoad",
      L"OnGetImageCancel", L"OnRibbonBtnStartConf", L"OnGetImageForAppoint", L"OnRibbonBtnCancleConf",
      L"OnRibbonBtnUpdateConf", L"OnMeetingRibbonButtonGetVisible", L"OnMeetingConfGetVisible",
      L"OnRibbonMeetingBtnReserveConf"};
  for (DISPID expected = 1; expected <= 17; ++expected) {
    std::wstring name = names[expected - 1], lower = name, upper = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), towlower);
    std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
    for (const std::wstring& n : {name, lower, upper}) {
      DISPID id = DISPID_UNKNOWN;
      LPOLESTR p = const_cast<LPOLESTR>(n.c_str());
      EXPECT_EQ(S_OK, a->dispatch->GetIDsOfNames(IID_NULL, &p, 1, LOCALE_USER_DEFAULT, &id)) << Narrow(n);
      EXPECT_EQ(expected, id) << Narrow(n);
    }
  }
  for (const std::wstring& n : CallbackNamesInMarkup(markup, nullptr)) {
    EXPECT_NE(names + 17, std::find(names, names + 17, n)) << "markup names an unknown callback " << Narrow(n);
  }
  DISPID id = 0;
  LPOLESTR unknown = const_cast<LPOLESTR>(L"OnNoSuchCallback");
  EXPECT_EQ(DISP_E_UNKNOWNNAME, a->dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id));

  // Invoked as Office invokes them: visibility answers a VARIANT_BOOL, images a picture.
  VARIANT r;
  EXPECT_EQ(S_OK, host_->InvokeCallback(a, L"onmeetingconfgetvisible", CallbackKind::GetVisible,
                                        L"AddTolvaneConfappointment", L"", &r));
  EXPECT_EQ(VT_BOOL, V_VT(&r));
  VariantClear(&r);
  EXPECT_EQ(S_OK, host_->InvokeCallback(a, L"OnGetImage", CallbackKind::GetImage, L"AddTolvaneConfMail2", L"", &r));
  EXPECT_EQ(VT_DISPATCH, V_VT(&r));
  EXPECT_NE(nullptr, V_DISPATCH(&r));
  VariantClear(&r);
  EXPECT_EQ(S_OK, host_->InvokeCallback(a, L"OnRibbonBtnStartConf", CallbackKind::Action, L"x", L"t", nullptr));
  host_->Shutdown();
  EXPECT_TRUE(a->moduleUnloaded);
}

// Outlook's events reach the add-in's sinks on the UI thread, and the add-in acts on them: the new
// window shows the schedule button with the DLL's own picture, and the move of an appointment
// that is no cloud meeting proceeds.
TEST_F(HostAddinTest, EventsReachTheAddinAndItActsOnThem) {
  SetCurVer(L"Outlook.Application.16");
  ASSERT_EQ(1, host_->LoadStartupAddins());
  LoadedAddin* a = host_->Find(kProgId);
  SimObject* item = model_->NewAppointment(L"Plain appointment", 46000.5, 30);
  model_->AddToFolder(office::olFolderCalendar, item);
  model_->SelectionChange(model_->activeExplorer());
  EXPECT_EQ(1, model_->context()->LastFireSinks(L"Explorer.SelectionChange"));
  model_->OpenInspector(item);
  EXPECT_EQ(1, model_->context()->LastFireSinks(L"Inspectors.NewInspector"));
  const RibbonView view = host_->View(a, model_->InspectorOf(item));
  EXPECT_EQ(kAppointmentRibbon, view.ribbonId);
  EXPECT_TRUE(view.Shows(L"AddTolvaneConfappointment"));
  EXPECT_TRUE(view.HasPicture(L"AddTolvaneConfappointment"));
  EXPECT_FALSE(view.Shows(L"CancleMeetingConf"));
  EXPECT_EQ(1, item->AdvisedCount(office::DIID_ItemEvents)) << "the window's item is watched";
  EXPECT_TRUE(model_->MoveFromCalendar(item, office::olFolderDeletedItems));
  EXPECT_EQ(1, model_->context()->LastFireSinks(L"MAPIFolder.BeforeItemMove"));
  EXPECT_EQ(1, model_->context()->LastFireSinks(L"Items.ItemAdd"));
  host_->Shutdown();
  EXPECT_EQ(0, model_->context()->AdvisedSinks());
  EXPECT_EQ(std::vector<std::wstring>{}, model_->context()->HeldObjects());
  EXPECT_TRUE(a->moduleUnloaded);
}

// A user's disconnect (the COM Add-ins dialog) with windows open: their sinks stay advised and
// hold the DLL (DllCanUnloadNow is S_FALSE), events at those windows do nothing; once the windows
// close nothing is advised or held, the DLL unloads, and later events find no sink. The explorer
// opened after connection has the bar with its pictures.
TEST_F(HostAddinTest, UserDisconnectKeepsTheDllUntilItsWindowsClose) {
  SetCurVer(L"Outlook.Application.16");
  ASSERT_EQ(1, host_->LoadStartupAddins());
  LoadedAddin* a = host_->Find(kProgId);
  SimObject* item = model_->NewAppointment(L"Plain appointment", 46000.5, 30);
  model_->AddToFolder(office::olFolderCalendar, item);
  model_->OpenInspector(item);
  SimObject* explorer = model_->OpenExplorer();
  SimObject* schedule = model_->ButtonByTag(explorer, L"ReserveZVConf0");
  SimObject* about = model_->ButtonByTag(explorer, L"About0");
  ASSERT_TRUE(schedule && about);
  for (SimObject* button : {schedule, about}) {
    EXPECT_NE(nullptr, button->Value(L"Picture").AsDisp());
    EXPECT_NE(nullptr, button->Value(L"Mask").AsDisp());
  }

  host_->Unload(a, ext_dm_UserClosed);
  EXPECT_EQ(S_FALSE, a->canUnloadNow);
  EXPECT_FALSE(a->moduleUnloaded);
  EXPECT_EQ(5, a->sinksAfterRelease) << "the window, its item, the explorer and its two buttons";
  EXPECT_FALSE(a->heldAfterRelease.empty());
  EXPECT_TRUE(model_->Save(item));
  EXPECT_EQ(1, model_->context()->LastFireSinks(L"AppointmentItem.Write"));
  EXPECT_TRUE(model_->ClickButton(schedule));
  EXPECT_EQ(1, model_->context()->LastFireSinks(L"CommandBarButton.Click"));
  model_->ActivateExplorer(explorer);
  EXPECT_EQ(1, model_->inspectors()->Count()) << "the click scheduled nothing";

  EXPECT_TRUE(model_->CloseWindowOf(item));
  model_->CloseExplorer(explorer);
  EXPECT_EQ(0, host_->FreeUnusedLibraries());
  EXPECT_EQ(S_OK, a->canUnloadNow);
  EXPECT_TRUE(a->moduleUnloaded);
  EXPECT_EQ(0, model_->context()->AdvisedSinks());
  EXPECT_EQ(std::vector<std::wstring>{}, model_->context()->HeldObjects());
  model_->OpenInspector(item);
  EXPECT_EQ(0, model_->context()->LastFireSinks(L"Inspectors.NewInspector"));
  model_->OpenExplorer();
  EXPECT_EQ(0, model_->context()->LastFireSinks(L"Explorers.NewExplorer"));
}

// The meeting-client channel: up once the add-in connected, down after its disconnection.
TEST_F(HostAddinTest, MeetingClientChannelLivesFromConnectionToDisconnection) {
  SetCurVer(L"Outlook.Application.16");
  StandInClient client("[reply]\ncode=0\n");
  ASSERT_TRUE(client.ok());
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = L"\"" + client.exe() + L"\" outlook";
  ASSERT_TRUE(CreateProcessW(client.exe().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             client.dir().path().c_str(), &si, &pi));
  CloseHandle(pi.hThread);

  ASSERT_EQ(1, host_->LoadStartupAddins());
  EXPECT_TRUE(client.WaitLog("recv type=")) << "the add-in's ready message reached the client";
  host_->Shutdown();
  EXPECT_TRUE(client.WaitLog("dropped")) << "the channel closed with the disconnection";
  EXPECT_TRUE(host_->Find(kProgId)->moduleUnloaded);

  RunChild(client.exe(), L"\"" + client.exe() + L"\" --quit", 10000);
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
}

// The user's steps inside the add-in's waits, from the program's script: a bar click and a
// window closed while a Send waits, then a delete and Outlook's shutdown inside another Send's
// wait. The program writes each step and the events it fired, and ends normally; the DLL goes
// once the last flow has returned.
TEST_F(HostAddinTest, ScriptStepsRunInsideTheAddinsWait) {
  SetCurVer(L"Outlook.Application.16");
  StandInClient client("[reply]\ncode=0\ndelay=300\n");
  ASSERT_TRUE(client.ok());
  TempDir dir(L"host_steps");
  const std::wstring script = dir / L"run.txt", log = dir / L"run.log";
  WriteFileBytes(script,
                 "load\n"
                 "appointment Booked 60\n"
                 "recipient \"Li Lei\" lilei@example.com\n"
                 "property ZVTolvane TOLVANE\n"
                 "property TolvaneConfId 555\n"
                 "set meetingstatus 1\n"
                 "open\n"
                 "show\n"
                 "explorer\n"
                 "when waiting click about; closewindow\n"
                 "send\n"
                 "boxes\n"
                 "appointment Second 90\n"
                 "property ZVTolvane TOLVANE\n"
                 "property TolvaneConfId 556\n"
                 "set meetingstatus 1\n"
                 "open\n"
                 "when waiting delete; shutdown\n"
                 "send\n"
                 "free\n");
  const std::wstring exe = ExeDir() + L"OUTLOOK.EXE";
  ChildResult r = RunChild(exe, L"\"" + exe + L"\" --script \"" + script + L"\" --log \"" + log + L"\"", 120000);
  ASSERT_TRUE(r.finished);
  std::string text;
  ASSERT_TRUE(ReadFileBytes(log, &text));
  EXPECT_EQ(0u, r.exitCode) << text;
  size_t at = 0;
  for (const char* expected :
       {"show Microsoft.Outlook.Appointment: TolvaneConfappointment CancleMeetingConf* UpdateMeetingConf*",
        "explorer opened", "  (inside the wait) click about", "click About0", "  (inside the wait) closewindow",
        "closewindow done", "send done", "box MessageBox", "  (inside the wait) delete",
        "event MAPIFolder.BeforeItemMove to 1 sink", "  (inside the wait) shutdown", "unload Pelorin.Connect",
        "send refused", "free Pelorin.Connect canunload=0x00000000 unloaded=1"}) {
    const size_t found = text.find(expected, at);
    EXPECT_NE(std::string::npos, found) << expected << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(std::string::npos, client.Log().find("recv type=3")) << "the delete inside the wait cancelled";
}

// The program: a script that connects, invokes a callback, fires an event and disconnects.
TEST_F(HostAddinTest, ScriptedProgramLogsEachStep) {
  SetCurVer(L"Outlook.Application.16");
  TempDir dir(L"host_script");
  const std::wstring script = dir / L"run.txt", log = dir / L"run.log";
  WriteFileBytes(script,
                 "# demo\n"
                 "load\n"
                 "appointment \"Design review\" 45\n"
                 "open\n"
                 "invoke OnMeetingConfGetVisible visible AddTolvaneConfappointment\n"
                 "fire selectionchange\n"
                 "unload\n");
  const std::wstring exe = ExeDir() + L"OUTLOOK.EXE";
  ChildResult r = RunChild(exe, L"\"" + exe + L"\" --script \"" + script + L"\" --log \"" + log + L"\"", 60000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(0u, r.exitCode);
  std::string text;
  ASSERT_TRUE(ReadFileBytes(log, &text));
  for (const char* expected : {"load Pelorin.Connect create=0x00000000 connect=0x00000000", "sinks advised=5",
                               "invoke OnMeetingConfGetVisible hr=0x00000000 result=true", "fire selectionchange passed",
                               "disconnect=0x00000000", "canunload=0x00000000 unloaded=1", "sinks advised=0"}) {
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
  }
  // An unknown command stops the script with an error.
  WriteFileBytes(script, "load\nfrobnicate\n");
  r = RunChild(exe, L"\"" + exe + L"\" --script \"" + script + L"\" --log \"" + log + L"\"", 60000);
  EXPECT_EQ(3u, r.exitCode);
  ReadFileBytes(log, &text);
  EXPECT_NE(std::string::npos, text.find("error unknown command frobnicate"));
}

namespace {

// The add-in's log folder: <Documents>\Tolvane Files\Log\ (the host's programs log there).
std::wstring AddinLogFolder() {
  wchar_t documents[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents);
  return std::wstring(documents) + L"\\Tolvane Files\\Log\\";
}

// A log file of an earlier start, 20 days old, as big as the folder's limit without a
// LogConfig.xml (100000000 bytes; the file is sparse): the folder is over its limit with it.
std::wstring SeedOldLogFile(int n) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= 20ULL * 24 * 3600 * 10000000;
  FILETIME old = {t.LowPart, t.HighPart};
  SYSTEMTIME st;
  FileTimeToSystemTime(&old, &st);
  wchar_t name[MAX_PATH];
  _snwprintf(name, MAX_PATH, L"seed%lu_%.4d-%.2d-%.2d[%.2d-%.2d-%.2d-%.3d].log", GetCurrentProcessId(), st.wYear,
             st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, n);
  const std::wstring path = AddinLogFolder() + name;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::wstring();
  LARGE_INTEGER size;
  size.QuadPart = 100000001;
  SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  return path;
}

}  // namespace

// Outlook 2010 and later end without disconnecting the add-in (its own exit of the simulated
// Outlook): the log is never closed, so the add-in trims its folder at every start. Two starts,
// each over the folder's limit with a log of an earlier start: each start's trim takes the old
// file, and the add-in was connected and never disconnected.
TEST_F(HostAddinTest, OutlookEndsWithoutDisconnectingAndEachStartTrimsTheLogFolder) {
  SetCurVer(L"Outlook.Application.16");
  TempDir dir(L"host_exit");
  const std::wstring script = dir / L"run.txt", log = dir / L"run.log";
  WriteFileBytes(script, "load\nappointment Weekly 30\nopen\nexit\nunload\n");
  const std::wstring exe = ExeDir() + L"OUTLOOK.EXE";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    const std::wstring old = SeedOldLogFile(start);
    ASSERT_FALSE(old.empty());
    ASSERT_TRUE(FileExists(old));
    const std::vector<std::wstring> before = ListFiles(AddinLogFolder(), L"OUTLOOK_*.log");
    ChildResult r = RunChild(exe, L"\"" + exe + L"\" --script \"" + script + L"\" --log \"" + log + L"\"", 60000);
    ASSERT_TRUE(r.finished);
    std::string text;
    ASSERT_TRUE(ReadFileBytes(log, &text));
    EXPECT_EQ(0u, r.exitCode) << text;
    size_t at = 0;
    for (const char* expected : {"exit Pelorin.Connect still connected", "  event Inspector.Close to 1 sink",
                                 "  event Explorer.Close to 1 sink", "process ends"}) {
      const size_t found = text.find(expected, at);
      EXPECT_NE(std::string::npos, found) << expected << "\n" << text;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(std::string::npos, text.find("unload")) << "nothing runs after the exit\n" << text;
    EXPECT_FALSE(FileExists(old)) << "this start trimmed the folder";
    if (FileExists(old)) DeleteFileW(old.c_str());

    // This start's own log: connected, never disconnected.
    std::vector<std::wstring> added;
    for (const std::wstring& f : ListFiles(AddinLogFolder(), L"OUTLOOK_*.log")) {
      if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
    }
    ASSERT_EQ(1u, added.size());
    std::string addinLog;
    ASSERT_TRUE(ReadFileBytes(AddinLogFolder() + added[0], &addinLog));
    EXPECT_NE(std::string::npos, addinLog.find("OnConnection"));
    EXPECT_EQ(std::string::npos, addinLog.find("OnDisconnection"));
  }
}

namespace {

// Outlook 2003 (its CurVer set first) with one main window, the add-in connected, and a plain appointment open in an
// item window.
void Outlook2003WithAnItemWindow(OutlookModel& model, AddinHost& host, SimObject** explorer, LoadedAddin** addin,
                                 SimObject** inspector = nullptr) {
  *explorer = model.OpenExplorer(false);
  ASSERT_EQ(1, host.LoadStartupAddins());
  *addin = host.Find(kProgId);
  ASSERT_TRUE(*addin && (*addin)->connected);
  SimObject* item = model.NewAppointment(L"Plain appointment", 46000.5, 30);
  model.AddToFolder(office::olFolderCalendar, item);
  SimObject* opened = model.OpenInspector(item);
  if (inspector) *inspector = opened;
}

}  // namespace

// Outlook 2003 disconnects an add-in only once it holds none of Outlook's objects: the add-in
// lets go of them when its last main window closes. The watch moves to the main window that
// stays when the first one closes; at the quit the item window closes, then the last main
// window, then the add-in is disconnected, holds nothing and its DLL unloads.
TEST_F(HostAddinTest, Outlook2003DisconnectsOnceTheAddinLetGoAtItsLastMainWindow) {
  SetCurVer(L"Outlook.Application.11");
  OutlookModel model(L"11.0.0.0");
  AddinHost host(model);
  SimObject* first = nullptr;
  LoadedAddin* a = nullptr;
  ASSERT_NO_FATAL_FAILURE(Outlook2003WithAnItemWindow(model, host, &first, &a));
  SimObject* second = model.OpenExplorer();
  model.CloseExplorer(first);
  EXPECT_TRUE(a->connected);
  model.SelectionChange(second);
  EXPECT_EQ(1, model.context()->LastFireSinks(L"Explorer.SelectionChange")) << "the watch moved to the second window";

  EXPECT_TRUE(host.Shutdown());
  EXPECT_EQ(S_OK, a->disconnectHr);
  EXPECT_FALSE(a->connected);
  EXPECT_EQ(0, model.context()->AdvisedSinks());
  EXPECT_EQ(std::vector<std::wstring>{}, model.context()->HeldObjects());
  EXPECT_TRUE(a->moduleUnloaded);
}

// Outlook 2003 with an item window still open when its last main window closes: the add-in lets
// go once that item window closes too, and Outlook can then disconnect it.
TEST_F(HostAddinTest, Outlook2003DisconnectsOnceTheAddinLetGoAtItsLastItemWindow) {
  SetCurVer(L"Outlook.Application.11");
  OutlookModel model(L"11.0.0.0");
  AddinHost host(model);
  SimObject* explorer = nullptr;
  LoadedAddin* a = nullptr;
  SimObject* inspector = nullptr;
  ASSERT_NO_FATAL_FAILURE(Outlook2003WithAnItemWindow(model, host, &explorer, &a, &inspector));
  model.CloseExplorer(explorer);
  EXPECT_TRUE(a->connected);
  EXPECT_NE(std::vector<std::wstring>{}, model.context()->HeldObjects()) << "an item window is still open";
  ASSERT_TRUE(model.CloseInspector(inspector));
  EXPECT_EQ(std::vector<std::wstring>{}, model.context()->HeldObjects());
  EXPECT_EQ(0, model.context()->AdvisedSinks());

  EXPECT_TRUE(host.Shutdown());
  EXPECT_EQ(S_OK, a->disconnectHr);
  EXPECT_FALSE(a->connected);
  EXPECT_TRUE(a->moduleUnloaded);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new HostEnvironment);
  return RUN_ALL_TESTS();
}
