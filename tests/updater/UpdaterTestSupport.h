// Test tools of the updater's tests: the simulated update server (a python3 program started
// from the test, reached as the system's HTTP proxy), the signed fixtures, the registry pins,
// the stand-in update service, a test install folder and its log.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace updatertest {

// A path as the Linux side sees it (the server runs there).
std::wstring UnixPath(const std::wstring& windowsPath);
// JSON string literal of a text (UTF-8, quoted, escaped).
std::string Json(const std::wstring& text);
std::string Json(const std::string& utf8);

struct LoggedRequest {
  std::string requestLine, method, target, host, path, query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const std::string& name) const;  // first one, any case; empty when none
  int HeaderCount(const std::string& name) const;
};

// The simulated update server of one test program: its own process and port (chosen by the
// system), its script and log.
class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();  // shuts it down
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool Started() const { return port_ != 0; }
  int Port() const { return port_; }
  // Replaces the script ({"rules": [...]}) and clears the log.
  bool Script(const std::string& json);
  std::vector<LoggedRequest> Log();
  // Writes a package ({"entries": [...], ...}) to a Windows path.
  bool BuildPackage(const std::wstring& out, const std::string& specJson);

 private:
  bool Control(const wchar_t* verb, const wchar_t* path, const std::string& body, std::string* reply);
  testsupport::TempDir dir_{L"updsrv"};
  int port_ = 0;
};

// Script builders for the server.
std::string Rule(const char* method, const char* path, const std::string& replies);
std::string Script(std::initializer_list<std::string> rules);
std::string Reply(int status, const std::string& body, const std::string& more = "");
std::string TextEntry(const std::wstring& name, const std::string& text);
std::string FileEntry(const std::wstring& name, const std::wstring& windowsPath);
std::string PackageSpec(std::initializer_list<std::string> entries, const std::string& more = "");
// The three rules of one update: the version request answered with `manifest`, the POST with
// the location and size of `package` (a file), the GET of that location with the file.
std::string UpdateRules(const std::string& manifest, const std::wstring& package);

// Points the user's Internet Settings at the server as the HTTP proxy for its lifetime (LOCKS
// internet-settings), so the updater's built-in host and port 80 reach it.
class ProxyScope {
 public:
  explicit ProxyScope(int port);
  ~ProxyScope();
  ProxyScope(const ProxyScope&) = delete;
  ProxyScope& operator=(const ProxyScope&) = delete;
};

// The signed fixtures made before the tests (tests/updater/sign-fixtures.sh): each of
// "fixture.dll", "fixture_program.exe" and "bvupd.exe" as "ours", "foreign" (another signer with
// the same subject), "tampered" (ours, a code byte changed after signing) and "unsigned".
std::wstring SignedFixture(const wchar_t* kind, const wchar_t* name);
// The SHA-256 of our test signer's certificate (hexadecimal).
std::wstring OurSignerDigest();

// Sets REG_SZ "UpdateSignerSha256" of the kind's machine product key (32-bit view) for its
// lifetime, restoring what was there (LOCKS product-registry).
class PinScope {
 public:
  PinScope(int kind, const std::wstring& value);
  ~PinScope();
  PinScope(const PinScope&) = delete;
  PinScope& operator=(const PinScope&) = delete;

 private:
  std::wstring key_;
  bool had_ = false;
  std::wstring old_;
};

// Points the user's product key of a kind (its native form, which the library reads before the
// machine key) at a test install for its lifetime (LOCKS product-registry).
class ProductKeyScope {
 public:
  ProductKeyScope(int kind, const std::wstring& installFolder);
  ~ProductKeyScope();
  ProductKeyScope(const ProductKeyScope&) = delete;
  ProductKeyScope& operator=(const ProductKeyScope&) = delete;

 private:
  std::wstring key_;
};

// A stand-in for the update service installed under a name; it records every start and stop
// as a line ("start", "stop") in a file. Removed again at destruction (LOCKS service).
class StandInService {
 public:
  explicit StandInService(const wchar_t* name);
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  bool Installed() const { return installed_; }
  bool Start();
  bool IsRunning() const;
  std::vector<std::string> Record() const;
  void ClearRecord() const;

 private:
  std::wstring name_;
  testsupport::TempDir dir_{L"standin"};
  std::wstring record_;
  bool installed_ = false;
};
// Stops and deletes a service of that name, waiting until it is gone.
bool RemoveServiceIfPresent(const wchar_t* name);

// Text of the newest log file of a folder (as the logger writes it, ANSI code page).
std::wstring NewestLogText(const std::wstring& folder);

// A test install "<temp>\<name>\" with Update\bvupd.exe (a copy of `updater`), bin\,
// Config.xml of the given version and RequestInterfaces.ini of the given edition word.
struct TestInstall {
  TestInstall(const std::wstring& folderName, const std::wstring& updater, const std::wstring& version,
              const std::wstring& edition = L"fastness");
  testsupport::TempDir root{L"inst"};
  std::wstring folder;  // ends in "\"
  std::wstring Updater() const { return folder + L"Update\\bvupd.exe"; }
  std::wstring LogText() const { return NewestLogText(folder + L"Update\\log\\"); }
};

// A version manifest's text.
std::string ManifestXml(const std::string& version, const std::vector<std::string>& paths);

// File contents as bytes; empty when missing.
std::string FileBytes(const std::wstring& path);
// Every file below a folder (relative paths, "\" separated) with its contents.
std::vector<std::pair<std::wstring, std::string>> Snapshot(const std::wstring& folder);

// "会议 <ascii>": the Chinese folder and file names the tests use in both passes.
std::wstring LocalName(const std::wstring& ascii);

}  // namespace updatertest
