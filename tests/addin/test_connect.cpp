// The connection's life against a scripted Outlook: the version gate, the sinks advised on
// connection and none left after disconnection, the cross-process events, the COM add-in
// operations and the main-window lookup.
#include <windows.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>

#include "AddinModule.h"
#include "Connect.h"
#include "events/EventWrapper.h"
#include "TestSupport.h"
#include "ZVLangManager.h"
#include "fake_outlook.h"
#include "interop/OfficeInterfaces.h"

using namespace testsupport;

namespace {

// HKEY_CLASSES_ROOT of this process redirected into a private key, so the test decides what
// Outlook version "Outlook.Application\CurVer" names.
class ClassesRootSandbox {
 public:
  ClassesRootSandbox() {
    path_ = L"Software\\BrivonTests\\hkcr_" + std::to_wstring(GetCurrentProcessId());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    RegOverridePredefKey(HKEY_CLASSES_ROOT, key_);
  }
  ~ClassesRootSandbox() {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(key_);
    DeleteRegTree(HKEY_CURRENT_USER, path_);
  }
  void SetCurVer(const wchar_t* curVer) {
    DeleteRegTree(key_, L"Outlook.Application");
    if (curVer) SetRegString(key_, L"Outlook.Application\\CurVer", L"", curVer);
  }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

// The parts of Outlook that OnConnection touches.
struct Outlook {
  fake::Object* app = fake::Object::Create();
  fake::Object* explorers = fake::Object::Create();
  fake::Object* explorer = fake::Object::Create();
  fake::Object* inspectors = fake::Object::Create();
  fake::Object* ns = fake::Object::Create();
  fake::Object* deleted = fake::Object::Create();
  fake::Object* deletedItems = fake::Object::Create();
  fake::Object* calendar = fake::Object::Create();
  fake::Object* calendarItems = fake::Object::Create();
  fake::Object* addInInstance = fake::Object::Create();

  Outlook() {
    app->Answers(office::IID_OlApplication);
    explorers->Source(office::DIID_ExplorersEvents);
    explorer->Source(office::DIID_ExplorerEvents);
    inspectors->Source(office::DIID_InspectorsEvents);
    deletedItems->Source(office::DIID_ItemsEvents);
    calendar->Source(office::DIID_MAPIFolderEvents_12);
    app->Property(L"Explorers", explorers)
        ->Set(L"ActiveExplorer", fake::Returns(fake::Dispatch(explorer)))
        ->Property(L"Inspectors", inspectors)
        ->Set(L"GetNamespace", [this](std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) -> HRESULT {
          if (args.size() != 1 || V_VT(args[0]) != VT_BSTR || wcscmp(V_BSTR(args[0]), L"MAPI") != 0)
            return DISP_E_TYPEMISMATCH;
          *result = fake::Dispatch(ns);
          return S_OK;
        });
    ns->Set(L"GetDefaultFolder", [this](std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) -> HRESULT {
      if (args.size() != 1 || V_VT(args[0]) != VT_I4) return DISP_E_TYPEMISMATCH;
      if (V_I4(args[0]) == office::olFolderDeletedItems) *result = fake::Dispatch(deleted);
      else if (V_I4(args[0]) == office::olFolderCalendar) *result = fake::Dispatch(calendar);
      else return E_INVALIDARG;
      return S_OK;
    });
    deleted->Property(L"Items", deletedItems);
    calendar->Property(L"Items", calendarItems);
  }
  ~Outlook() {
    for (fake::Object* o : {app, explorers, explorer, inspectors, ns, deleted, deletedItems, calendar, calendarItems,
                            addInInstance})
      o->Release();
  }
  // Sinks advised on each source, in the order of the connection's sink map.
  std::vector<size_t> Advised() const {
    return {inspectors->Point(office::DIID_InspectorsEvents)->count(),
            calendar->Point(office::DIID_MAPIFolderEvents_12)->count(),
            explorers->Point(office::DIID_ExplorersEvents)->count(),
            explorer->Point(office::DIID_ExplorerEvents)->count(),
            deletedItems->Point(office::DIID_ItemsEvents)->count()};
  }
};

const std::vector<size_t> kAllAdvised = {1, 1, 1, 1, 1};
const std::vector<size_t> kNoneAdvised = {0, 0, 0, 0, 0};

// "Global\OutlookRunning", which the update service creates.
class RunningEvent {
 public:
  RunningEvent() : h_(CreateEventW(nullptr, TRUE, FALSE, L"Global\\OutlookRunning")) { ResetEvent(h_); }
  ~RunningEvent() { CloseHandle(h_); }
  bool IsSet() const { return WaitForSingleObject(h_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE h_;
};

class Connection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void SetUp() override {
    connect_ = new CConnect();
    connect_->AddRef();
  }
  void TearDown() override {
    if (connect_) connect_->Release();
  }
  HRESULT Connect() {
    SAFEARRAY* custom = nullptr;
    return connect_->OnConnection(outlook_.app, ext_cm_Startup, outlook_.addInInstance, &custom);
  }
  HRESULT Disconnect() {
    SAFEARRAY* custom = nullptr;
    return connect_->OnDisconnection(ext_dm_HostShutdown, &custom);
  }

  ClassesRootSandbox classes_;
  Outlook outlook_;
  CConnect* connect_ = nullptr;
};

TEST_F(Connection, VersionGateAndFlags) {
  const struct {
    const wchar_t* curVer;
    HRESULT hr;
    BOOL oldOutlook, is2007, is2010;
  } cases[] = {
      {nullptr, S_FALSE, TRUE, FALSE, FALSE},                    // unreadable version
      {L"Outlook.Application.10", S_FALSE, TRUE, FALSE, FALSE},  // Outlook 2002
      {L"Outlook.Application.11", S_OK, TRUE, FALSE, FALSE},
      {L"Outlook.Application.12", S_OK, FALSE, TRUE, FALSE},
      {L"Outlook.Application.14", S_OK, FALSE, FALSE, TRUE},
      {L"Outlook.Application.15", S_OK, FALSE, FALSE, FALSE},
      {L"Outlook.Application.16", S_OK, FALSE, FALSE, FALSE},
  };
  RunningEvent running;
  for (const auto& c : cases) {
    const std::string what = c.curVer ? Narrow(c.curVer) : "no CurVer";
    classes_.SetCurVer(c.curVer);
    CConnect* connect = new CConnect();
    connect->AddRef();
    SAFEARRAY* custom = nullptr;
    EXPECT_EQ(c.hr, connect->OnConnection(outlook_.app, ext_cm_Startup, outlook_.addInInstance, &custom)) << what;
    EXPECT_EQ(c.oldOutlook, connect->IsOldOutlook()) << what;
    EXPECT_EQ(c.is2007, connect->Is2007()) << what;
    EXPECT_EQ(c.is2010, connect->Is2010()) << what;
    // Refused or not, the service learns that the add-in runs.
    EXPECT_TRUE(running.IsSet()) << what;
    EXPECT_EQ(c.hr == S_OK ? kAllAdvised : kNoneAdvised, outlook_.Advised()) << what;
    EXPECT_EQ(c.hr == S_OK, connect->HasIPCManager()) << what;
    // The window sinks reach a connection that started, and only that one.
    EXPECT_EQ(c.hr == S_OK ? connect : nullptr, CEventWrapper::GetInstance()->GetConnect()) << what;

    EXPECT_EQ(S_OK, connect->OnDisconnection(ext_dm_HostShutdown, &custom)) << what;
    EXPECT_FALSE(running.IsSet()) << what;
    EXPECT_EQ(kNoneAdvised, outlook_.Advised()) << what;
    EXPECT_FALSE(connect->HasIPCManager()) << what;
    EXPECT_EQ(nullptr, CEventWrapper::GetInstance()->GetConnect()) << what;
    connect->Release();
  }
}

TEST_F(Connection, MissingSourcesLeaveTheirSinksUnadvised) {
  classes_.SetCurVer(L"Outlook.Application.16");
  // Outlook started without a window, and a namespace whose folders cannot be opened.
  outlook_.app->Set(L"ActiveExplorer", fake::Returns(fake::Nothing()));
  outlook_.ns->Set(L"GetDefaultFolder", fake::Throws(E_FAIL, L"The folder cannot be opened."));
  EXPECT_EQ(S_OK, Connect());
  EXPECT_EQ((std::vector<size_t>{1, 0, 1, 0, 0}), outlook_.Advised());
  EXPECT_EQ(2, connect_->AdvisedSinkCount());
  EXPECT_EQ(S_OK, Disconnect());
  EXPECT_EQ(kNoneAdvised, outlook_.Advised());
}

TEST_F(Connection, ASecondConnectionWhileAdvisedFails) {
  classes_.SetCurVer(L"Outlook.Application.16");
  ASSERT_EQ(S_OK, Connect());
  EXPECT_EQ(E_FAIL, Connect());
  EXPECT_EQ(kAllAdvised, outlook_.Advised()) << "no sink advised twice";
  EXPECT_EQ(S_OK, Disconnect());
  EXPECT_EQ(kNoneAdvised, outlook_.Advised());
  // After the disconnection the same object may connect again.
  EXPECT_EQ(S_OK, Connect());
  EXPECT_EQ(kAllAdvised, outlook_.Advised());
  EXPECT_EQ(S_OK, Disconnect());
}

TEST_F(Connection, ReleasingWithoutDisconnectionLeavesNoSinkBehind) {
  classes_.SetCurVer(L"Outlook.Application.14");
  ASSERT_EQ(S_OK, Connect());
  connect_->Release();
  connect_ = nullptr;
  EXPECT_EQ(kNoneAdvised, outlook_.Advised());
  // An event fired now reaches nobody and harms nothing.
  outlook_.inspectors->Point(office::DIID_InspectorsEvents)->Fire(office::DISPID_NewInspector, {fake::Nothing()});
}

TEST_F(Connection, AnApplicationWithoutItsOutlookInterfaceIsStillReachedByName) {
  classes_.SetCurVer(L"Outlook.Application.16");
  fake::Object* plain = fake::Object::Create();  // answers IDispatch only
  plain->Property(L"Explorers", outlook_.explorers)->Property(L"Inspectors", outlook_.inspectors);
  SAFEARRAY* custom = nullptr;
  EXPECT_EQ(S_OK, connect_->OnConnection(plain, ext_cm_Startup, nullptr, &custom));
  // No ActiveExplorer and no GetNamespace: those sinks stay unadvised.
  EXPECT_EQ((std::vector<size_t>{1, 0, 1, 0, 0}), outlook_.Advised());
  EXPECT_EQ(S_OK, Disconnect());
  EXPECT_EQ(E_INVALIDARG, connect_->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
  plain->Release();
}

TEST(ConnectionEvents, RestartSignalReachesALaterConnection) {
  CConnect* first = new CConnect();
  first->AddRef();
  ASSERT_NE(nullptr, first->RestartEvent());
  HANDLE restart = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\OutlookRestart");
  ASSERT_NE(nullptr, restart);
  SetEvent(restart);  // what the updater does after an update
  CloseHandle(restart);
  first->Release();

  CConnect* second = new CConnect();
  second->AddRef();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second->RestartEvent(), 0));
  ResetEvent(second->RestartEvent());
  second->Release();
}

TEST(ConnectionPointer, NamesTheLatestObjectAndClearsOnlyItself) {
  CConnect* a = new CConnect();
  a->AddRef();
  EXPECT_EQ(a, addin::ConnectionPointer());
  CConnect* b = new CConnect();
  b->AddRef();
  EXPECT_EQ(b, addin::ConnectionPointer());
  a->Release();
  EXPECT_EQ(b, addin::ConnectionPointer()) << "the older object must not clear the newer one";
  b->Release();
  EXPECT_EQ(nullptr, addin::ConnectionPointer());
}

// Labels come from the language file, where a translator may write any text: the markup
// Office parses stays well formed and shows each label exactly as written.
TEST(RibbonMarkup, LanguageTextsWithMarkupCharactersStayLabels) {
  RegistrySandbox registry;
  TempDir install(L"ribbon_lang");
  for (const wchar_t* key : {L"Software\\Wow6432Node\\Tolvane\\OutlookAddins", L"SOFTWARE\\Tolvane\\OutlookAddins"})
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, key, L"InstallPath", install.path()));
  const std::wstring caption = L"Q&A <Team> \"Cloud\" it's";
  const std::wstring schedule = L"Plan & go";
  const std::wstring file = L"[Pelorin.UIText]\r\nButtonCaption=" + caption + L"\r\nScheduleMeeting=" + schedule +
                            L"\r\nAbout=<About>\r\n";
  for (const wchar_t* name : {L"lang1033.ini", L"lang2052.ini"}) ASSERT_TRUE(WriteFileUtf16(install / name, file));

  CConnect* connect = new CConnect();
  connect->AddRef();
  ASSERT_TRUE(ZVLangManager::GetInstance()->Init(1));
  BSTR xml = nullptr;
  ASSERT_EQ(S_OK, connect->GetCustomUI(nullptr, &xml));
  const std::wstring markup(xml, SysStringLen(xml));
  SysFreeString(xml);
  connect->Release();

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(markup.data(), markup.size() * sizeof(wchar_t), pugi::parse_default,
                              pugi::encoding_wchar))
      << Narrow(markup);
  const struct {
    const char* id;
    std::wstring label;
  } expected[] = {
      {"TolvaneConfMail", caption},      {"TolvaneConfCalendar", caption},      {"TolvaneConfappointment", caption},
      {"AddTolvaneConfMail2", schedule}, {"AddTolvaneConfappointment", schedule}, {"rbAboutMail", L"<About>"},
  };
  for (const auto& e : expected) {
    pugi::xml_node node = doc.find_node([&](pugi::xml_node n) { return std::string(n.attribute("id").value()) == e.id; });
    ASSERT_TRUE(node) << e.id;
    EXPECT_EQ(Narrow(e.label), node.attribute("label").value()) << e.id;
  }
}

// COMAddIns with three add-ins: (description, ProgId, connected).
class ComAddIns : public Connection {
 protected:
  void SetUp() override {
    Connection::SetUp();
    classes_.SetCurVer(L"Outlook.Application.16");
    const struct {
      const wchar_t* description;
      const wchar_t* progId;
      bool connected;
    } addIns[] = {{L"Velmar Brivon", L"Pelorin.Connect", true},
                  {L"Other Add-in", L"Other.Connect", true},
                  {L"Sleeping", L"Sleeping.Connect", false}};
    for (const auto& a : addIns) {
      fake::Object* o = fake::Object::Create();
      o->Property(L"Description", fake::Str(a.description))
          ->Property(L"ProgId", fake::Str(a.progId))
          ->Property(L"Guid", fake::Str(L"{00000000-0000-0000-0000-000000000001}"))
          ->Property(L"Connect", fake::Bool(a.connected));
      items_.push_back(o);
    }
    collection_ = fake::Object::Create();
    collection_->Property(L"Count", fake::Long(static_cast<long>(items_.size())))
        ->Set(L"Item", [this](std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) -> HRESULT {
          if (args.size() != 1 || V_VT(args[0]) != VT_I4 || V_I4(args[0]) < 1 ||
              V_I4(args[0]) > static_cast<long>(items_.size()))
            return DISP_E_BADINDEX;
          *result = fake::Dispatch(items_[V_I4(args[0]) - 1]);
          return S_OK;
        });
    outlook_.app->Property(L"COMAddIns", collection_);
  }
  void TearDown() override {
    Connection::TearDown();
    for (auto* o : items_) o->Release();
    collection_->Release();
  }
  std::vector<bool> States() {
    std::vector<bool> s;
    for (auto* o : items_) s.push_back(V_BOOL(o->Value(L"Connect")) != VARIANT_FALSE);
    return s;
  }
  std::vector<fake::Object*> items_;
  fake::Object* collection_ = nullptr;
};

TEST_F(ComAddIns, NeedTheApplication) {
  EXPECT_FALSE(connect_->DisableAddin(L"Velmar Brivon"));
  EXPECT_FALSE(connect_->EnableAddin(L"Velmar Brivon"));
  EXPECT_FALSE(connect_->DisconnectAllAddins());
  EXPECT_FALSE(connect_->RestoreAddinStates());
  EXPECT_FALSE(connect_->LogComAddins());
}

TEST_F(ComAddIns, DisableAndEnableByDescription) {
  ASSERT_EQ(S_OK, Connect());
  EXPECT_TRUE(connect_->DisableAddin(L"other add-in"));  // ignoring case
  EXPECT_EQ((std::vector<bool>{true, false, false}), States());
  EXPECT_FALSE(connect_->EnableAddin(L"other add-in"));  // exact comparison
  EXPECT_TRUE(connect_->EnableAddin(L"Other Add-in"));
  EXPECT_EQ((std::vector<bool>{true, true, false}), States());
  EXPECT_FALSE(connect_->DisableAddin(L"Nobody"));
  EXPECT_TRUE(connect_->LogComAddins());
  EXPECT_EQ(S_OK, Disconnect());
}

TEST_F(ComAddIns, DisconnectAllThenRestoreGivesBackEachState) {
  ASSERT_EQ(S_OK, Connect());
  EXPECT_TRUE(connect_->DisconnectAllAddins());
  EXPECT_EQ((std::vector<bool>{false, false, false}), States());
  EXPECT_TRUE(connect_->RestoreAddinStates());
  EXPECT_EQ((std::vector<bool>{true, true, false}), States());
  EXPECT_EQ(S_OK, Disconnect());
}

TEST(MainWindow, FindsTheFirstOutlookTitledWindowOfItsClass) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"rctrl_renwnd32";
  ASSERT_TRUE(RegisterClassW(&wc));
  EXPECT_EQ(nullptr, CConnect::FindOutlookMainWindow());
  const struct {
    const wchar_t* title;
    bool main;
  } windows[] = {{L"Reminders", false}, {L"Inbox - user@example.com - Outlook", true}};
  std::vector<HWND> created;
  for (const auto& w : windows) {
    HWND h = CreateWindowExW(0, wc.lpszClassName, w.title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(nullptr, h);
    created.push_back(h);
  }
  // The window of the class that is met first is not Outlook's: it must be skipped.
  ASSERT_TRUE(SetWindowPos(created[0], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  ASSERT_EQ(created[0], FindWindowExW(nullptr, nullptr, wc.lpszClassName, nullptr));
  EXPECT_EQ(created[1], CConnect::FindOutlookMainWindow());
  SetWindowTextW(created[1], L"Calendar - Microsoft Outlook");
  EXPECT_EQ(created[1], CConnect::FindOutlookMainWindow());

  // Bringing it to the front restores a minimised main window and shows it.
  ShowWindow(created[1], SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(created[1]));
  CConnect::BringOutlookToFront();
  EXPECT_FALSE(IsIconic(created[1]));
  EXPECT_TRUE(IsWindowVisible(created[1]));

  SetWindowTextW(created[1], L"Calendar");
  EXPECT_EQ(nullptr, CConnect::FindOutlookMainWindow());
  CConnect::BringOutlookToFront();  // no main window: nothing happens
  for (HWND h : created) DestroyWindow(h);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
