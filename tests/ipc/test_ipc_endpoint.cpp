// The endpoint: connected flag, immediate reconnection after an error, quiet replacement (with
// back-off, logged once per run) of channels that never got going, the peer check, sends bound
// to their connection or refused without memory, and bounded destruction.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "AllocationHooks.h"
#include "Handles.h"
#include "IPCEndpoint.h"
#include "IpcTestPeer.h"
#include "Log.h"
#include "TestSupport.h"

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

// How often text stands in this process's log file.
size_t LogCount(const std::string& text) {
  wchar_t path[MAX_PATH] = {};
  if (LogFilePath(path) != S_OK) return 0;
  std::string log;
  testsupport::ReadFileBytes(path, &log);
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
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

  // A new channel waits for the next client at once: an established channel's end is no
  // reason for the back-off.
  RawPeer again;
  ASSERT_TRUE(Handshake(again, id));
  ASSERT_TRUE(rec.WaitCount(4));
  EXPECT_EQ(rec.Snapshot()[3].kind, Heard::kConnected);
  EXPECT_EQ(endpoint->retries_scheduled(), 0u) << "the reconnection waited out a back-off";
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
  // The first peer is refused once its next message lies in the pipe behind its hello: the
  // check runs on the hello, and a refused peer's pipe is closed, so a later write would fail.
  ScopedHandle forged_written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Endpoint endpoint(id, &rec, true, [&](uint32_t pid) {
    EXPECT_EQ(pid, GetCurrentProcessId());
    if (++asked > 1) return true;
    EXPECT_EQ(WaitForSingleObject(forged_written.get(), 10000), WAIT_OBJECT_0);
    return false;
  });
  RawPeer impostor;
  ASSERT_TRUE(Handshake(impostor, id));
  const bool wrote = impostor.Write(Wire(0, 6, "forged"));
  SetEvent(forged_written.get());
  ASSERT_TRUE(wrote);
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

// A name held by something we cannot open fails every retry the same way: the run is logged
// when it starts, then at most once a minute with the count, while the retries keep their pace.
TEST(IpcEndpoint, RetriesOfAPipeThatCannotBeOpenedAreLoggedOncePerRun) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  auto busy = std::make_unique<BusyName>(id);
  Endpoint endpoint(id, &rec, true);
  const ULONGLONG until = GetTickCount64() + 10000;
  while (endpoint.retries_scheduled() < 4 && GetTickCount64() < until) Sleep(10);  // no event for a failed open
  ASSERT_GE(endpoint.retries_scheduled(), 4u);
  const std::string tag = "IPC endpoint[" + id + "]";
  EXPECT_EQ(LogCount(tag + ": no channel: cannot create the pipe (error "), 1u);
  EXPECT_EQ(LogCount(tag + ": still no channel"), 0u) << "a minute has not passed";
  EXPECT_EQ(LogCount("IPC channel[" + id + "]"), 0u) << "the channel logs each failed attempt itself";
  busy.reset();
  RawPeer peer;
  ASSERT_TRUE(Handshake(peer, id));
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_EQ(LogCount(tag + ": connected after "), 1u);
}

TEST(IpcRetryLogThrottle, FirstFailureThenOneRecordAMinuteWithTheCount) {
  IPC::RetryLogThrottle throttle;
  const ULONGLONG minute = IPC::RetryLogThrottle::k_IntervalMs;
  uint32_t failures = 0;
  ULONGLONG now = 1000;
  ASSERT_TRUE(throttle.OnFailure(now, &failures));
  EXPECT_EQ(failures, 1u);
  int logged = 0;
  for (int i = 0; i < 240; ++i) {  // two minutes of retries every 500 ms
    now += 500;
    if (throttle.OnFailure(now, &failures)) {
      ++logged;
      EXPECT_EQ(failures, 120u) << "a record stands for the failures since the last one";
    }
  }
  EXPECT_EQ(logged, 2);
  now += minute - 1000;
  EXPECT_FALSE(throttle.OnFailure(now, &failures));
  EXPECT_EQ(throttle.EndRun(), 242u);
  // A new run starts with a record of its own.
  ASSERT_TRUE(throttle.OnFailure(now + 1, &failures));
  EXPECT_EQ(failures, 1u);
}

// A send belongs to the connection it saw: when that connection is replaced before the send's
// task runs, the message is dropped instead of going to the next peer.
TEST(IpcEndpoint, SendIsBoundToTheConnectionItSaw) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  Endpoint endpoint(id, &rec, true);
  auto first = std::make_unique<RawPeer>();
  ASSERT_TRUE(Handshake(*first, id));
  ASSERT_TRUE(rec.WaitCount(1));

  // The sender stops inside Send, after it read the connection and before its task is posted
  // (building the task is its first allocation there).
  struct Pause {
    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Pause() {
      CloseHandle(reached);
      CloseHandle(go_on);
    }
    static void Stop(void* self) {
      auto* p = static_cast<Pause*>(self);
      SetEvent(p->reached);
      WaitForSingleObject(p->go_on, 20000);
    }
  } pause;
  auto stale = MakeMessage(1, "for the first peer");
  bool sent = false;
  std::thread sender([&] {
    testalloc::t_hooks.at_next_arg = &pause;
    testalloc::t_hooks.at_next = &Pause::Stop;
    sent = endpoint.Send(stale.get());
  });
  ASSERT_EQ(WaitForSingleObject(pause.reached, 10000), WAIT_OBJECT_0);
  // Meanwhile the first peer goes and a second one connects.
  first.reset();
  RawPeer second;
  ASSERT_TRUE(Handshake(second, id));
  ASSERT_TRUE(rec.WaitCount(3));
  EXPECT_EQ(rec.Snapshot()[2].kind, Heard::kConnected);
  SetEvent(pause.go_on);
  sender.join();
  EXPECT_TRUE(sent) << "it was handed over while its connection lasted";
  // A send of the new connection arrives; the one of the old connection never does.
  ASSERT_TRUE(endpoint.Send(MakeMessage(2, "for the second peer").get()));
  std::string got;
  ASSERT_TRUE(second.ReadMessage(&got));
  EXPECT_EQ(TypeOf(got), 2u);
  EXPECT_EQ(got.substr(16), "for the second peer");
  EXPECT_EQ(stale->ref_count(), 1) << "the dropped message went back to its caller alone";
}

// Without memory for the task the endpoint refuses the message, which stays the caller's.
TEST(IpcEndpoint, SendWithoutMemoryForItsTaskIsRefused) {
  const std::string id = IPC::Channel::GenerateUniqueRandomChannelID();
  Recorder rec;
  Endpoint endpoint(id, &rec, true);
  RawPeer peer;
  ASSERT_TRUE(Handshake(peer, id));
  ASSERT_TRUE(rec.WaitCount(1));
  auto m = MakeMessage(1, "x");
  {
    testalloc::FailAllocations fail(1);
    EXPECT_FALSE(endpoint.Send(m.get()));
  }
  EXPECT_EQ(m->ref_count(), 1);
  ASSERT_TRUE(endpoint.Send(m.get()));
  std::string got;
  ASSERT_TRUE(peer.ReadMessage(&got));
  EXPECT_EQ(got.substr(16), "x");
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
