#include "CodeSignature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>

#include "RegUtil.h"
#include "StrUtil.h"

#ifndef BRIVON_UPDATE_SIGNER_SHA256
#define BRIVON_UPDATE_SIGNER_SHA256 ""
#endif

namespace {

constexpr DWORD kPinListChars = 8192;

std::string HexOf(const BYTE* data, DWORD size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (DWORD i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

}  // namespace

std::vector<std::string> ParseSignerPins(const std::wstring& text) {
  std::vector<std::string> pins;
  std::string current;
  auto flush = [&] {
    if (current.size() == 64 && std::find(pins.begin(), pins.end(), current) == pins.end()) pins.push_back(current);
    current.clear();
  };
  for (wchar_t c : text) {
    if (c == L';') {
      flush();
    } else if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')) {
      current += static_cast<char>(c);
    } else if (c >= L'A' && c <= L'F') {
      current += static_cast<char>(c - L'A' + L'a');
    } else if (c == L':' || c == L' ' || c == L'\t') {
      continue;
    } else {
      current.assign(100, 'x');  // not a digest: the item is dropped
    }
  }
  flush();
  return pins;
}

std::vector<std::string> UpdateSignerPins(int kind) {
  std::vector<std::string> pins = ParseSignerPins(ToWide(BRIVON_UPDATE_SIGNER_SHA256, CP_UTF8));
  const wchar_t* key = kind == 1 ? L"SOFTWARE\\Tolvane\\OutlookAddins" : L"Software\\Tolvane\\OfficeAddins";
  std::wstring value;
  if (ReadRegString(HKEY_LOCAL_MACHINE, key, L"UpdateSignerSha256", KEY_WOW64_32KEY, kPinListChars, &value)) {
    for (const std::string& pin : ParseSignerPins(value)) {
      if (std::find(pins.begin(), pins.end(), pin) == pins.end()) pins.push_back(pin);
    }
  }
  return pins;
}

bool IsProgramFileName(const std::wstring& name) {
  if (name.size() < 4) return false;
  const std::wstring tail = name.substr(name.size() - 4);
  return CompareStringOrdinal(tail.c_str(), 4, L".exe", 4, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(tail.c_str(), 4, L".dll", 4, TRUE) == CSTR_EQUAL;
}

std::string SignerDigest(const std::wstring& path, long* trustResult) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (trustResult) *trustResult = result;
  std::string digest;
  if (result == ERROR_SUCCESS) {
    // The signer this verification accepted, from its own provider data.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
      const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
      BYTE hash[32] = {};
      DWORD size = sizeof(hash);
      if (CryptHashCertificate(0, CALG_SHA_256, 0, certificate->pbCertEncoded, certificate->cbCertEncoded, hash,
                               &size) &&
          size == sizeof(hash)) {
        digest = HexOf(hash, size);
      }
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return digest;
}

bool VerifyUpdateSignature(const std::wstring& path, const std::vector<std::string>& pins, std::wstring* detail) {
  long trust = 0;
  const std::string digest = SignerDigest(path, &trust);
  if (trust != ERROR_SUCCESS) {
    if (detail) *detail = StrFormat(L"WinVerifyTrust 0x%08X", static_cast<unsigned>(trust));
    return false;
  }
  if (digest.empty()) {
    if (detail) *detail = L"no signer certificate";
    return false;
  }
  if (std::find(pins.begin(), pins.end(), digest) == pins.end()) {
    if (detail) *detail = L"signer not pinned: " + ToWide(digest, CP_UTF8);
    return false;
  }
  if (detail) *detail = L"signer " + ToWide(digest, CP_UTF8);
  return true;
}
