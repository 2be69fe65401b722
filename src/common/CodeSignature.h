// The signature check of program files that a LocalSystem process installs, starts or loads from
// a folder a user may be able to write (the updater's downloaded packages, the service's and the
// repair tool's programs and DLLs). A file passes when WinVerifyTrust (generic verify v2, no UI,
// no revocation check) accepts it AND its primary signer's certificate is a pinned one: the
// SHA-256 of the certificate's encoded form is in the pin list. The signer is taken from
// WinVerifyTrust's own provider data of this verification (a tampered file's embedded signer is
// never looked at on its own).
//
// The pin list is the union of the build option BRIVON_UPDATE_SIGNER_SHA256 (empty unless a
// release sets its signer) and the string value "UpdateSignerSha256" (REG_SZ or REG_EXPAND_SZ,
// taken as it stands, never expanded) under the kind's product key in HKEY_LOCAL_MACHINE, 32-bit
// view (written by the installer or an administrator). Both are semicolon-separated lists of
// hexadecimal digests (blanks and colons ignored), so a signer can be renewed. An empty list
// accepts no program file.
//
// The file checked must be the file used: open it with OpenFileForCheck, which denies writes and
// deletion (and renames) to everyone else, check the held file with VerifyHeldFile, and keep the
// CheckedFile open until the program has been started, the DLL loaded or regsvr32 has ended, or
// the file has been copied into place. Then nobody can swap or change it between check and use.
// Everything here runs on the caller's thread and keeps no state.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Handles.h"

// Digests as 64 lower-case hexadecimal characters; malformed items are dropped.
std::vector<std::string> ParseSignerPins(const std::wstring& text);
// The build option's pins and the registry's, for product kind 1 (Outlook) or 0 (Office).
std::vector<std::string> UpdateSignerPins(int kind);

// True for a name ending in one of the program kinds ".exe", ".dll", ".ocx", ".cpl", ".scr",
// ".sys", ".com", ".drv", in any case.
bool IsProgramFileName(const std::wstring& name);

// A file opened for the check: read access, shared for reading only, so while it is held no one
// can open it for writing, delete it or rename it. Move-only; closes its handle when destroyed.
class CheckedFile {
 public:
  CheckedFile() = default;
  CheckedFile(CheckedFile&&) noexcept = default;
  CheckedFile& operator=(CheckedFile&&) noexcept = default;

  bool valid() const noexcept { return handle_.valid(); }
  HANDLE handle() const noexcept { return handle_.get(); }
  const std::wstring& path() const noexcept { return path_; }
  // Closes the handle; the file may be changed again from then on.
  void Close() noexcept { handle_.reset(); }

 private:
  friend CheckedFile OpenFileForCheck(const std::wstring& path, DWORD* error);
  ScopedHandle handle_;
  std::wstring path_;
};

// Opens an existing regular file for the check (no directory, no device). On failure the result
// is not valid() and *error holds GetLastError (ERROR_SHARING_VIOLATION while someone else has
// it open for writing or deleting).
CheckedFile OpenFileForCheck(const std::wstring& path, DWORD* error = nullptr);

// True when the held file's content is a PE image: "MZ", and at the offset its DOS header names a
// "PE\0\0" signature with a whole file header inside the file. Reads through the handle without
// moving anything the caller relies on.
bool IsPeImage(const CheckedFile& file);
// A program file by name (IsProgramFileName) or by content (IsPeImage): the files that need a
// pinned signer.
bool IsProgramFile(const CheckedFile& file);

// True when the held file is signed, unchanged and signed by a pinned signer; verified through
// its handle. *detail says why not (and the signer's digest, when there is one).
bool VerifyHeldFile(const CheckedFile& file, const std::vector<std::string>& pins, std::wstring* detail);

// The same check by path: opens the file for the check, verifies it and closes it again. Only for
// callers that do not use the file afterwards; the others hold it with OpenFileForCheck.
bool VerifyUpdateSignature(const std::wstring& path, const std::vector<std::string>& pins, std::wstring* detail);

// The primary signer's SHA-256 of a file that WinVerifyTrust accepts; empty otherwise. The handle
// may be null (the path is opened by WinVerifyTrust then).
std::string SignerDigest(const std::wstring& path, long* trustResult = nullptr, HANDLE file = nullptr);
