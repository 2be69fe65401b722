// The add-in's message manager against the stand-in meeting client in its own process, started
// the way the add-in starts the real one ("<registered path>" outlook) from a folder of its own.
// The registration lives in this process's registry sandbox; the pipe name is the product's,
// so these tests run one at a time (lock meetingclient-registration).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>

#include "IPCMsgManager.h"
#include "MsgCodec.h"
#include "MsgCodecText.h"
#include "ProtoPeer.h"
#include "TestSupport.h"

using namespace outlookIPC;
using prototest::FakeOwner;

namespace {

const wchar_t kRegistration[] = L"Software\\Classes\\Dunvar";

std::wstring BuiltClient(const std::wstring& arch = L"") {
  std::wstring bin = testsupport::ExeDir();
  if (arch.empty()) return bin + L"meetingclient\\DunvarMeeting.exe";
  // build/<tree>/<arch>/bin/ -> build/<tree>/<other arch>/bin/
  return bin + L"..\\..\\" + arch + L"\\bin\\meetingclient\\DunvarMeeting.exe";
}

// One copy of the stand-in client in a folder of its own, with its config\ folder, a script and
// a log beside it.
class ClientInstall {
 public:
  explicit ClientInstall(const wchar_t* tag, const std::wstring& built = BuiltClient()) : dir_(tag) {
    exe_ = dir_ / L"DunvarMeeting.exe";
    ok_ = CopyFileW(built.c_str(), exe_.c_str(), FALSE) != FALSE;
    CreateDirectoryW((dir_ / L"config").c_str(), nullptr);
    testsupport::WriteFileBytes(dir_ / L"config\\DunvarClient.config",
                                "<configuration><app><version>6.2.27120612</version></app></configuration>");
  }
  ~ClientInstall() {
    Quit();
    for (HANDLE h : processes_) CloseHandle(h);
  }
  bool ok() const { return ok_; }
  const std::wstring& exe() const { return exe_; }
  std::wstring log() const { return dir_ / L"DunvarMeeting.log"; }
  void Register() { testsupport::SetRegString(HKEY_CURRENT_USER, kRegistration, L"URL Protocol", exe_); }
  void Script(const std::string& text) { testsupport::WriteFileBytes(dir_ / L"DunvarMeeting.script", text); }

  // Starts the program as the add-in does; returns its process handle (owned here).
  HANDLE Start(const std::wstring& args = L"outlook") {
    std::wstring cmd = L"\"" + exe_ + L"\" " + args;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe_.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir_.path().c_str(), &si, &pi)) {
      return nullptr;
    }
    CloseHandle(pi.hThread);
    processes_.push_back(pi.hProcess);
    return pi.hProcess;
  }
  // Tells the running instance to end and waits for every process started here.
  void Quit() {
    if (processes_.empty()) return;
    testsupport::RunChild(exe_, L"\"" + exe_ + L"\" --quit", 10000);
    for (HANDLE h : processes_) {
      if (WaitForSingleObject(h, 10000) != WAIT_OBJECT_0) TerminateProcess(h, 1);
    }
  }
  std::string Log() const {
    std::string text;
    testsupport::ReadFileBytes(log(), &text);
    return text;
  }
  // Waits until the log holds text (the client writes each line as it happens).
  bool WaitLog(const std::string& text, DWORD timeoutMs = 15000) const {
    ULONGLONG until = GetTickCount64() + timeoutMs;
    while (Log().find(text) == std::string::npos) {
      if (GetTickCount64() >= until) return false;
      Sleep(20);  // another process writes the file; there is no event to wait on
    }
    return true;
  }

 private:
  testsupport::TempDir dir_;
  std::wstring exe_;
  bool ok_ = false;
  std::vector<HANDLE> processes_;
};

scoped_ref_ptr<IPC::Message> Schedule(const std::wstring& subject) {
  MeetingRequest q;
  q.type = k_OutLookAppointMeeting;
  q.fields.start = "1798790400";
  q.fields.duration = "45";
  q.fields.occurrence = "false";
  q.fields.recurrenceEnd = "0";
  q.fields.timeZone = L"UTC+8";
  q.fields.subject = subject;
  q.fields.recipients = L"a@example.com;";
  q.fields.noEndDate = "false";
  return BuildRequest(q);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class MeetingClientTest : public ::testing::Test {
 protected:
  testsupport::RegistrySandbox sandbox_;
};

}  // namespace

TEST_F(MeetingClientTest, ScheduleConversationWithTheRegisteredClient) {
  ClientInstall client(L"mc_conv");
  ASSERT_TRUE(client.ok());
  client.Register();
  client.Script(
      "[reply]\n"
      "before=11,10\n"
      "code=0\n"
      "subject=Planned \xe4\xbc\x9a\xe8\xae\xae\n"  // "Planned 会议" in UTF-8
      "language=3\n"
      "start=2027-01-04 09:00:00\n");
  FakeOwner owner;
  IPCMsgManager manager(&owner);
  manager.SendIPCMessage(Schedule(L"Design \u4f1a"));  // waits until the client is there
  HANDLE first = client.Start();
  ASSERT_TRUE(first);
  ASSERT_TRUE(client.WaitLog("start pid="));  // it holds its single-instance mutex now
  // A second start while the first runs leaves the first serving the pipe.
  HANDLE second = client.Start();
  ASSERT_TRUE(second);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 10000));

  std::vector<std::string> expected = {"hide", "openoutlook", "hide", "appoint 6"};
  ASSERT_EQ(expected, owner.WaitFor(4));
  MeetingResult r = owner.Results().at(0);
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(L"Planned \u4f1a\u8bae", r.subject);
  EXPECT_EQ(3, r.language);
  EXPECT_EQ("2027-01-04 09:00:00", r.start);
  EXPECT_FALSE(r.invitationTemplate.empty());

  const std::string log = client.Log();
  EXPECT_EQ(1u, Count(log, "start pid="));
  EXPECT_EQ(1u, Count(log, "recv type=5 "));
  size_t ready = log.find("recv type=5 ");
  size_t request = log.find("recv type=0 ");
  ASSERT_NE(std::string::npos, request);
  EXPECT_LT(ready, request);
  EXPECT_NE(std::string::npos, log.find("subject=\"Design \xe4\xbc\x9a\"")) << log;
  EXPECT_NE(std::string::npos, log.find("duration=\"45\"")) << log;
}

// The start text of a local wall-clock time, encoded as the add-in's requests carry it: the
// UTC+8 wall clock read back by mktime as a local time, as a 32-bit count.
std::string StartText(const SYSTEMTIME& local) {
  FILETIME lft, uft;
  SystemTimeToFileTime(&local, &lft);
  LocalFileTimeToFileTime(&lft, &uft);
  ULARGE_INTEGER t = {{uft.dwLowDateTime, uft.dwHighDateTime}};
  t.QuadPart += 8ULL * 3600 * 10000000;
  FILETIME shifted = {t.LowPart, t.HighPart};
  SYSTEMTIME u8;
  FileTimeToSystemTime(&shifted, &u8);
  struct tm f = {};
  f.tm_year = u8.wYear - 1900;
  f.tm_mon = u8.wMonth - 1;
  f.tm_mday = u8.wDay;
  f.tm_hour = u8.wHour;
  f.tm_min = u8.wMinute;
  f.tm_isdst = -1;
  return std::to_string(static_cast<int32_t>(_mktime64(&f)));
}

// A result without times of its own carries the times the request asked for, whatever the day:
// the start, and the start plus the duration.
TEST_F(MeetingClientTest, AResultWithoutTimesCarriesTheRequestedOnes) {
  ClientInstall client(L"mc_times");
  ASSERT_TRUE(client.ok());
  client.Register();
  client.Script("[reply]\ncode=0\n");
  FakeOwner owner;
  IPCMsgManager manager(&owner);
  // Tomorrow at 09:00 local time; a day after 2038's wrap of the 32-bit count.
  SYSTEMTIME tomorrow;
  GetLocalTime(&tomorrow);
  FILETIME ft;
  tomorrow.wHour = 9;
  tomorrow.wMinute = tomorrow.wSecond = tomorrow.wMilliseconds = 0;
  SystemTimeToFileTime(&tomorrow, &ft);
  ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
  t.QuadPart += 864000000000ULL;
  ft = {t.LowPart, t.HighPart};
  FileTimeToSystemTime(&ft, &tomorrow);
  const SYSTEMTIME after2038 = {2038, 3, 0, 1, 9, 30, 0, 0};
  char expectedTomorrow[2][24];
  snprintf(expectedTomorrow[0], 24, "%04u-%02u-%02u 09:00:00", tomorrow.wYear, tomorrow.wMonth, tomorrow.wDay);
  snprintf(expectedTomorrow[1], 24, "%04u-%02u-%02u 09:45:00", tomorrow.wYear, tomorrow.wMonth, tomorrow.wDay);
  const struct Row {
    uint32_t type;
    std::string start, duration, expectedStart, expectedEnd;
  } rows[] = {
      {k_OutLookAppointMeeting, StartText(tomorrow), "45", expectedTomorrow[0], expectedTomorrow[1]},
      {k_OutLookSaveMeeting, StartText(after2038), "90", "2038-03-01 09:30:00", "2038-03-01 11:00:00"},
      {k_OutLookUpdateMeeting, "", "30", "", ""},  // no start: the item keeps its times
  };
  ASSERT_TRUE(client.Start());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    MeetingRequest q;
    q.type = row.type;
    q.conferenceId = "123456789";
    q.fields.start = row.start;
    q.fields.duration = row.duration;
    q.fields.occurrence = q.fields.noEndDate = "false";
    q.fields.recurrenceEnd = "0";
    q.fields.subject = L"Times";
    manager.SendIPCMessage(BuildRequest(q));
    ASSERT_EQ(i + 1, owner.WaitFor(i + 1).size()) << "row " << i;
    const MeetingResult r = owner.Results().at(i);
    EXPECT_EQ(row.expectedStart, r.start) << "row " << i;
    EXPECT_EQ(row.expectedEnd, r.end) << "row " << i;
  }
}

TEST_F(MeetingClientTest, ClientThatCreatedThePipeFirstIsServed) {
  ClientInstall client(L"mc_first");
  ASSERT_TRUE(client.ok());
  client.Register();
  ASSERT_TRUE(client.Start());
  // The client holds the pipe as its server before the add-in exists.
  ASSERT_TRUE(client.WaitLog("start pid="));
  ULONGLONG until = GetTickCount64() + 15000;
  while (!WaitNamedPipeW(L"\\\\.\\pipe\\ipc.outlook_toVELMARNewMeeting", 1000)) {
    ASSERT_LT(GetTickCount64(), until) << "the client created no pipe";
    Sleep(10);  // not created yet: WaitNamedPipe fails at once until it exists
  }
  FakeOwner owner;
  IPCMsgManager manager(&owner);
  manager.SendIPCMessage(Schedule(L"first"));
  ASSERT_EQ(std::vector<std::string>{"appoint 6"}, owner.WaitFor(1));
  EXPECT_NE(std::string::npos, client.Log().find("connected role=server"));
}

TEST_F(MeetingClientTest, EitherSideCanBeKilledAndTheyReconnect) {
  ClientInstall client(L"mc_kill");
  ASSERT_TRUE(client.ok());
  client.Register();
  client.Script("[reply]\ndelay=60000\n");
  FakeOwner owner;
  auto manager = std::make_unique<IPCMsgManager>(&owner);
  HANDLE process = client.Start();
  ASSERT_TRUE(process);
  manager->SendIPCMessage(Schedule(L"one"));
  ASSERT_TRUE(client.WaitLog("recv type=0 "));
  // The client dies in the middle of the request: the wait hears of it.
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 10000);
  ASSERT_EQ(std::vector<std::string>{"error"}, owner.WaitFor(1));

  // A new client is served; the request that was in flight is not sent again.
  client.Script("[reply]\ncode=0\n");
  client.Start();
  manager->SendIPCMessage(Schedule(L"two"));
  ASSERT_EQ((std::vector<std::string>{"error", "appoint 6"}), owner.WaitFor(2)) << client.Log();
  EXPECT_EQ(L"two", owner.Results().at(0).subject);
  EXPECT_EQ(1u, Count(client.Log(), "subject=\"one\""));

  // The add-in side goes away (Outlook closed); the client keeps trying and a new add-in
  // reaches it.
  manager.reset();
  ASSERT_TRUE(client.WaitLog("dropped"));
  FakeOwner owner2;
  IPCMsgManager again(&owner2);
  again.SendIPCMessage(Schedule(L"three"));
  ASSERT_EQ(std::vector<std::string>{"appoint 6"}, owner2.WaitFor(1));
  EXPECT_EQ(L"three", owner2.Results().at(0).subject);
}

TEST_F(MeetingClientTest, ImpostorIsRefusedAndTheRegisteredClientIsServed) {
  ClientInstall real(L"mc_real");
  ClientInstall impostor(L"mc_fake");  // the same program, but not the registered file
  ASSERT_TRUE(real.ok() && impostor.ok());
  real.Register();
  FakeOwner owner;
  IPCMsgManager manager(&owner);
  manager.SendIPCMessage(Schedule(L"private"));
  ASSERT_TRUE(impostor.Start());
  ASSERT_TRUE(impostor.WaitLog("dropped"));
  impostor.Quit();
  const std::string seen = impostor.Log();
  EXPECT_EQ(std::string::npos, seen.find("recv type=5")) << seen;
  EXPECT_EQ(std::string::npos, seen.find("private")) << seen;
  EXPECT_TRUE(owner.Calls().empty());
  EXPECT_EQ(1u, manager.PendingCount());

  ASSERT_TRUE(real.Start());
  ASSERT_EQ(std::vector<std::string>{"appoint 6"}, owner.WaitFor(1));
  EXPECT_NE(std::string::npos, real.Log().find("subject=\"private\""));
}

TEST_F(MeetingClientTest, CancelWithdrawsTheClientsAnswer) {
  ClientInstall client(L"mc_cancel");
  ASSERT_TRUE(client.ok());
  client.Register();
  client.Script("[reply.1]\ndelay=3000\n[reply]\ncode=0\n");
  FakeOwner owner;
  IPCMsgManager manager(&owner);
  ASSERT_TRUE(client.Start());
  manager.SendIPCMessage(Schedule(L"abandoned"));
  ASSERT_TRUE(client.WaitLog("subject=\"abandoned\""));
  manager.SendIPCMessage(NewProtocolMessage(k_OutLookCancleLoadingDialog));
  ASSERT_TRUE(client.WaitLog("withdrawn request=1"));
  manager.SendIPCMessage(Schedule(L"kept"));
  ASSERT_EQ(std::vector<std::string>{"appoint 6"}, owner.WaitFor(1));
  EXPECT_EQ(L"kept", owner.Results().at(0).subject);
  // Nothing more comes for the withdrawn request, even after its delay has passed.
  EXPECT_EQ(1u, owner.WaitFor(2, 3500).size());
}

TEST_F(MeetingClientTest, MisbehavingClient) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> calls;  // what the owner hears for one schedule request
    int templateUnits;               // -1: not checked
    bool cancelAtOnce = false;       // the add-in's wait ends (type 4) right after the request
  };
  const Case cases[] = {
      {"split writes", "[reply]\nsplit=5\n", {"appoint 6"}, -1},
      {"duplicate result", "[reply]\nrepeat=2\n", {"appoint 6", "appoint 6"}, -1},
      {"unknown types first", "[reply]\nbefore=12,200,4,5\n", {"appoint 6"}, -1},
      {"truncated payload", "[reply]\ntruncate=6\n", {"appoint 6 undecodable"}, -1},
      {"result sent as type 0", "[reply]\ntype=0\n", {"appoint 0"}, -1},
      {"very large template", "[reply]\ntemplateSize=100000\n", {"appoint 6"}, 100000},
      {"failure with text", "[reply]\ncode=-7\nerror=quota\n", {"appoint 6"}, -1},
      {"drop mid-request", "[reply.1]\ndrop=before\n[reply]\ncode=0\n", {"error"}, -1},
      {"late result after the cancel", "[reply]\ndelay=300\nignoreCancel=1\n", {"appoint 6"}, -1, true},
      {"cancel honoured", "[reply.1]\ndelay=300\n[reply]\ncode=0\n", {}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientInstall client(L"mc_misbehave");
    ASSERT_TRUE(client.ok());
    client.Register();
    client.Script(c.script);
    FakeOwner owner;
    IPCMsgManager manager(&owner);
    ASSERT_TRUE(client.Start());
    manager.SendIPCMessage(Schedule(L"m"));
    if (c.cancelAtOnce) manager.SendIPCMessage(NewProtocolMessage(k_OutLookCancleLoadingDialog));
    EXPECT_EQ(c.calls, owner.WaitFor(c.calls.size() + (c.calls.empty() ? 1 : 0), c.calls.empty() ? 1000 : 10000));
    if (c.templateUnits >= 0) {
      ASSERT_FALSE(owner.Results().empty());
      EXPECT_EQ(static_cast<size_t>(c.templateUnits), owner.Results()[0].invitationTemplate.size());
    }
    if (std::string(c.name) == "failure with text") {
      EXPECT_EQ(L"quota", owner.Results().at(0).errorText);
    }
    std::vector<std::string> expected = c.calls;
    if (std::string(c.name) == "drop mid-request") {
      // The client comes back and the next request is answered.
      manager.SendIPCMessage(Schedule(L"after"));
      expected = {"error", "appoint 6"};
      EXPECT_EQ(expected, owner.WaitFor(2));
    }
    // Nothing further arrives for the one request: the client has read a later message, and
    // whatever it sent before that has had time to reach the owner.
    manager.SendIPCMessage(NewProtocolMessage(k_OutLookCancleLoadingDialog));
    ASSERT_TRUE(client.WaitLog("recv type=4 "));
    EXPECT_EQ(expected, owner.WaitFor(expected.size() + 1, 500)) << "the owner heard more than the case's answer";
  }
}

TEST_F(MeetingClientTest, OtherArchitecturesClientTalksToThisOne) {
  const std::wstring other = BuiltClient(testsupport::Is64BitProcess() ? L"x86" : L"x64");
  if (!testsupport::FileExists(other)) {
    GTEST_SKIP() << "the other architecture's client is not built: " << testsupport::Narrow(other);
  }
  ClientInstall client(L"mc_arch", other);
  ASSERT_TRUE(client.ok());
  client.Register();
  client.Script("[reply]\ncode=0\nconf=77\n");
  FakeOwner owner;
  IPCMsgManager manager(&owner);
  ASSERT_TRUE(client.Start());
  MeetingRequest update;
  update.type = k_OutLookUpdateMeeting;
  update.conferenceId = "77";
  update.meetingInfo = L"info \u4f1a";
  update.fields.subject = L"cross \u4f1a";
  manager.SendIPCMessage(BuildRequest(update));
  ASSERT_EQ(std::vector<std::string>{"update 7"}, owner.WaitFor(1));
  EXPECT_EQ("77", owner.Results().at(0).conferenceId);
  EXPECT_NE(std::string::npos, client.Log().find("subject=\"cross \xe4\xbc\x9a\"")) << client.Log();
}
