// The pipe channel: stream cutting (reader level), and a real channel against a raw peer on a
// plain pipe handle: hellos, order, roles, failures, the peer check and the pipe's DACL.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <windows.h>

#include <memory>
#include <thread>

#include "AllocationHooks.h"
#include "IPCChannel.h"
#include "IPCFraming.h"
#include "IPCPeerCheck.h"
#include "IpcTestPeer.h"
#include "TestSupport.h"

namespace {

using namespace ipctest;
using IPC::Channel;
using IPC::Thread;

// The reading half alone, fed by hand.
class FedReader : public IPC::internal::ChannelReader {
 public:
  explicit FedReader(IPC::Listener* l) : ChannelReader(l) {}
  int hellos = 0;
  bool refuse_hello = false;
  bool large_allowed = true;

 protected:
  ReadState ReadData(char*, int, int*) override { return READ_PENDING; }
  bool AllowsLargeMessages() const override { return large_allowed; }
  bool OnHelloMessage(const IPC::Message& m) override {
    int32_t pid;
    if (refuse_hello || !IPC::ParseHelloMessage(m, &pid)) return false;
    ++hellos;
    return true;
  }
};

std::vector<uint32_t> MessageTypes(Recorder& r) {
  std::vector<uint32_t> types;
  for (const Heard& h : r.Snapshot())
    if (h.kind == Heard::kMessage) types.push_back(h.type);
  return types;
}

TEST(IpcChannelReader, EverySplitOfTheStreamDispatchesEachMessageOnce) {
  const std::string stream = Hello(42) + Wire(0, 6, Le32(0) + "abc") + Wire(0, 0xFFFF, "") + Wire(0, 11, "") +
                             Wire(0, 7, std::string(300, 'p'));
  for (size_t cut1 = 0; cut1 <= stream.size(); cut1 += 7) {
    for (size_t cut2 = cut1; cut2 <= stream.size(); cut2 += 53) {
      Recorder r;
      FedReader reader(&r);
      ASSERT_TRUE(reader.DispatchReceivedBytes(stream.data(), cut1));
      ASSERT_TRUE(reader.DispatchReceivedBytes(stream.data() + cut1, cut2 - cut1));
      ASSERT_TRUE(reader.DispatchReceivedBytes(stream.data() + cut2, stream.size() - cut2));
      EXPECT_EQ(reader.hellos, 1) << cut1 << "/" << cut2;
      // Type 0xFFFF with routing 0 is an ordinary message.
      EXPECT_EQ(MessageTypes(r), (std::vector<uint32_t>{6, 0xFFFF, 11, 7})) << cut1 << "/" << cut2;
      EXPECT_EQ(reader.overflow_size(), 0u);
    }
  }
}

TEST(IpcChannelReader, PartialTailWaitsInTheOverflow) {
  const std::string three = Wire(0, 1, "a") + Wire(0, 2, "bb") + Wire(0, 3, "");
  const std::string fourth = Wire(0, 4, "dddd");
  Recorder r;
  FedReader reader(&r);
  const std::string first = three + fourth.substr(0, 10);
  ASSERT_TRUE(reader.DispatchReceivedBytes(first.data(), first.size()));
  EXPECT_EQ(MessageTypes(r), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(reader.overflow_size(), 10u);
  ASSERT_TRUE(reader.DispatchReceivedBytes(fourth.data() + 10, fourth.size() - 10));
  EXPECT_EQ(MessageTypes(r), (std::vector<uint32_t>{1, 2, 3, 4}));
  ASSERT_EQ(r.Snapshot()[3].payload, "dddd");
}

TEST(IpcChannelReader, BadHelloStopsDispatchingAtOnce) {
  struct Case {
    const char* name;
    std::string hello;
    bool refuse;
  };
  const Case cases[] = {{"2-byte hello payload", Wire(-2, 0xFFFF, "ab"), false},
                        {"hello refused", Hello(7), true}};
  for (const Case& c : cases) {
    Recorder r;
    FedReader reader(&r);
    reader.refuse_hello = c.refuse;
    const std::string bytes = c.hello + Wire(0, 6, "");
    EXPECT_FALSE(reader.DispatchReceivedBytes(bytes.data(), bytes.size())) << c.name;
    EXPECT_TRUE(MessageTypes(r).empty()) << c.name << ": nothing after the hello is dispatched";
  }
}

TEST(IpcChannelReader, OverflowIsCappedAt128MB) {
  const size_t cap = IPC::internal::ChannelReader::k_MaxBufferedBytes;
  // A header announcing more than the cap, so nothing is ever complete.
  std::string big = Le32(0) + Le32(6) + Le32(0) + Le32(0x7FFFFFF0);
  big.resize(cap - 100, 'x');
  const std::string more(4096, 'y');
  {
    Recorder r;
    FedReader reader(&r);
    ASSERT_TRUE(reader.DispatchReceivedBytes(big.data(), big.size()));
    EXPECT_EQ(reader.overflow_size(), cap - 100);
    EXPECT_FALSE(reader.DispatchReceivedBytes(more.data(), more.size()));
    EXPECT_EQ(reader.overflow_size(), 0u) << "the overflow is cleared";
  }
  {
    Recorder r;
    FedReader reader(&r);
    ASSERT_TRUE(reader.DispatchReceivedBytes(big.data(), big.size()));
    EXPECT_TRUE(reader.DispatchReceivedBytes(more.data(), 100)) << "exactly the cap is allowed";
    EXPECT_EQ(reader.overflow_size(), cap);
  }
}

// Before the peer is verified nothing is kept but one read buffer's worth of a partial message:
// a first message that is, or announces itself as, longer is a failure at once.
TEST(IpcChannelReader, UnverifiedPeerGetsNoMoreThanOneReadBuffer) {
  const size_t buffer = IPC::internal::ChannelReader::k_ReadBufferSize;
  auto header = [](uint32_t payload) { return Le32(0) + Le32(6) + Le32(0) + Le32(payload); };
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool ok;
  };
  const Case cases[] = {
      {"announces one buffer", {header(buffer - 16) + "abc"}, true},
      {"announces one byte more", {header(buffer - 15) + "abc"}, false},
      {"announces 100 MB", {header(100000000)}, false},
      {"announcement completed by a later read", {header(buffer - 15).substr(0, 10), header(buffer - 15).substr(10)}, false},
      {"whole small messages", {Wire(0, 6, std::string(4000, 'm')) + Wire(0, 7, "")}, true},
  };
  for (const Case& c : cases) {
    for (bool verified : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (verified ? " / verified" : " / unverified"));
      Recorder r;
      FedReader reader(&r);
      reader.large_allowed = verified;
      bool ok = true;
      for (const std::string& read : c.reads) ok = ok && reader.DispatchReceivedBytes(read.data(), read.size());
      EXPECT_EQ(ok, c.ok || verified);
      if (!ok) {
        EXPECT_EQ(reader.overflow_size(), 0u) << "nothing is kept of a refused message";
      }
    }
  }
}

TEST(IpcChannelReader, OverflowThatCannotGrowFailsAndIsCleared) {
  Recorder r;
  FedReader reader(&r);
  const std::string head = Le32(0) + Le32(6) + Le32(0) + Le32(200000) + std::string(4000, 'a');
  ASSERT_TRUE(reader.DispatchReceivedBytes(head.data(), head.size()));
  const std::string more(4096, 'b');
  {
    testalloc::FailAllocations fail(6000);  // the grown tail needs a block of about 8000 bytes
    EXPECT_FALSE(reader.DispatchReceivedBytes(more.data(), more.size()));
  }
  EXPECT_EQ(reader.overflow_size(), 0u);
  // Whole messages go on afterwards.
  const std::string next = Wire(0, 9, "after");
  EXPECT_TRUE(reader.DispatchReceivedBytes(next.data(), next.size()));
  EXPECT_EQ(MessageTypes(r), (std::vector<uint32_t>{9}));
}

// A channel living on its own I/O thread, created and destroyed there.
class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = Channel::GenerateUniqueRandomChannelID();
    thread_.Start();
  }
  void TearDown() override {
    DestroyChannel();
    thread_.Stop();
  }
  bool MakeChannel(IPC::PeerCheck check = {}, bool* connected = nullptr) {
    bool ok = false;
    EXPECT_TRUE(RunOn(thread_, [&] {
      channel_ = std::make_unique<Channel>(id_, &recorder_, &thread_, std::move(check));
      ok = channel_->Connect();
    }));
    if (connected) *connected = ok;
    return channel_ != nullptr;
  }
  void DestroyChannel() {
    RunOn(thread_, [&] { channel_.reset(); });
  }
  bool SendOnThread(uint32_t type, const std::string& payload) {
    bool ok = false;
    RunOn(thread_, [&] {
      scoped_ref_ptr<IPC::Message> m(new IPC::Message(0, type, 0));
      m->WriteBytes(payload.data(), payload.size());
      ok = channel_ && channel_->Send(m.get());
    });
    return ok;
  }

  std::string id_;
  Thread thread_;
  Recorder recorder_;
  std::unique_ptr<Channel> channel_;
};

TEST_F(ChannelFixture, ServerExchangesHellosAndKeepsOrder) {
  bool connected = false;
  ASSERT_TRUE(MakeChannel({}, &connected));
  ASSERT_TRUE(connected);
  EXPECT_TRUE(channel_->is_server());
  // Queued before any client exists: written after the hello, in order.
  ASSERT_TRUE(SendOnThread(0, "first"));
  ASSERT_TRUE(SendOnThread(3, "second"));

  RawPeer peer;
  ASSERT_TRUE(peer.Open(id_));
  std::string hello, m1, m2;
  ASSERT_TRUE(peer.ReadMessage(&hello));
  EXPECT_EQ(WithoutFlags(hello), WithoutFlags(Hello(GetCurrentProcessId())));
  EXPECT_EQ(hello[8], 2) << "hello priority";
  ASSERT_TRUE(peer.ReadMessage(&m1));
  ASSERT_TRUE(peer.ReadMessage(&m2));
  EXPECT_EQ(TypeOf(m1), 0u);
  EXPECT_EQ(m1.substr(16), "first");
  EXPECT_EQ(TypeOf(m2), 3u);

  // Our hello in two writes, then several messages in one write.
  const std::string mine = Hello(GetCurrentProcessId());
  ASSERT_TRUE(peer.Write(mine.substr(0, 10)));
  ASSERT_TRUE(peer.Write(mine.substr(10) + Wire(0, 6, "x") + Wire(0, 9, "yy") + Wire(0, 11, "")));
  ASSERT_TRUE(recorder_.WaitCount(4));
  auto heard = recorder_.Snapshot();
  EXPECT_EQ(heard[0].kind, Heard::kConnected);
  EXPECT_EQ(heard[0].pid, static_cast<int32_t>(GetCurrentProcessId()));
  EXPECT_EQ(MessageTypes(recorder_), (std::vector<uint32_t>{6, 9, 11}));

  // Sent once connected: written at once.
  ASSERT_TRUE(SendOnThread(5, ""));
  std::string m3;
  ASSERT_TRUE(peer.ReadMessage(&m3));
  EXPECT_EQ(TypeOf(m3), 5u);

  // The peer goes away: exactly one error, after the channel closed itself.
  peer.Close();
  ASSERT_TRUE(recorder_.WaitCount(5));
  EXPECT_EQ(recorder_.Snapshot()[4].kind, Heard::kError);
  bool open = true;
  RunOn(thread_, [&] { open = channel_->is_open(); });
  EXPECT_FALSE(open);
  EXPECT_EQ(recorder_.Count(Heard::kError), 1u);
}

// Reads that find data waiting finish at once and are handled where they were issued; a peer
// that sends a long stream still gets every message once, in order, and the thread's tasks
// (a send here) go on meanwhile.
TEST_F(ChannelFixture, StreamThatIsWaitingWhenReadIsDispatchedWholeAndInOrder) {
  ASSERT_TRUE(MakeChannel());
  RawPeer peer;
  ASSERT_TRUE(peer.Open(id_));
  std::string hello;
  ASSERT_TRUE(peer.ReadMessage(&hello));
  std::string stream = Hello(GetCurrentProcessId());
  for (uint32_t i = 0; i < 60; ++i) stream += Wire(0, 100 + i, std::string(1500 + i * 37, static_cast<char>('a' + i % 26)));
  struct Writer {
    RawPeer* peer;
    const std::string* bytes;
    static DWORD WINAPI Run(void* self) {
      auto* w = static_cast<Writer*>(self);
      return w->peer->Write(*w->bytes) ? 0 : 1;
    }
  } job{&peer, &stream};
  HANDLE writer = CreateThread(nullptr, 0, &Writer::Run, &job, 0, nullptr);
  ASSERT_NE(writer, nullptr);
  const bool sent = SendOnThread(7, "meanwhile");
  const bool all = recorder_.WaitCount(61);
  // A channel that stopped reading leaves the writer blocked: free it before failing.
  if (!all) CancelSynchronousIo(writer);
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  ASSERT_TRUE(all) << "the channel stopped reading the stream";
  std::string got;
  ASSERT_TRUE(sent && peer.ReadMessage(&got));
  EXPECT_EQ(got.substr(16), "meanwhile");
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 60; ++i) expected.push_back(100 + i);
  EXPECT_EQ(MessageTypes(recorder_), expected);
  const auto heard = recorder_.Snapshot();
  for (uint32_t i = 0; i < 60; ++i) {
    EXPECT_EQ(heard[i + 1].payload, std::string(1500 + i * 37, static_cast<char>('a' + i % 26))) << i;
  }
}

TEST_F(ChannelFixture, OpensAsClientWhenThePipeExistsAndSendsItsHelloFirst) {
  RawPeer server;
  ASSERT_TRUE(server.Serve(id_));
  bool connected = false;
  ASSERT_TRUE(SendOnThread(0, "early") == false);  // no channel yet
  ASSERT_TRUE(MakeChannel({}, &connected));
  ASSERT_TRUE(connected);
  EXPECT_FALSE(channel_->is_server());
  ASSERT_TRUE(server.Accept());
  std::string hello;
  ASSERT_TRUE(server.ReadMessage(&hello));
  EXPECT_EQ(RoutingOf(hello), -2);
  EXPECT_EQ(WithoutFlags(hello), WithoutFlags(Hello(GetCurrentProcessId())));
  ASSERT_TRUE(server.Write(Hello(GetCurrentProcessId()) + Wire(0, 8, "z")));
  ASSERT_TRUE(recorder_.WaitCount(2));
  EXPECT_EQ(recorder_.Snapshot()[0].kind, Heard::kConnected);
  EXPECT_EQ(MessageTypes(recorder_), (std::vector<uint32_t>{8}));
}

TEST_F(ChannelFixture, PeerAnnouncingALargeMessageBeforeItsHelloIsDropped) {
  ASSERT_TRUE(MakeChannel());
  RawPeer peer;
  ASSERT_TRUE(peer.Open(id_));
  // 128 MB announced, the first 4000 bytes sent: the channel keeps none of it.
  ASSERT_TRUE(peer.Write(Le32(0) + Le32(6) + Le32(0) + Le32(0x7FFFFF0) + std::string(4000, 'x')));
  ASSERT_TRUE(peer.BrokenWithin(10000)) << "the channel keeps waiting for the rest";
  ASSERT_TRUE(recorder_.WaitCount(1));
  EXPECT_EQ(recorder_.Snapshot()[0].kind, Heard::kError);
  EXPECT_EQ(recorder_.Count(Heard::kMessage), 0u);
}

// Without the pipe's own security descriptor the channel never creates the pipe, but it still
// opens one that exists: the client open needs no descriptor.
TEST_F(ChannelFixture, WithoutASecurityDescriptorTheExistingPipeIsStillOpened) {
  struct NoSecurity : IPC::PipeSecurity {
    bool Build() override {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
  } no_security;
  auto make = [&] {
    ASSERT_TRUE(RunOn(thread_, [&] {
      channel_ = std::make_unique<Channel>(id_, &recorder_, &thread_, IPC::PeerCheck{}, &no_security);
    }));
  };
  make();
  EXPECT_FALSE(channel_->is_open()) << "a pipe of its own would be created without its DACL";
  EXPECT_NE(channel_->open_failure().find(L"no security descriptor"), std::wstring::npos);
  DestroyChannel();

  RawPeer server;
  ASSERT_TRUE(server.Serve(id_));
  make();
  ASSERT_TRUE(channel_->is_open());
  EXPECT_FALSE(channel_->is_server());
  bool connected = false;
  ASSERT_TRUE(RunOn(thread_, [&] { connected = channel_->Connect(); }));
  ASSERT_TRUE(connected);
  ASSERT_TRUE(server.Accept());
  std::string hello;
  ASSERT_TRUE(server.ReadMessage(&hello));
  EXPECT_EQ(RoutingOf(hello), -2);
  ASSERT_TRUE(server.Write(Hello(GetCurrentProcessId())));
  ASSERT_TRUE(recorder_.WaitCount(1));
  EXPECT_EQ(recorder_.Snapshot()[0].kind, Heard::kConnected);
}

TEST_F(ChannelFixture, MessagesBeforeTheHelloAreNotDispatched) {
  ASSERT_TRUE(MakeChannel());
  RawPeer peer;
  ASSERT_TRUE(peer.Open(id_));
  ASSERT_TRUE(peer.Write(Wire(0, 6, "forged") + Hello(GetCurrentProcessId()) + Wire(0, 7, "")));
  ASSERT_TRUE(recorder_.WaitCount(2));
  EXPECT_EQ(MessageTypes(recorder_), (std::vector<uint32_t>{7}));
}

TEST_F(ChannelFixture, RefusedPeersFailBeforeTheListenerHearsOfThem) {
  struct Case {
    const char* name;
    std::string hello;
    bool check_answer;
  };
  const Case cases[] = {
      {"hello without a process id", Wire(-2, 0xFFFF, "ab"), true},
      {"hello names another process", Hello(GetCurrentProcessId() + 4), true},
      {"peer check refuses", Hello(GetCurrentProcessId()), false},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    std::vector<uint32_t> asked;
    ASSERT_TRUE(RunOn(thread_, [&] {
      channel_ = std::make_unique<Channel>(id_, &recorder, &thread_, [&](uint32_t pid) {
        asked.push_back(pid);
        return c.check_answer;
      });
      channel_->Connect();
    }));
    RawPeer peer;
    ASSERT_TRUE(peer.Open(id_)) << c.name;
    ASSERT_TRUE(peer.Write(c.hello + Wire(0, 6, ""))) << c.name;
    ASSERT_TRUE(recorder.WaitCount(1)) << c.name;
    EXPECT_EQ(recorder.Count(Heard::kConnected), 0u) << c.name;
    EXPECT_EQ(recorder.Count(Heard::kMessage), 0u) << c.name;
    EXPECT_EQ(recorder.Count(Heard::kError), 1u) << c.name;
    EXPECT_TRUE(peer.WaitBroken()) << c.name;
    if (!c.check_answer) {
      EXPECT_EQ(asked, (std::vector<uint32_t>{GetCurrentProcessId()})) << c.name << ": the pipe's own pid is checked";
    }
    DestroyChannel();
  }
}

TEST_F(ChannelFixture, ClientThatCameAndWentFailsTheAcceptInsteadOfSilence) {
  ASSERT_TRUE(MakeChannel());
  {
    RawPeer ghost;
    ASSERT_TRUE(ghost.Open(id_));
  }  // closed at once
  // The channel must not sit deaf on a dead instance: it fails (the endpoint replaces it).
  ASSERT_TRUE(recorder_.WaitCount(1));
  EXPECT_EQ(recorder_.Snapshot()[0].kind, Heard::kError);
  bool open = true;
  RunOn(thread_, [&] { open = channel_->is_open(); });
  EXPECT_FALSE(open);
}

TEST_F(ChannelFixture, PipeAdmitsOnlyTheUserAndSystem) {
  ASSERT_TRUE(MakeChannel());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(channel_->pipe_handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a NULL DACL would admit everyone";
  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user_buf[256];
  DWORD size = sizeof user_buf;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_buf, size, &size));
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buf)->User.Sid;
  BYTE system_buf[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system_buf;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_buf, &system_size));
  bool has_user = false, has_system = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE) << "ACE " << i;
    PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (EqualSid(sid, user)) has_user = true;
    else if (EqualSid(sid, system_buf)) has_system = true;
    else ADD_FAILURE() << "ACE " << i << " admits another account";
  }
  EXPECT_TRUE(has_user);
  EXPECT_TRUE(has_system);
  LocalFree(sd);
}

TEST(IpcChannelNames, UniqueNamesAndServerProbe) {
  const std::string a = Channel::GenerateUniqueRandomChannelID();
  const std::string b = Channel::GenerateUniqueRandomChannelID();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(std::to_string(GetCurrentProcessId()) + ".", 0), 0u) << a;
  EXPECT_EQ(Channel::PipeName("outlook_toVELMARNewMeeting"), L"\\\\.\\pipe\\ipc.outlook_toVELMARNewMeeting");
  EXPECT_FALSE(Channel::IsNamedServerInitialized(a));
  RawPeer server;
  ASSERT_TRUE(server.Serve(a));
  EXPECT_TRUE(Channel::IsNamedServerInitialized(a));
}

}  // namespace

namespace {

TEST(IpcPeerIdentity, ProcessImageIsComparedByFileIdentity) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::wstring exe = self;
  const std::wstring dir = exe.substr(0, exe.find_last_of(L'\\') + 1);
  const std::wstring name = exe.substr(dir.size());
  testsupport::TempDir temp(L"ipcpeer");
  ASSERT_TRUE(CopyFileW(exe.c_str(), (temp / name).c_str(), FALSE));
  struct Case {
    const char* what;
    std::wstring path;
    bool same;
  };
  const Case cases[] = {
      {"the program itself", exe, true},
      {"another spelling of the same file", dir + L"..\\" + dir.substr(dir.find_last_of(L'\\', dir.size() - 2) + 1) + name, true},
      {"an identical copy elsewhere", temp / name, false},
      {"a missing file", temp / L"missing.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IPC::IsProcessRunningImage(GetCurrentProcessId(), c.path), c.same)
        << c.what << ": " << testsupport::Narrow(c.path);
  }
  EXPECT_FALSE(IPC::IsProcessRunningImage(0, exe));
}

}  // namespace
