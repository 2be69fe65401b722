// The message manager against a raw pipe peer in the test process: the ready message and the
// pending queue over connections, dispatch by the low type byte, withdrawal of unsent
// requests, release of what is queued, and the registered-client peer rule.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "IPCMsgManager.h"
#include "MsgCodec.h"
#include "ProtoPeer.h"
#include "TestSupport.h"

using namespace outlookIPC;
using prototest::FakeOwner;
using prototest::RawPeer;
using prototest::Received;

namespace {

scoped_ref_ptr<IPC::Message> Request(uint32_t type, const char* conf) {
  MeetingRequest q;
  q.type = type;
  q.conferenceId = conf;
  q.fields.subject = L"s";
  return BuildRequest(q);
}

std::string ConfOf(const Received& r) {
  IPC::Message view(r.bytes.data(), r.bytes.size());
  MeetingRequest q;
  return DecodeRequest(view, &q) ? q.conferenceId : "<undecodable>";
}

// Connects the peer and exchanges hellos; the manager's hello must come first.
void Handshake(RawPeer* peer, const std::string& channel) {
  ASSERT_TRUE(peer->Open(channel));
  Received hello = peer->Next();
  ASSERT_TRUE(hello.ok);
  EXPECT_EQ(-2, hello.routing);
  EXPECT_EQ(0xFFFFu, hello.type);
  ASSERT_TRUE(peer->SendHello());
}

}  // namespace

// Records whether the manager still called itself connected when it told its owner of the
// channel's end (a request the owner sends from there must wait for the next connection).
class ErrorWatchingOwner : public FakeOwner {
 public:
  void OnIPCChannelError() override {
    connected_when_told = manager && manager->IsConnected() ? 1 : 0;
    FakeOwner::OnIPCChannelError();
  }
  IPCMsgManager* manager = nullptr;
  std::atomic<int> connected_when_told{-1};
};

TEST(IPCMsgManager, ReadyGoesOutOncePerConnectionBeforeQueuedRequests) {
  ErrorWatchingOwner owner;
  const std::string channel = prototest::UniqueChannel("ready");
  IPCMsgManager manager(&owner, channel, {});
  owner.manager = &manager;
  // Two requests before the client is there wait, in order.
  manager.SendIPCMessage(Request(k_OutLookAppointMeeting, "A"));
  manager.SendIPCMessage(Request(k_OutLookUpdateMeeting, "B"));
  EXPECT_EQ(2u, manager.PendingCount());

  RawPeer peer;
  Handshake(&peer, channel);
  Received r = peer.Next();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(5u, r.type);
  EXPECT_EQ(16u, r.bytes.size());
  r = peer.Next();
  EXPECT_EQ(0u, r.type);
  EXPECT_EQ("", ConfOf(r));  // a schedule request carries no conference id
  r = peer.Next();
  EXPECT_EQ(1u, r.type);
  EXPECT_EQ("B", ConfOf(r));
  EXPECT_EQ(0u, manager.PendingCount());
  EXPECT_TRUE(manager.IsConnected());

  // A second hello on the same connection announces nothing again; a request goes straight out.
  ASSERT_TRUE(peer.SendHello());
  manager.SendIPCMessage(Request(k_OutLookSaveMeeting, "C"));
  r = peer.Next();
  EXPECT_EQ(2u, r.type);
  EXPECT_EQ("C", ConfOf(r));

  // The client goes away: the owner hears of it, and what is sent now waits for the next one.
  peer.Close();
  EXPECT_EQ(std::vector<std::string>{"error"}, owner.WaitFor(1));
  EXPECT_EQ(0, owner.connected_when_told.load()) << "the owner heard of the error while still connected";
  EXPECT_FALSE(manager.IsConnected());
  manager.SendIPCMessage(Request(k_OutLookCancleMeeting, "D"));
  EXPECT_EQ(1u, manager.PendingCount());

  RawPeer again;
  Handshake(&again, channel);
  r = again.Next();
  EXPECT_EQ(5u, r.type);
  r = again.Next();
  EXPECT_EQ(3u, r.type);
  EXPECT_EQ("D", ConfOf(r));
  EXPECT_TRUE(again.Silent(200));
}

TEST(IPCMsgManager, DispatchesByTheLowTypeByte) {
  FakeOwner owner;
  const std::string channel = prototest::UniqueChannel("dispatch");
  IPCMsgManager manager(&owner, channel, {});
  RawPeer peer;
  Handshake(&peer, channel);
  ASSERT_EQ(5u, peer.Next().type);

  MeetingResult done;
  done.code = 0;
  struct Case {
    uint32_t type;
    const char* expected;  // nullptr: ignored
  };
  const Case cases[] = {
      {6, "appoint 6"},   {0, "appoint 0"},      {0x0106, "appoint 262"}, {7, "update 7"},
      {8, "save 8"},      {9, "cancel 9"},       {0x0109, "cancel 265"},  {0x7FFFFF07, "update 2147483399"},
      {1, nullptr},       {2, nullptr},          {3, nullptr},            {4, nullptr},
      {5, nullptr},       {12, nullptr},         {255, nullptr},          {0x0100, "appoint 256"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    scoped_ref_ptr<IPC::Message> m = BuildResult(c.type, done);
    if (!m) m = NewProtocolMessage(c.type);
    ASSERT_TRUE(peer.Send(*m));
    if (c.expected) expected.push_back(c.expected);
  }
  // Type 10 shows the calendar's meetings and then hides the waiting dialog; 11 only hides it.
  ASSERT_TRUE(peer.SendEmpty(10));
  ASSERT_TRUE(peer.SendEmpty(11));
  expected.insert(expected.end(), {"openoutlook", "hide", "hide"});
  EXPECT_EQ(expected, owner.WaitFor(expected.size()));
  // The handlers saw the payloads intact.
  for (const MeetingResult& r : owner.Results()) EXPECT_EQ(done, r);
}

TEST(IPCMsgManager, WithdrawnRequestIsNeverSent) {
  FakeOwner owner;
  const std::string channel = prototest::UniqueChannel("withdraw");
  IPCMsgManager manager(&owner, channel, {});
  scoped_ref_ptr<IPC::Message> older = Request(k_OutLookUpdateMeeting, "older");
  scoped_ref_ptr<IPC::Message> newer = Request(k_OutLookUpdateMeeting, "newer");
  manager.SendIPCMessage(older);
  EXPECT_EQ(2, older->ref_count());  // ours and the queue's
  // The wait of the older request ended before the client came: it is taken back.
  EXPECT_TRUE(manager.WithdrawPendingMessage(older));
  EXPECT_EQ(1, older->ref_count());
  EXPECT_FALSE(manager.WithdrawPendingMessage(older));
  EXPECT_FALSE(manager.WithdrawPendingMessage(scoped_ref_ptr<IPC::Message>()));
  manager.SendIPCMessage(newer);

  RawPeer peer;
  Handshake(&peer, channel);
  EXPECT_EQ(5u, peer.Next().type);
  Received r = peer.Next();
  EXPECT_EQ(1u, r.type);
  EXPECT_EQ("newer", ConfOf(r));
  EXPECT_TRUE(peer.Silent(200));
  // Once handed to the channel a request cannot be withdrawn any more.
  EXPECT_FALSE(manager.WithdrawPendingMessage(newer));
}

TEST(IPCMsgManager, DestructionReleasesPendingRequests) {
  FakeOwner owner;
  scoped_ref_ptr<IPC::Message> a = Request(k_OutLookAppointMeeting, "");
  scoped_ref_ptr<IPC::Message> b = Request(k_OutLookCancleMeeting, "x");
  {
    IPCMsgManager manager(&owner, prototest::UniqueChannel("release"), {});
    manager.SendIPCMessage(a);
    manager.SendIPCMessage(b);
    EXPECT_EQ(2, a->ref_count());
    EXPECT_EQ(2, b->ref_count());
  }
  EXPECT_EQ(1, a->ref_count());
  EXPECT_EQ(1, b->ref_count());
  EXPECT_TRUE(owner.Calls().empty());
}

TEST(IPCMsgManager, RefusedPeerGetsNoReadyAndNoRequest) {
  FakeOwner owner;
  const std::string channel = prototest::UniqueChannel("refuse");
  std::atomic<int> asked{0};
  std::atomic<bool> accept{false};
  IPCMsgManager manager(&owner, channel, [&](uint32_t pid) {
    ++asked;
    return accept.load() && pid == GetCurrentProcessId();
  });
  manager.SendIPCMessage(Request(k_OutLookSaveMeeting, "secret"));

  RawPeer impostor;
  Handshake(&impostor, channel);
  // The manager's end drops the pipe without a ready message or the request.
  Received r = impostor.Next(3000);
  EXPECT_FALSE(r.ok) << "received type " << r.type;
  EXPECT_GE(asked.load(), 1);
  impostor.Close();
  EXPECT_EQ(1u, manager.PendingCount());

  accept = true;
  RawPeer client;
  Handshake(&client, channel);
  EXPECT_EQ(5u, client.Next().type);
  r = client.Next();
  EXPECT_EQ(2u, r.type);
  EXPECT_EQ("secret", ConfOf(r));
  // A refused peer never counted as a connection: the owner heard of no channel error.
  EXPECT_TRUE(owner.Calls().empty());
}

TEST(IPCMsgManager, PeerRuleIsTheRegisteredClientFile) {
  testsupport::RegistrySandbox sandbox;
  testsupport::TempDir dir(L"peerrule");
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A copy has the same text and bytes but is another file.
  const std::wstring copy = dir / L"copy.exe";
  ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
  // The same file named through another path (8.3 form, or case) is still the same file.
  std::wstring upper = self;
  for (auto& ch : upper) ch = towupper(ch);

  const std::wstring key = L"Software\\Classes\\Dunvar";
  struct Case {
    const wchar_t* name;
    std::wstring value;  // empty: key removed
    bool accepted;
  };
  const Case cases[] = {
      {L"registered path", self, true},
      {L"quoted", L"\"" + std::wstring(self) + L"\"", true},
      {L"other spelling", upper, true},
      {L"a copy of the program", copy, false},
      {L"missing file", dir / L"nothing.exe", false},
      {L"no registration", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::Narrow(c.name));
    if (c.value.empty()) {
      testsupport::DeleteRegTree(HKEY_CURRENT_USER, key);
    } else {
      ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, key, L"URL Protocol", c.value));
    }
    EXPECT_EQ(c.accepted, IsRegisteredMeetingClient(GetCurrentProcessId()));
  }
  ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, key, L"URL Protocol", self));
  EXPECT_FALSE(IsRegisteredMeetingClient(0x7FFFFFF0));  // no such process
}
