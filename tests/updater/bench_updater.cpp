// Throughput of the updater's two bulk paths against plain baselines measured in the same run:
//  - unpacking a ~50 MB package (ExtractPackage: names, checks, CRC) against raw zlib inflate of
//    the same entries into the same files;
//  - HttpOperator::RequestDownload of that package (POST, then the located GET) against a raw
//    WinINet read of the same bytes in the same block size.
// Each figure is the best of a few rounds; the ratio is baseline time / our time (1.0 = as
// fast as the baseline). Target: at least 0.8.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "HttpOperator.h"
#include "UpdaterTestSupport.h"
#include "ZipPackage.h"

extern "C" {
#include "unzip.h"
#include "iowin32.h"
#include "zlib.h"
}

using namespace testsupport;
using namespace updatertest;

namespace {

constexpr int kRounds = 7;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

template <class F>
double Best(F&& run) {
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    if (!run()) return -1;
    QueryPerformanceCounter(&b);
    best = std::min(best, Seconds(a, b));
  }
  return best;
}

// The baseline of unpacking: every entry's deflated bytes read straight from the archive and
// inflated with zlib into its file, without names, checks or CRC.
bool RawInflate(const std::wstring& zipPath, const std::wstring& folder) {
  zlib_filefunc64_def functions = {};
  fill_win32_filefunc64W(&functions);
  unzFile zip = unzOpen2_64(zipPath.c_str(), &functions);
  if (!zip) return false;
  struct Entry {
    std::wstring name;
    ZPOS64_T offset, compressed, size;
  };
  std::vector<Entry> entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info = {};
    char name[512] = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0);
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    entries.push_back({std::wstring(name, name + strlen(name)), unzGetCurrentFileZStreamPos64(zip),
                       info.compressed_size, info.uncompressed_size});
    unzCloseCurrentFile(zip);
  }
  unzClose(zip);
  HANDLE archive = CreateFileW(zipPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (archive == INVALID_HANDLE_VALUE) return false;
  std::vector<Bytef> in(256 * 1024), out(256 * 1024);
  bool ok = true;
  for (const Entry& e : entries) {
    std::wstring path = folder + e.name;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ok = false;
      break;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(e.offset);
    SetFilePointerEx(archive, at, nullptr, FILE_BEGIN);
    z_stream stream = {};
    inflateInit2(&stream, -MAX_WBITS);
    ZPOS64_T left = e.compressed;
    int rc = Z_OK;
    while (rc != Z_STREAM_END && ok) {
      if (stream.avail_in == 0 && left > 0) {
        DWORD read = 0;
        ReadFile(archive, in.data(), static_cast<DWORD>(std::min<ZPOS64_T>(in.size(), left)), &read, nullptr);
        left -= read;
        stream.next_in = in.data();
        stream.avail_in = read;
      }
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&stream, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) ok = false;
      DWORD written = 0;
      WriteFile(file, out.data(), static_cast<DWORD>(out.size() - stream.avail_out), &written, nullptr);
    }
    inflateEnd(&stream);
    CloseHandle(file);
  }
  CloseHandle(archive);
  return ok;
}

// The baseline of the download: the package URL read with WinINet in the same blocks.
bool RawRead(const std::wstring& url, const std::wstring& output) {
  HINTERNET session = InternetOpenW(L"MSIE/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET request = InternetOpenUrlW(session, url.c_str(), nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0);
  HANDLE file = CreateFileW(output.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = request && file != INVALID_HANDLE_VALUE;
  std::vector<BYTE> block(HttpOperator::kBlockSize);
  while (ok) {
    DWORD read = 0;
    if (!InternetReadFile(request, block.data(), HttpOperator::kBlockSize, &read)) ok = false;
    if (!read) break;
    DWORD written = 0;
    WriteFile(file, block.data(), read, &written, nullptr);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (request) InternetCloseHandle(request);
  InternetCloseHandle(session);
  return ok;
}

}  // namespace

int main() {
  UpdateServer server;
  if (!server.Started()) {
    printf("bench_updater: the update server did not start\n");
    return 1;
  }
  ProxyScope proxy(server.Port());
  TempDir dir(L"bench");
  const std::wstring package = dir / L"large.zip";
  // A ~50 MB package: ten parts of data that does not compress, two of text that does.
  std::string entries;
  for (int i = 0; i < 12; ++i) {
    if (i) entries += ",";
    const std::string name = "\"bin/part" + std::to_string(i) + ".dat\"";
    entries += i < 10 ? "{\"name\":" + name + ",\"size\":5242880,\"seed\":" + std::to_string(i) + "}"
                      : "{\"name\":" + name + ",\"fill\":5242880}";
  }
  if (!server.BuildPackage(package, "{\"entries\":[" + entries + "]}")) {
    printf("bench_updater: the package was not built\n");
    return 1;
  }
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExW(package.c_str(), GetFileExInfoStandard, &data);
  const double packageMb = data.nFileSizeLow / 1048576.0;
  const double contentMb = 60.0;

  TempDir ours(L"ours"), raw(L"raw");
  CreateDirectoryW((raw.path() + L"bin").c_str(), nullptr);
  const double unpack = Best([&] {
    std::vector<std::wstring> files;
    std::wstring error;
    return ExtractPackage(package, ours.path(), L"~rollback", nullptr, &files, &error);
  });
  const double inflateRaw = Best([&] { return RawInflate(package, raw.path()); });
  printf("unpack %.0f MB: ExtractPackage %.3f s (%.1f MB/s), raw zlib inflate %.3f s (%.1f MB/s), ratio %.2f (target >= 0.8)\n",
         contentMb, unpack, contentMb / unpack, inflateRaw, contentMb / inflateRaw, inflateRaw / unpack);

  if (!server.Script(Script({UpdateRules(ManifestXml("x_2", {}), package)}))) return 1;
  UpdateFileList list;
  list.items.push_back({L"/bin/part0.dat", L"x_2"});
  const std::wstring output = dir / L"tmp.zip";
  const double download = Best([&] {
    HttpOperator http(HttpOperator::Context{L"C:\\bench\\Update\\bvupd.exe", L"", nullptr, 1000});
    int progress = 0;
    return SUCCEEDED(http.RequestDownload(L"meeting.tolvane.com/upgradeserver/download?", L"80", output, list, &progress));
  });
  const double readRaw = Best([&] { return RawRead(L"http://meeting.tolvane.com/files/update.zip", dir / L"raw.zip"); });
  printf("download %.1f MB: RequestDownload %.3f s (%.1f MB/s), raw WinINet read %.3f s (%.1f MB/s), ratio %.2f (target >= 0.8)\n",
         packageMb, download, packageMb / download, readRaw, packageMb / readRaw, readRaw / download);
  // What a request costs beside its bytes (POST, second session, settings reads): a tiny package.
  const std::wstring tiny = dir / L"tiny.zip";
  if (!server.BuildPackage(tiny, "{\"entries\":[{\"name\":\"a.txt\",\"text\":\"a\"}]}")) return 1;
  if (!server.Script(Script({UpdateRules(ManifestXml("x_2", {}), tiny)}))) return 1;
  const double fixed = Best([&] {
    HttpOperator http(HttpOperator::Context{L"C:\\bench\\Update\\bvupd.exe", L"", nullptr, 1000});
    int progress = 0;
    return SUCCEEDED(http.RequestDownload(L"meeting.tolvane.com/upgradeserver/download?", L"80", output, list, &progress));
  });
  printf("request overhead (a package of %u bytes): %.1f ms\n", static_cast<unsigned>(FileBytes(tiny).size()),
         fixed * 1000);
  return unpack > 0 && inflateRaw > 0 && download > 0 && readRaw > 0 ? 0 : 1;
}
