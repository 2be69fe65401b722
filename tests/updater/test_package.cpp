// Unpacking the update package (packages built by the simulated server with python's zipfile)
// and the signature check of its program files (fixtures signed before the test).
#include <gtest/gtest.h>

#include <windows.h>

#include "CodeSignature.h"
#include "FileOps.h"
#include "StrUtil.h"
#include "UpdaterTestSupport.h"
#include "ZipPackage.h"

using namespace testsupport;
using namespace updatertest;

namespace {

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new UpdateServer(); }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { ASSERT_TRUE(server_->Started()); }

  std::wstring Package(const std::string& spec) {
    const std::wstring path = dir_ / (L"p" + std::to_wstring(count_++) + L".zip");
    EXPECT_TRUE(server_->BuildPackage(path, spec));
    return path;
  }
  bool Extract(const std::wstring& zip, std::vector<std::wstring>* files, std::wstring* error) {
    return ExtractPackage(zip, out_.path(), L"~rollback", nullptr, files, error);
  }

  static UpdateServer* server_;
  TempDir dir_{L"pkg"};
  TempDir out_{L"out"};
  int count_ = 0;
};
UpdateServer* PackageTest::server_ = nullptr;

}  // namespace

TEST_F(PackageTest, FilesAndFoldersAreWrittenWithTheirParents) {
  const std::wstring picture = L"Resources/" + LocalName(L"logo") + L".png";
  const std::wstring zip = Package("{\"entries\":[" + TextEntry(L"bin/Pelorin_2.1.dll", "dll") + "," +
                                   TextEntry(picture, "png") + "," + TextEntry(L"New Folder/sub/a.txt", "a") + "," +
                                   TextEntry(L"/Update/x.ini", "ini") + ",{\"name\":\"Empty/\"}]}");
  // A read-only leftover of an earlier run is replaced.
  CreateDirectoryW((out_ / L"bin").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(out_ / L"bin\\Pelorin_2.1.dll", "old"));
  SetFileAttributesW((out_ / L"bin\\Pelorin_2.1.dll").c_str(), FILE_ATTRIBUTE_READONLY);
  std::vector<std::wstring> files;
  std::wstring error;
  ASSERT_TRUE(Extract(zip, &files, &error)) << Narrow(error);
  std::wstring pictureRelative = picture;
  for (wchar_t& c : pictureRelative) c = c == L'/' ? L'\\' : c;
  EXPECT_EQ(files, (std::vector<std::wstring>{L"bin\\Pelorin_2.1.dll", pictureRelative, L"New Folder\\sub\\a.txt",
                                              L"Update\\x.ini"}));
  EXPECT_EQ(FileBytes(out_ / L"bin\\Pelorin_2.1.dll"), "dll");
  EXPECT_EQ(FileBytes(out_ / pictureRelative), "png");
  EXPECT_EQ(FileBytes(out_ / L"New Folder\\sub\\a.txt"), "a");
  EXPECT_EQ(FileBytes(out_ / L"Update\\x.ini"), "ini");
  EXPECT_NE(GetFileAttributesW((out_ / L"Empty").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesW((out_ / L"bin\\Pelorin_2.1.dll").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(PackageTest, NamesWithoutTheUtf8FlagAreInTheThreadsAnsiCodePage) {
  // Stored as the code page's bytes, flag bit 11 clear: cp936 in the Chinese pass, cp1252 else.
  const bool chinese = GetACP() == 936;
  const std::wstring name = chinese ? L"\x8D44\x6599/\x62A5\x544A.txt" : L"caf\x00E9/r\x00E9sum\x00E9.txt";
  const char* codePage = chinese ? "cp936" : "cp1252";
  const std::wstring zip = Package("{\"entries\":[{\"name\":" + Json(name) + ",\"name_codepage\":\"" + codePage +
                                   "\",\"text\":\"cp\"}]}");
  std::vector<std::wstring> files;
  std::wstring error;
  ASSERT_TRUE(Extract(zip, &files, &error)) << Narrow(error);
  std::wstring relative = name;
  for (wchar_t& c : relative) c = c == L'/' ? L'\\' : c;
  ASSERT_EQ(files, std::vector<std::wstring>{relative});
  EXPECT_EQ(FileBytes(out_ / relative), "cp");
}

TEST_F(PackageTest, AnEntryThatFailsItsCrcFailsTheUnpacking) {
  for (const char* compression : {"store", "deflate"}) {
    SCOPED_TRACE(compression);
    const std::wstring zip = Package("{\"compression\":\"" + std::string(compression) + "\",\"entries\":[" +
                                     TextEntry(L"a.txt", "fine") + ",{\"name\":\"bin/b.dll\",\"size\":20000}],"
                                     "\"corrupt\":\"bin/b.dll\"}");
    std::vector<std::wstring> files;
    std::wstring error;
    EXPECT_FALSE(Extract(zip, &files, &error));
    EXPECT_FALSE(FileExists(out_ / L"bin\\b.dll")) << "a broken entry is not left behind";
  }
}

TEST_F(PackageTest, AnUnsafeNameWritesNothingAtAll) {
  const wchar_t* unsafe[] = {
      L"../evil.txt",        L"bin/../../evil.txt", L"C:/evil.txt",      L"//server/share/evil.txt",
      L"bin\\..\\..\\evil.txt", L"bin/con.txt",     L"bin/evil.txt.",    L"bin/evil.txt ",
      L"evil.txt:stream",    L"~rollback/bin/a.dll", L"bin//evil.txt",
  };
  for (const wchar_t* name : unsafe) {
    SCOPED_TRACE(Narrow(name));
    // The safe entry comes first: it must not be written either.
    const std::wstring zip = Package("{\"entries\":[" + TextEntry(L"first.txt", "ok") + "," + TextEntry(name, "evil") + "]}");
    std::vector<std::wstring> files;
    std::wstring error;
    EXPECT_FALSE(Extract(zip, &files, &error));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(ListFiles(out_.path()).empty());
    EXPECT_FALSE(FileExists(dir_ / L"evil.txt"));
  }
}

TEST_F(PackageTest, WhatIsNoZipArchiveFails) {
  const std::wstring junk = dir_ / L"junk.zip";
  ASSERT_TRUE(WriteFileBytes(junk, std::string(5000, 'j')));
  const std::wstring empty = dir_ / L"empty.zip";
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  for (const std::wstring& zip : {junk, empty, dir_ / L"missing.zip"}) {
    std::vector<std::wstring> files;
    std::wstring error;
    EXPECT_FALSE(Extract(zip, &files, &error)) << Narrow(zip);
  }
}

// ---- Bounds and left-out names ----

TEST_F(PackageTest, EntriesBeyondTheCountOrTheFreeSpaceWriteNothing) {
  const std::wstring three = Package(PackageSpec({TextEntry(L"a.txt", "a"), TextEntry(L"b/b.txt", "b"),
                                                  "{\"name\":\"c.bin\",\"size\":100000}"}));
  std::vector<std::wstring> files;
  std::wstring error;
  ExtractOptions options;
  options.maxEntries = 3;
  ASSERT_TRUE(ExtractPackage(three, out_.path(), nullptr, nullptr, &files, &error, options)) << Narrow(error);
  EXPECT_EQ(files.size(), 3u);
  options.maxEntries = 2;
  TempDir other(L"out2");
  EXPECT_FALSE(ExtractPackage(three, other.path(), nullptr, nullptr, &files, &error, options));
  EXPECT_TRUE(ListFiles(other.path()).empty());

  // The declared total (100,002 bytes) plus 64 MiB must be free on the folder's volume.
  options.maxEntries = 10000;
  const unsigned long long needed = 100002ull + 64ull * 1024 * 1024;
  unsigned long long free = needed - 1;
  options.freeBytes = [&](const std::wstring&) { return free; };
  TempDir third(L"out3");
  EXPECT_FALSE(ExtractPackage(three, third.path(), nullptr, nullptr, &files, &error, options));
  EXPECT_TRUE(ListFiles(third.path()).empty());
  EXPECT_NE(error.find(L"free"), std::wstring::npos) << Narrow(error);
  free = needed;
  EXPECT_TRUE(ExtractPackage(three, third.path(), nullptr, nullptr, &files, &error, options)) << Narrow(error);
}

TEST_F(PackageTest, MoreThanTenThousandEntriesAreRefused) {
  std::string entries;
  for (int i = 0; i < 10001; ++i) entries += std::string(i ? "," : "") + "{\"name\":\"f/" + std::to_string(i) + "\"}";
  const std::wstring zip = Package("{\"entries\":[" + entries + "],\"compression\":\"store\"}");
  std::vector<std::wstring> files;
  std::wstring error;
  EXPECT_FALSE(Extract(zip, &files, &error));
  EXPECT_NE(error.find(L"10001"), std::wstring::npos) << Narrow(error);
  EXPECT_FALSE(IsExistingFolder(out_ / L"f"));
}

TEST_F(PackageTest, NamesWithAPartBeginningWithADotAreLeftOut) {
  const std::wstring zip = Package(PackageSpec({TextEntry(L"bin/a.txt", "a"), TextEntry(L".DS_Store", "mac"),
                                                TextEntry(L"__MACOSX/._a.txt", "fork"),
                                                "{\"name\":\".pad\",\"fill\":200000}", TextEntry(L"x/.git/config", "g")}));
  std::vector<std::wstring> files, skipped;
  std::wstring error;
  ExtractOptions options;
  options.skipped = &skipped;
  ASSERT_TRUE(ExtractPackage(zip, out_.path(), nullptr, nullptr, &files, &error, options)) << Narrow(error);
  EXPECT_EQ(files, std::vector<std::wstring>{L"bin\\a.txt"});
  EXPECT_EQ(skipped.size(), 4u);
  EXPECT_EQ(Snapshot(out_.path()),
            (std::vector<std::pair<std::wstring, std::string>>{{L"bin\\", "<folder>"}, {L"bin\\a.txt", "a"}}));
}

// ---- Signatures ----

TEST(Signature, OnlyAnUnchangedFileOfThePinnedSignerPasses) {
  const std::string ours = Narrow(OurSignerDigest());
  ASSERT_EQ(ours.size(), 64u);
  const std::vector<std::string> pins{std::string(64, '0'), ours};
  for (const wchar_t* name : {L"fixture.dll", L"fixture_program.exe", L"bvupd.exe"}) {
    SCOPED_TRACE(Narrow(name));
    std::wstring detail;
    EXPECT_TRUE(VerifyUpdateSignature(SignedFixture(L"ours", name), pins, &detail)) << Narrow(detail);
    // Same subject and issuer, another key: passes WinVerifyTrust without a chain, not the pin.
    EXPECT_FALSE(VerifyUpdateSignature(SignedFixture(L"foreign", name), pins, &detail));
    EXPECT_NE(detail.find(L"not pinned"), std::wstring::npos) << Narrow(detail);
    // Its embedded signer is ours, but the code changed after signing.
    EXPECT_FALSE(VerifyUpdateSignature(SignedFixture(L"tampered", name), pins, &detail));
    EXPECT_FALSE(VerifyUpdateSignature(SignedFixture(L"unsigned", name), pins, &detail));
    // No pins: nothing passes.
    EXPECT_FALSE(VerifyUpdateSignature(SignedFixture(L"ours", name), {}, &detail));
  }
  EXPECT_EQ(SignerDigest(SignedFixture(L"ours", L"fixture.dll")), ours);
}

TEST(Signature, AHeldFileIsCheckedThroughItsHandleAndCannotBeChangedMeanwhile) {
  const std::vector<std::string> pins{Narrow(OurSignerDigest())};
  TempDir dir(L"held");
  const std::wstring path = dir / L"fixture.dll";
  ASSERT_TRUE(CopyFileW(SignedFixture(L"ours", L"fixture.dll").c_str(), path.c_str(), FALSE));
  DWORD error = 0;
  CheckedFile held = OpenFileForCheck(path, &error);
  ASSERT_TRUE(held.valid()) << error;
  EXPECT_EQ(held.path(), path);
  std::wstring detail;
  EXPECT_TRUE(VerifyHeldFile(held, pins, &detail)) << Narrow(detail);
  EXPECT_TRUE(IsProgramFile(held));
  // While it is held nobody writes, replaces, renames or deletes it.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(CopyFileW(SignedFixture(L"tampered", L"fixture.dll").c_str(), path.c_str(), FALSE));
  EXPECT_FALSE(MoveFileExW(path.c_str(), (dir / L"moved.dll").c_str(), 0));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  // Still the same check, twice through the same handle (nothing moved its position).
  EXPECT_TRUE(VerifyHeldFile(held, pins, &detail)) << Narrow(detail);
  // Readers may still open it (CreateProcess, LoadLibrary and CopyFile read it).
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  EXPECT_TRUE(CopyFileW(path.c_str(), (dir / L"copy.dll").c_str(), FALSE));
  held.Close();
  EXPECT_TRUE(DeleteFileW(path.c_str())) << "released when closed";

  // A file someone else holds for writing cannot be taken for the check.
  const std::wstring busy = dir / L"busy.exe";
  ASSERT_TRUE(CopyFileW(SignedFixture(L"ours", L"fixture_program.exe").c_str(), busy.c_str(), FALSE));
  HANDLE other = CreateFileW(busy.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(OpenFileForCheck(busy, &error).valid());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(VerifyUpdateSignature(busy, pins, &detail));
  CloseHandle(other);
  // Neither a folder nor a missing file is held.
  EXPECT_FALSE(OpenFileForCheck(dir.path()).valid());
  EXPECT_FALSE(OpenFileForCheck(dir / L"missing.dll").valid());
  EXPECT_FALSE(VerifyHeldFile(CheckedFile(), pins, &detail));
}

TEST(Signature, PeImagesAreRecognisedByTheirContent) {
  TempDir dir(L"pe");
  const std::string real = FileBytes(SignedFixture(L"unsigned", L"fixture.dll"));
  ASSERT_GT(real.size(), 1024u);
  auto at = [](std::string bytes, size_t offset, const std::string& part) {
    bytes.replace(offset, part.size(), part);
    return bytes;
  };
  std::string dos(64, '\0');  // "MZ", the PE header at 64, a 20-byte file header after it
  dos[0] = 'M';
  dos[1] = 'Z';
  dos[0x3C] = 64;
  const std::string small = dos + std::string("PE\0\0", 4) + std::string(20, '\x01');
  const struct {
    const wchar_t* name;
    std::string bytes;
    bool image;
  } cases[] = {
      {L"fixture.dat", real, true},
      {L"small.bin", small, true},
      {L"noheader.bin", small.substr(0, small.size() - 1), false},  // file header cut short
      {L"wrongsig.bin", at(small, 64, std::string("NE\0\0", 4)), false},
      {L"farout.bin", at(small, 0x3C, std::string("\xFF\xFF\x00\x00", 4)), false},
      {L"lower.bin", at(small, 0, "mz"), false},
      {L"text.ini", "[a]\r\nb=1\r\n", false},
      {L"short.bin", "MZ", false},
      {L"empty.xml", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const std::wstring path = dir / c.name;
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    const CheckedFile held = OpenFileForCheck(path);
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(IsPeImage(held), c.image);
    EXPECT_EQ(IsProgramFile(held), c.image);
  }
}

TEST(Signature, PinsAreTheRegistryListOfTheKindsMachineKey) {
  const std::wstring ours = OurSignerDigest();
  std::wstring formatted;  // openssl's form: upper case with colons
  for (size_t i = 0; i < ours.size(); i += 2) {
    if (i) formatted += L':';
    formatted += ours.substr(i, 2);
  }
  CharUpperBuffW(&formatted[0], static_cast<DWORD>(formatted.size()));
  RegistrySandbox sandbox;
  EXPECT_TRUE(UpdateSignerPins(1).empty()) << "no build option in test builds, no registry value";
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tolvane\\OutlookAddins", L"UpdateSignerSha256",
                           std::wstring(64, L'1') + L";" + formatted, KEY_WOW64_32KEY));
  EXPECT_EQ(UpdateSignerPins(1), (std::vector<std::string>{std::string(64, '1'), Narrow(ours)}));
  EXPECT_TRUE(UpdateSignerPins(0).empty()) << "the Office kind has its own key";
}
