#include "ZipPackage.h"

#include <windows.h>

#include <vector>

#include "FileOps.h"
#include "Handles.h"
#include "SafePath.h"
#include "StrUtil.h"

extern "C" {
#include "unzip.h"
// After unzip.h: it needs ioapi.h's declarations.
#include "iowin32.h"
}

namespace {

struct ZipTraits {
  using type = unzFile;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { unzClose(h); }
};
using ScopedZip = ScopedResource<ZipTraits>;

constexpr unsigned long kUtf8NameFlag = 1u << 11;
constexpr unsigned long kEncryptedFlag = 1u << 0;
constexpr unsigned kReadBlock = 256 * 1024;

ScopedZip OpenZip(const std::wstring& path) {
  zlib_filefunc64_def functions = {};
  fill_win32_filefunc64W(&functions);
  return ScopedZip(unzOpen2_64(path.c_str(), &functions));
}

// The entry's name as Windows text: UTF-8 by flag bit 11, else the thread's ANSI code page.
bool DecodeName(const std::string& raw, unsigned long flags, std::wstring* name) {
  name->clear();
  if (raw.empty()) return false;
  const UINT codePage = (flags & kUtf8NameFlag) ? CP_UTF8 : CP_THREAD_ACP;
  const DWORD strict = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int n = MultiByteToWideChar(codePage, strict, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
  if (n <= 0) return false;
  name->assign(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, strict, raw.data(), static_cast<int>(raw.size()), &(*name)[0], n);
  return true;
}

struct RawEntry {
  std::wstring relative;  // "\"-separated, without a leading separator
  bool folder = false;
  unsigned long long size = 0;
};

bool ReadEntries(unzFile zip, const wchar_t* reservedName, unsigned long long maxEntries,
                 std::vector<RawEntry>* entries, std::wstring* error) {
  unz_global_info64 global = {};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    *error = L"the package's directory cannot be read";
    return false;
  }
  if (global.number_entry > maxEntries) {
    *error = StrFormat(L"the package has %I64u entries, more than %I64u", static_cast<unsigned long long>(global.number_entry),
                       maxEntries);
    return false;
  }
  if (global.number_entry == 0) return true;
  int rc = unzGoToFirstFile(zip);
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    if (rc != UNZ_OK) {
      *error = L"the package's directory cannot be read";
      return false;
    }
    unz_file_info64 info = {};
    char nameBuffer[4096] = {};
    if (unzGetCurrentFileInfo64(zip, &info, nameBuffer, sizeof(nameBuffer) - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof(nameBuffer)) {
      *error = L"an entry of the package cannot be read";
      return false;
    }
    std::wstring name;
    if (!DecodeName(std::string(nameBuffer, info.size_filename), info.flag, &name)) {
      *error = L"an entry name of the package cannot be decoded";
      return false;
    }
    RawEntry raw;
    if (!MakeSafeRelativePath(name, &raw.relative, &raw.folder, reservedName)) {
      *error = L"unsafe entry name: " + name;
      return false;
    }
    if (info.flag & kEncryptedFlag) {
      *error = L"encrypted entry: " + name;
      return false;
    }
    raw.size = info.uncompressed_size;
    entries->push_back(raw);
    rc = unzGoToNextFile(zip);
  }
  return true;
}

bool ExtractCurrent(unzFile zip, const std::wstring& target, unsigned long long size,
                    const std::function<bool()>& stopRequested, std::vector<char>* block, std::wstring* error) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    *error = L"an entry does not open: " + target;
    return false;
  }
  bool ok = true;
  unsigned long long total = 0;
  {
    // A leftover of an earlier run may be read-only.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    ScopedHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) {
      *error = StrFormat(L"cannot create %s (error %u)", target.c_str(), GetLastError());
      ok = false;
    }
    while (ok) {
      if (stopRequested && stopRequested()) {
        *error = L"stopped";
        ok = false;
        break;
      }
      const int n = unzReadCurrentFile(zip, block->data(), static_cast<unsigned>(block->size()));
      if (n < 0) {
        *error = StrFormat(L"entry data broken: %s (%d)", target.c_str(), n);
        ok = false;
        break;
      }
      if (n == 0) break;
      if (total + static_cast<unsigned>(n) > size) {
        *error = L"entry larger than it declares: " + target;
        ok = false;
        break;
      }
      DWORD written = 0;
      if (!WriteFile(file.get(), block->data(), static_cast<DWORD>(n), &written, nullptr) ||
          written != static_cast<DWORD>(n)) {
        *error = StrFormat(L"cannot write %s (error %u)", target.c_str(), GetLastError());
        ok = false;
        break;
      }
      total += static_cast<unsigned>(n);
    }
  }
  // Closing the entry after reading it whole compares its CRC.
  const int closed = unzCloseCurrentFile(zip);
  if (ok && closed == UNZ_CRCERROR) {
    *error = L"CRC mismatch: " + target;
    ok = false;
  } else if (ok && closed != UNZ_OK) {
    *error = L"entry does not close: " + target;
    ok = false;
  }
  if (ok && total != size) {
    *error = L"entry size mismatch: " + target;
    ok = false;
  }
  if (!ok) {
    RemoveFile(target);
    return false;
  }
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  return true;
}

}  // namespace

bool ExtractPackage(const std::wstring& zipPath, const std::wstring& folder, const wchar_t* reservedName,
                    const std::function<bool()>& stopRequested, std::vector<std::wstring>* files,
                    std::wstring* error, const ExtractOptions& options) {
  files->clear();
  if (options.skipped) options.skipped->clear();
  ScopedZip zip = OpenZip(zipPath);
  if (!zip) {
    *error = L"the package does not open as a ZIP archive";
    return false;
  }
  std::vector<RawEntry> entries;
  if (!ReadEntries(zip.get(), reservedName, options.maxEntries, &entries, error)) return false;
  unsigned long long total = 0;
  for (const RawEntry& raw : entries) {
    if (HasDotPart(raw.relative)) continue;
    total = raw.size > ~0ull - total ? ~0ull : total + raw.size;  // saturates
  }
  unsigned long long freeBytes = 0;
  if (options.freeBytes) {
    freeBytes = options.freeBytes(folder);
  } else {
    // The volume of the nearest folder that exists (the folder itself may not yet).
    std::wstring existing = folder;
    while (!existing.empty() && !IsExistingFolder(existing)) existing = ParentFolder(existing);
    ULARGE_INTEGER available = {};
    if (!existing.empty() && GetDiskFreeSpaceExW((existing + L"\\").c_str(), &available, nullptr, nullptr)) {
      freeBytes = available.QuadPart;
    }
  }
  if (total > ~0ull - options.reserveBytes || freeBytes < total + options.reserveBytes) {
    *error = StrFormat(L"the package unpacks to %I64u bytes; %I64u are free, %I64u more are kept free", total, freeBytes,
                       options.reserveBytes);
    return false;
  }
  // Every name is known to be safe: only now is anything written.
  std::vector<char> block(kReadBlock);
  int rc = unzGoToFirstFile(zip.get());
  for (const RawEntry& raw : entries) {
    if (rc != UNZ_OK) {
      *error = L"the package's directory cannot be read";
      return false;
    }
    if (stopRequested && stopRequested()) {
      *error = L"stopped";
      return false;
    }
    if (HasDotPart(raw.relative)) {
      if (options.skipped) options.skipped->push_back(raw.relative);
      rc = unzGoToNextFile(zip.get());
      continue;
    }
    std::wstring target;
    if (!JoinUnder(folder, raw.relative, &target)) {
      *error = L"entry outside the work folder: " + raw.relative;
      return false;
    }
    if (raw.folder) {
      if (!CreateFolders(target)) {
        *error = L"cannot create folder " + target;
        return false;
      }
    } else {
      if (!CreateFolders(ParentFolder(target))) {
        *error = L"cannot create folder for " + target;
        return false;
      }
      if (!ExtractCurrent(zip.get(), target, raw.size, stopRequested, &block, error)) return false;
      files->push_back(raw.relative);
    }
    rc = unzGoToNextFile(zip.get());
  }
  return true;
}
