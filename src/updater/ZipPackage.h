// Unpacks the update package (a ZIP archive) into the work folder with zlib's minizip.
//
// Entry names are UTF-8 when the entry's flag bit 11 is set, else in the thread's ANSI code
// page. Every name is checked before anything is written (MakeSafeRelativePath; the name's one
// leading separator is stripped), so a package with one unsafe name writes nothing. Each entry
// is checked against its CRC and its announced size; any failure fails the whole unpacking.
//
// Bounds: at most ExtractOptions::maxEntries entries; before anything is written the folder's
// volume must have the declared uncompressed total plus reserveBytes free; an entry stops being
// written as soon as it passes its declared size. An entry whose path has a part beginning with
// "." (".DS_Store", "__MACOSX/._x", ".pad") is not extracted: such names are never listed in a
// manifest and the work folder's removal leaves them behind.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct ExtractOptions {
  unsigned long long maxEntries = 10000;
  unsigned long long reserveBytes = 64ull * 1024 * 1024;
  // Free bytes on the folder's volume; empty: asked of the system.
  std::function<unsigned long long(const std::wstring& folder)> freeBytes;
  // Receives the entries left out for their "." part (may be null).
  std::vector<std::wstring>* skipped = nullptr;
};

// Extracts every entry below folder (ending in "\"), creating folders as needed, and gives
// each file normal attributes. No entry may lie below reservedName (the work folder's backup
// folder). stopRequested is asked between entries and blocks; a stop fails the unpacking.
// *files receives the relative paths of the files written. False, with *error saying why, when
// the archive does not open or any entry is unsafe, encrypted, broken or cannot be written.
bool ExtractPackage(const std::wstring& zipPath, const std::wstring& folder, const wchar_t* reservedName,
                    const std::function<bool()>& stopRequested, std::vector<std::wstring>* files,
                    std::wstring* error, const ExtractOptions& options = {});
