// The update-server protocol against the simulated server, reached as the HTTP proxy: the
// package request (HttpOperator::RequestDownload) with every kind of reply, the manifest
// download through the URL moniker, and the stop that closes a request's handles.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <memory>
#include <thread>

#include "AccountSettings.h"
#include "HttpOperator.h"
#include "RegUtil.h"
#include "StopSignal.h"
#include "StrUtil.h"
#include "UpdaterFixtures.h"
#include "UrlMonikerDownload.h"

using namespace testsupport;
using namespace updatertest;

namespace {

constexpr const wchar_t* kModule = L"C:\\Tolvane\\Tolvane Plug-in for Office\\Update\\bvupd.exe";
constexpr const wchar_t* kUrl = L"meeting.tolvane.com/upgradeserver/download?yhy_p=c";

class HttpTest : public ServerTest {
 protected:
  static void SetUpTestSuite() {
    ServerTest::SetUpTestSuite();
    settings_ = new TempDir(L"settings");
    // The logged-on user's deployment type "2" gives the letter "b".
    WriteFileUtf16(settings_->path() + L"Setting.ini", L"[Deployment]\r\nDeploymentType=2\r\n");
    ConsoleUserSettingFile = settings_->path() + L"Setting.ini";
  }
  static void TearDownTestSuite() {
    ServerTest::TearDownTestSuite();
    delete settings_;
  }

  static UpdateFileList List() {
    UpdateFileList list;
    list.items.push_back({L"/bin/Pelorin_2.1.dll", L"x_2.1"});
    list.items.push_back({L"/Resources/\x4F1A\x8BAE.png", L"x_2.1"});
    return list;
  }

  HRESULT Request(const std::wstring& url = kUrl, StopSignal* stop = nullptr, const UpdateFileList& list = List(),
                  unsigned long long maxBytes = 512ull << 20) {
    HttpOperator::Context context;
    context.maxPackageBytes = maxBytes;
    context.modulePath = kModule;
    context.stop = stop;
    context.retryDelayMs = 100;
    HttpOperator http(context);
    progress_ = 0;
    return http.RequestDownload(url, L"80", output_, list, &progress_);
  }

  static TempDir* settings_;
  TempDir dir_{L"http"};
  std::wstring output_ = dir_ / L"tmp.zip";
  int progress_ = 0;
};
TempDir* HttpTest::settings_ = nullptr;

const std::string kPackage = "PK-not-really-a-zip-but-bytes-of-a-package";
const std::string kLocated =
    "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\",\"X-Dunvar-File-Size\":\"" +
    std::to_string(kPackage.size()) + "\"}}";
}  // namespace

TEST_F(HttpTest, ThePostCarriesTheListAsUtf8WithItsByteCountAndTheQuery) {
  ASSERT_TRUE(server_->Script(Script({Rule("POST", "/upgradeserver/download", Reply(200, kPackage))})));
  ASSERT_EQ(Request(), S_OK);
  EXPECT_EQ(FileBytes(output_), kPackage);
  EXPECT_EQ(progress_, 200);

  const auto log = server_->Log();
  ASSERT_EQ(log.size(), 1u);
  const LoggedRequest& post = log[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.host, "meeting.tolvane.com");
  EXPECT_EQ(post.path, "/upgradeserver/download");
  EXPECT_EQ(post.query, "yhy_p=b");
  const std::string body = "f=/bin/Pelorin_2.1.dll:x_2.1,/Resources/\xE4\xBC\x9A\xE8\xAE\xAE.png:x_2.1";
  EXPECT_EQ(post.body, body);
  // Declared and sent: the UTF-8 byte count, not the character count.
  EXPECT_EQ(post.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(post.HeaderCount("Content-Length"), 1);
  EXPECT_EQ(post.Header("Connection"), "close");
  EXPECT_EQ(post.Header("User-Agent"), "MSIE/1.0");
  EXPECT_EQ(post.Header("Accept"), "*/*");
}

TEST_F(HttpTest, TheObjectNameTakesTheFirstPathSegmentOfTheBaseUrl) {
  const struct {
    const wchar_t* url;
    const char* host;
    const char* path;
  } cases[] = {
      {L"updates.example/seg/more/download?yhy_p=c", "updates.example", "/seg/download"},
      {L"updates.example?yhy_p=c", "updates.example", "/download"},
      // The base URL's own port is not the connection's.
      {L"http://updates.example:8080/svc/download?", "updates.example", "/svc/download"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->Script(Script({Rule("POST", "/", Reply(200, kPackage))})));
    EXPECT_EQ(Request(c.url), S_OK) << Narrow(c.url);
    const auto log = server_->Log();
    ASSERT_EQ(log.size(), 1u) << Narrow(c.url);
    EXPECT_EQ(log[0].host, c.host) << Narrow(c.url);
    EXPECT_EQ(log[0].path, c.path) << Narrow(c.url);
    EXPECT_EQ(log[0].query, "yhy_p=b") << Narrow(c.url);
    EXPECT_EQ(log[0].target.find(":8080"), std::string::npos) << log[0].target;
  }
}

TEST_F(HttpTest, LocationHeadersFetchThePackageFromTheSameHost) {
  ASSERT_TRUE(server_->Script(Script({Rule("POST", "/upgradeserver/download", kLocated),
                                      Rule("GET", "/files/", Reply(200, kPackage))})));
  ASSERT_EQ(Request(), S_OK);
  EXPECT_EQ(FileBytes(output_), kPackage);
  EXPECT_FALSE(FileExists(output_ + L".dwn"));
  const auto log = server_->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].method, "GET");
  EXPECT_EQ(log[1].host, "meeting.tolvane.com");
  EXPECT_EQ(log[1].path, "/files/p.zip");
}

TEST_F(HttpTest, RepliesThatAreNoPackageFailTheRequest) {
  const std::string big = std::string(1000, 'x');
  const struct {
    const char* what;
    std::string script;
    size_t requests;  // what reaches the server
  } cases[] = {
      {"POST 404", Script({Rule("POST", "/", Reply(404, "missing"))}), 1},
      {"POST 500", Script({Rule("POST", "/", Reply(500, "broken"))}), 1},
      {"POST redirect", Script({Rule("POST", "/upgradeserver/", "{\"status\":302,\"headers\":{\"Location\":\"/other\"}}"),
                                Rule("*", "/other", Reply(200, kPackage))}), 1},
      {"path header not a path",
       Script({Rule("POST", "/", "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"@evil.example/p.zip\","
                                 "\"X-Dunvar-File-Size\":\"10\"}}"),
               Rule("*", "/", Reply(200, kPackage))}), 1},
      {"size header missing",
       Script({Rule("POST", "/", "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\"}}"),
               Rule("GET", "/files/", Reply(200, kPackage))}), 1},
      {"package 404", Script({Rule("POST", "/", kLocated), Rule("GET", "/files/", Reply(404, "gone"))}), 2},
      {"510 three times", Script({Rule("POST", "/", kLocated), Rule("GET", "/files/", Reply(510, "busy"))}), 4},
      {"shorter than announced",
       Script({Rule("POST", "/", "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\","
                                 "\"X-Dunvar-File-Size\":\"" + std::to_string(kPackage.size() + 1) + "\"}}"),
               Rule("GET", "/files/", Reply(200, kPackage))}), 2},
      // Over 4 GiB, beyond the package bound: refused before the package is asked for (a size
      // cut to 32 bits would be 705032704, or wrap to less).
      {"over 4 GiB announced",
       Script({Rule("POST", "/", "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\","
                                 "\"X-Dunvar-File-Size\":\"4294967336\"}}"),
               Rule("GET", "/files/", Reply(200, kPackage))}), 1},
      {"located package truncated",
       Script({Rule("POST", "/", "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\","
                                 "\"X-Dunvar-File-Size\":\"1000\"}}"),
               Rule("GET", "/files/", Reply(200, big, ",\"truncate\":400"))}), 2},
      {"direct body truncated", Script({Rule("POST", "/", Reply(200, big, ",\"truncate\":400"))}), 1},
      {"direct body without length", Script({Rule("POST", "/", Reply(200, kPackage, ",\"content_length\":\"omit\""))}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(output_.c_str());
    ASSERT_TRUE(server_->Script(c.script));
    EXPECT_TRUE(FAILED(Request()));
    EXPECT_NE(FileBytes(output_), kPackage);
    const auto log = server_->Log();
    EXPECT_EQ(log.size(), c.requests);
    for (const auto& r : log) EXPECT_NE(r.host, "evil.example");
  }
}

TEST_F(HttpTest, APackageOverTheBoundIsRefusedAndLeavesNoFile) {
  const std::string big(2000, 'p');
  auto located = [](const std::string& size) {
    return "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\",\"X-Dunvar-File-Size\":\"" + size + "\"}}";
  };
  const struct {
    const char* what;
    std::string script;
    size_t requests;
    bool ok;
  } cases[] = {
      {"announced over the bound", Script({Rule("POST", "/", located("1001")), Rule("GET", "/files/", Reply(200, "x"))}), 1,
       false},
      {"the package's own length over it", Script({Rule("POST", "/", located("10")), Rule("GET", "/files/", Reply(200, big))}),
       2, false},
      {"more received than the bound, no length",
       Script({Rule("POST", "/", located("10")), Rule("GET", "/files/", Reply(200, big, ",\"content_length\":\"omit\""))}),
       2, false},
      {"a direct reply over it", Script({Rule("POST", "/", Reply(200, big))}), 1, false},
      {"at the bound", Script({Rule("POST", "/", located("1000")), Rule("GET", "/files/", Reply(200, big.substr(0, 1000)))}),
       2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(output_.c_str());
    ASSERT_TRUE(server_->Script(c.script));
    EXPECT_EQ(SUCCEEDED(Request(kUrl, nullptr, List(), 1000)), c.ok);
    EXPECT_EQ(FileExists(output_), c.ok) << "no partial package is left";
    EXPECT_FALSE(FileExists(output_ + L".dwn"));
    EXPECT_EQ(server_->Log().size(), c.requests);
  }
}

TEST_F(HttpTest, RepliesThatAreStillAPackage) {
  const std::string longPath = "/files/" + std::string(1100, 'a') + ".zip";
  const struct {
    const char* what;
    std::string script;
    size_t requests;
  } cases[] = {
      {"510 twice, then the package", Script({Rule("POST", "/", kLocated),
                                              Rule("GET", "/files/", Reply(510, "busy") + "," + Reply(510, "busy") + "," +
                                                                         Reply(200, kPackage))}), 4},
      {"longer than announced",
       Script({Rule("POST", "/", "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/p.zip\","
                                 "\"X-Dunvar-File-Size\":\"5\"}}"),
               Rule("GET", "/files/", Reply(200, kPackage))}), 2},
      // A path header that does not fit its 1,024-byte buffer counts as absent: the reply is the package.
      {"path header over 1024 bytes",
       Script({Rule("POST", "/", "{\"status\":200,\"body\":" + Json(kPackage) +
                                     ",\"headers\":{\"X-Dunvar-File-Path\":\"" + longPath + "\",\"X-Dunvar-File-Size\":\"1\"}}")}),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(output_.c_str());
    ASSERT_TRUE(server_->Script(c.script));
    EXPECT_EQ(Request(), S_OK);
    EXPECT_EQ(FileBytes(output_), kPackage);
    EXPECT_EQ(server_->Log().size(), c.requests);
  }
}

TEST_F(HttpTest, AnEmptyListOrUrlSendsNothing) {
  ASSERT_TRUE(server_->Script(Script({Rule("*", "/", Reply(200, kPackage))})));
  EXPECT_TRUE(FAILED(Request(kUrl, nullptr, UpdateFileList{})));
  EXPECT_TRUE(FAILED(Request(L"")));
  EXPECT_TRUE(server_->Log().empty());
}

TEST_F(HttpTest, AStopEndsTheRequestAsAFailure) {
  // The package stalls after its first bytes; the stopper closes the request's handles (a
  // blocked read then ends on Windows; Wine's read waits for the stall to pass).
  ASSERT_TRUE(server_->Script(Script(
      {Rule("POST", "/", kLocated),
       Rule("GET", "/files/", Reply(200, kPackage, ",\"stall\":2,\"stall_after\":5"))})));
  StopSignal stop;
  std::thread stopper([&] {
    Sleep(500);
    stop.Request();
  });
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(FAILED(Request(kUrl, &stop)));
  stopper.join();
  EXPECT_LT(GetTickCount64() - start, 10000u);
  EXPECT_FALSE(FileExists(output_));

  // A stop that came first sends nothing.
  ASSERT_TRUE(server_->Script(Script({Rule("*", "/", Reply(200, kPackage))})));
  EXPECT_TRUE(FAILED(Request(kUrl, &stop)));
  EXPECT_TRUE(server_->Log().empty());
}

TEST(StopSignalHandles, EachHandleIsClosedOnceByWhicheverSideComesFirst) {
  StopSignal stop;
  InternetHandle first(InternetOpenW(L"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0), &stop);
  ASSERT_TRUE(first);
  const HINTERNET raw = first.get();
  stop.Request();
  DWORD timeout = 0, size = sizeof(timeout);
  EXPECT_FALSE(InternetQueryOptionW(raw, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, &size));
  // A new handle may get the closed one's value; the owner giving its handle back must not
  // close that one again.
  ScopedInternet other(InternetOpenW(L"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  ASSERT_TRUE(other);
  first.reset();
  size = sizeof(timeout);
  EXPECT_TRUE(InternetQueryOptionW(other.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, &size));
  // After the stop a new handle is not kept.
  InternetHandle late(InternetOpenW(L"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0), &stop);
  EXPECT_FALSE(late);
}

// ---- The manifest download through the URL moniker ----

namespace {
int MonikerDownload(const std::wstring& url, const std::wstring& file, const StopSignal* stop = nullptr) {
  auto* download = new CUrlMonikerDownloadImpl(stop);
  const int result = download->Download(url.c_str(), file.c_str(), 0);
  download->Release();
  return result;
}
}  // namespace

TEST_F(HttpTest, TheMonikerTakesOnlyAnOkReplyAsTheManifest) {
  const std::wstring url = L"http://meeting.tolvane.com/upgradeserver/version?yhy_p=d&a=10&s=1&sk=1";
  const std::wstring file = dir_ / L"Config.xml";
  const std::string manifest = ManifestXml("x_2.1", {"/bin/a.dll"});
  const struct {
    const char* what;
    std::string script;
    int result;
  } cases[] = {
      {"200", Script({Rule("GET", "/upgradeserver/version", Reply(200, manifest))}), 1},
      {"404", Script({Rule("GET", "/upgradeserver/version", Reply(404, manifest))}), 5},
      {"500", Script({Rule("GET", "/upgradeserver/version", Reply(500, manifest))}), 5},
      {"redirect", Script({Rule("GET", "/upgradeserver/version", "{\"status\":302,\"headers\":{\"Location\":\"/m.xml\"}}"),
                           Rule("GET", "/m.xml", Reply(200, manifest))}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(file.c_str());
    ASSERT_TRUE(server_->Script(c.script));
    EXPECT_EQ(MonikerDownload(url, file), c.result);
    if (c.result == 1) {
      EXPECT_EQ(FileBytes(file), manifest);
    }
    const auto log = server_->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].host, "meeting.tolvane.com");
    EXPECT_EQ(log[0].path, "/upgradeserver/version");
    EXPECT_EQ(log[0].query, "yhy_p=d&a=10&s=1&sk=1");
  }
}

TEST_F(HttpTest, AManifestOverOneMebibyteIsRefused) {
  const std::wstring url = L"http://meeting.tolvane.com/upgradeserver/version?yhy_p=d&a=10&s=1&sk=1";
  const std::wstring file = dir_ / L"Config.xml";
  // A manifest padded with a comment to the bound and one byte past it.
  auto padded = [](size_t size) {
    std::string text = ManifestXml("x_2.1", {"/bin/a.dll"});
    return text + "<!--" + std::string(size - text.size() - 7, 'x') + "-->";
  };
  const size_t bound = 1024 * 1024;
  const struct {
    const char* what;
    std::string reply;
    int result;
  } cases[] = {
      {"at the bound", Reply(200, padded(bound)), 1},
      {"announced over it", Reply(200, padded(bound + 1)), 5},
      {"over it without a length", Reply(200, padded(bound + 1), ",\"content_length\":\"omit\""), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(file.c_str());
    ASSERT_TRUE(server_->Script(Script({Rule("GET", "/upgradeserver/version", c.reply)})));
    EXPECT_EQ(MonikerDownload(url, file), c.result);
    EXPECT_EQ(FileExists(file), c.result == 1);
  }
}

TEST_F(HttpTest, EveryManifestDownloadAsksTheServer) {
  const std::wstring url = L"http://meeting.tolvane.com/upgradeserver/version?yhy_p=c&a=8&s=1&sk=1";
  const std::wstring file = dir_ / L"Config.xml";
  ASSERT_TRUE(server_->Script(Script({Rule("GET", "/upgradeserver/version",
                                           Reply(200, ManifestXml("x_1", {})) + "," + Reply(200, ManifestXml("x_2", {})))})));
  EXPECT_EQ(MonikerDownload(url, file), 1);
  EXPECT_EQ(MonikerDownload(url, file), 1);
  EXPECT_EQ(FileBytes(file), ManifestXml("x_2", {}));
  EXPECT_EQ(server_->Log().size(), 2u);
}

TEST_F(HttpTest, AStoppedRunAbortsTheManifestDownload) {
  ASSERT_TRUE(server_->Script(Script({Rule("GET", "/", Reply(200, ManifestXml("x_1", {})))})));
  StopSignal stop;
  stop.Request();
  EXPECT_EQ(MonikerDownload(L"http://meeting.tolvane.com/upgradeserver/version?yhy_p=c", dir_ / L"Config.xml", &stop), 5);
}
