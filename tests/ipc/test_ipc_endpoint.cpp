// The endpoint: connected flag, reconnection after an error, quiet replacement (with back-off)
// of channels that never got going, the peer check, and bounded destruction.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>

#include "IPCEndpoint.h"
#include "IpcTestPeer.h"

namespace {

using namespace ipctest;
using IPC::Endpoint;

// The raw peer's side of the handshake: read the endpoint's hello, answer with ours.
bool Handshake(RawPeer& peer, const std::string& id) {
  std::string hello;
  if (!peer.Open(id) || !peer.ReadMessage(&hello) || RoutingOf(hello) != -2) return false;
  return peer.Write(Hello(GetCurrentProcessId()));
}

scoped_ref_ptr<IPC::Message> MakeMessage(uint32_t type, const std::string& payload) {
  scoped_ref_ptr<IPC::Message> m(new IPC::Message(0, type, 0));
  m->WriteBytes(payload.data(), payload.size());
  return m;
}

TEST(IpcEndpoint, SendsOnlyWhenConnectedAndReconnectsAfterAnError) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  std::unique_ptr<Endpoint> endpoint;
  std::atomic<int> connected_in_error_callback{-1};
  rec.on_error = [&] { connected_in_error_callback = endpoint->IsConnected() ? 1 : 0; };
  endpoint = std::make_unique<Endpoint>(id, &rec, true);

  auto early = MakeMessage(0, "early");
  EXPECT_FALSE(endpoint->Send(early.get())) << "not connected before the peer's hello";
  EXPECT_EQ(early->ref_count(), 1) << "a refused message stays with the caller alone";

  RawPeer peer;
  ASSERT_TRUE(Handshake(peer, id));
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_EQ(rec.Snapshot()[0].kind, Heard::kConnected);
  EXPECT_TRUE(endpoint->IsConnected());

  auto request = MakeMessage(1, "request");
  ASSERT_TRUE(endpoint->Send(request.get()));
  std::string got;
  ASSERT_TRUE(peer.ReadMessage(&got));
  EXPECT_EQ(TypeOf(got), 1u);
  EXPECT_EQ(got.substr(16), "request");

  ASSERT_TRUE(peer.Write(Wire(0, 6, "result")));
  ASSERT_TRUE(rec.WaitCount(2));
  EXPECT_EQ(rec.Snapshot()[1].payload, "result");

  peer.Close();
  ASSERT_TRUE(rec.WaitCount(3));
  EXPECT_EQ(rec.Snapshot()[2].kind, Heard::kError);
  EXPECT_EQ(connected_in_error_callback.load(), 0) << "connected is cleared before the listener hears the error";
  EXPECT_FALSE(endpoint->IsConnected());

  // A new channel waits for the next client at once.
  RawPeer again;
  ASSERT_TRUE(Handshake(again, id));
  ASSERT_TRUE(rec.WaitCount(4));
  EXPECT_EQ(rec.Snapshot()[3].kind, Heard::kConnected);
  endpoint.reset();
  EXPECT_EQ(rec.Count(Heard::kError), 1u) << "destruction reports nothing";
  EXPECT_TRUE(again.WaitBroken());
}

TEST(IpcEndpoint, ChannelsThatNeverConnectedAreReplacedQuietly) {
  struct Case {
    const char* name;
    // What the first, failing client does.
    void (*first)(const std::string& id);
  };
  const Case cases[] = {
      {"client came and went", [](const std::string& id) {
         RawPeer ghost;
         ASSERT_TRUE(ghost.Open(id));
       }},
      {"client dropped before its hello", [](const std::string& id) {
         RawPeer early;
         std::string hello;
         ASSERT_TRUE(early.Open(id));
         ASSERT_TRUE(early.ReadMessage(&hello));
       }},
      {"hello names another process", [](const std::string& id) {
         RawPeer liar;
         std::string hello;
         ASSERT_TRUE(liar.Open(id));
         ASSERT_TRUE(liar.ReadMessage(&hello));
         ASSERT_TRUE(liar.Write(Hello(GetCurrentProcessId() + 4)));
         EXPECT_TRUE(liar.WaitBroken());
       }},
  };
  for (const Case& c : cases) {
    const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
    Recorder rec;
    Endpoint endpoint(id, &rec, true);
    c.first(id);
    RawPeer real;
    ASSERT_TRUE(Handshake(real, id)) << c.name;
    ASSERT_TRUE(rec.WaitCount(1)) << c.name;
    EXPECT_EQ(rec.Snapshot()[0].kind, Heard::kConnected) << c.name;
    EXPECT_EQ(rec.Count(Heard::kError), 0u) << c.name << ": the listener never heard of the failed channel";
  }
}

TEST(IpcEndpoint, PeerCheckRefusalThenSuccess) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  std::atomic<int> asked{0};
  Endpoint endpoint(id, &rec, true, [&](uint32_t pid) {
    EXPECT_EQ(pid, GetCurrentProcessId());
    return ++asked > 1;  // the first peer is refused
  });
  RawPeer impostor;
  ASSERT_TRUE(Handshake(impostor, id));
  ASSERT_TRUE(impostor.Write(Wire(0, 6, "forged")));
  EXPECT_TRUE(impostor.WaitBroken()) << "the refused peer is dropped";
  EXPECT_FALSE(endpoint.IsConnected());

  RawPeer real;
  ASSERT_TRUE(Handshake(real, id));
  ASSERT_TRUE(rec.WaitCount(1));
  auto heard = rec.Snapshot();
  EXPECT_EQ(heard[0].kind, Heard::kConnected);
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(rec.Count(Heard::kMessage), 0u) << "nothing of the refused peer reaches the listener";
  EXPECT_EQ(rec.Count(Heard::kError), 0u);
}

// Holds the pipe name busy (one instance, connected) so that the endpoint can neither create
// nor open it.
struct BusyName {
  explicit BusyName(const std::string& id) {
    EXPECT_TRUE(server.Serve(id));
    EXPECT_TRUE(client.Open(id));
    EXPECT_TRUE(server.Accept());
  }
  RawPeer server, client;
};

TEST(IpcEndpoint, PipeThatCouldNotBeOpenedIsRetried) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  auto busy = std::make_unique<BusyName>(id);
  const ULONGLONG start = GetTickCount64();
  Endpoint endpoint(id, &rec, true);
  // Two openings fail for certain while the name is busy; the second waits out a back-off.
  const ULONGLONG until = start + 10000;
  while (endpoint.retries_scheduled() < 2 && GetTickCount64() < until) Sleep(10);  // no event for a failed open
  const ULONGLONG second = GetTickCount64() - start;
  ASSERT_GE(endpoint.retries_scheduled(), 2u) << "a pipe that could not be opened is never retried";
  EXPECT_GE(second, Endpoint::k_RetryBackoffMs - 50) << "the retry waits for its back-off instead of spinning";
  EXPECT_FALSE(endpoint.IsConnected());
  busy.reset();  // the name is free now
  RawPeer peer;
  ASSERT_TRUE(Handshake(peer, id)) << "a later client is served";
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_EQ(rec.Snapshot()[0].kind, Heard::kConnected);
  EXPECT_EQ(rec.Count(Heard::kError), 0u);
}

TEST(IpcEndpoint, DestructionIsBounded) {
  struct Case {
    const char* name;
    bool hold_name;     // the endpoint sits in its back-off
    bool connect_peer;  // a peer is connected
  };
  const Case cases[] = {
      {"idle, waiting for a client", false, false},
      {"connected", false, true},
      {"in the back-off", true, false},
  };
  for (const Case& c : cases) {
    const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
    Recorder rec;
    std::unique_ptr<BusyName> busy;
    if (c.hold_name) busy = std::make_unique<BusyName>(id);
    auto endpoint = std::make_unique<Endpoint>(id, &rec, true);
    RawPeer peer;
    if (c.connect_peer) {
      ASSERT_TRUE(Handshake(peer, id)) << c.name;
      ASSERT_TRUE(rec.WaitCount(1)) << c.name;
    }
    const ULONGLONG start = GetTickCount64();
    endpoint.reset();
    EXPECT_LT(GetTickCount64() - start, 1000u) << c.name;
    if (c.connect_peer) {
      EXPECT_TRUE(peer.WaitBroken()) << c.name;
    }
    EXPECT_EQ(rec.Count(Heard::kError), 0u) << c.name;
  }
}

TEST(IpcEndpoint, DestructionWhileAListenerCallbackBlocksEndsWithinItsWaits) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  rec.on_connected = [&] {
    SetEvent(entered);
    WaitForSingleObject(never, 30000);
  };
  auto endpoint = std::make_unique<Endpoint>(id, &rec, true);
  RawPeer peer;
  ASSERT_TRUE(Handshake(peer, id));
  ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
  const ULONGLONG start = GetTickCount64();
  endpoint.reset();
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_GE(took, 2500u) << "2000 ms for the channel, then 1000 ms for the thread";
  EXPECT_LT(took, 6000u);
  EXPECT_TRUE(peer.WaitBroken()) << "the pipe is closed even though the thread was terminated";
  // The name is free again for a new endpoint.
  Recorder rec2;
  Endpoint next(id, &rec2, true);
  RawPeer peer2;
  ASSERT_TRUE(Handshake(peer2, id));
  ASSERT_TRUE(rec2.WaitCount(1));
  CloseHandle(never);
  CloseHandle(entered);
}

}  // namespace
