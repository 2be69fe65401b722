// The signature check of downloaded program files. A file passes when WinVerifyTrust (generic
// verify v2, no UI, no revocation check) accepts it AND its primary signer's certificate is a
// pinned one: the SHA-256 of the certificate's encoded form is in the pin list. The signer is
// taken from WinVerifyTrust's own provider data of this verification (a tampered file's
// embedded signer is never looked at on its own).
//
// The pin list is the union of the build option BRIVON_UPDATE_SIGNER_SHA256 (empty unless a
// release sets its signer) and the REG_SZ "UpdateSignerSha256" under the kind's product key in
// HKEY_LOCAL_MACHINE, 32-bit view (written by the installer or an administrator). Both are
// semicolon-separated lists of hexadecimal digests (blanks and colons ignored), so a signer can
// be renewed. An empty list accepts no program file.
#pragma once
#include <string>
#include <vector>

// Digests as 64 lower-case hexadecimal characters; malformed items are dropped.
std::vector<std::string> ParseSignerPins(const std::wstring& text);
// The build option's pins and the registry's, for product kind 1 (Outlook) or 0 (Office).
std::vector<std::string> UpdateSignerPins(int kind);

// True for a name ending in ".exe" or ".dll" in any case: the files that are checked.
bool IsProgramFileName(const std::wstring& name);

// True when the file is signed, unchanged and signed by a pinned signer. *detail says why not
// (and the signer's digest, when there is one).
bool VerifyUpdateSignature(const std::wstring& path, const std::vector<std::string>& pins, std::wstring* detail);

// The primary signer's SHA-256 of a file that WinVerifyTrust accepts; empty otherwise.
std::string SignerDigest(const std::wstring& path, long* trustResult = nullptr);
