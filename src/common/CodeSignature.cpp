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

// The trust functions, looked up at run time in the system's own wintrust.dll and crypt32.dll:
// linking their import libraries into the common library would hand every DLL that links it
// their DllRegisterServer and DllUnregisterServer (the add-in's .def exports take those names).
struct TrustFunctions {
  using VerifyFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);
  using ProvDataFn = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
  using ProvSignerFn = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
  using HashFn = BOOL(WINAPI*)(HCRYPTPROV_LEGACY, ALG_ID, DWORD, const BYTE*, DWORD, BYTE*, DWORD*);
  VerifyFn verify = nullptr;
  ProvDataFn provData = nullptr;
  ProvSignerFn provSigner = nullptr;
  HashFn hash = nullptr;
  bool Complete() const { return verify && provData && provSigner && hash; }
};

template <class F>
F Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Loaded once for the process (and kept loaded); thread-safe.
const TrustFunctions& Trust() {
  static const TrustFunctions functions = [] {
    TrustFunctions f;
    HMODULE wintrust = LoadLibraryExW(L"wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    f.verify = Lookup<TrustFunctions::VerifyFn>(wintrust, "WinVerifyTrust");
    f.provData = Lookup<TrustFunctions::ProvDataFn>(wintrust, "WTHelperProvDataFromStateData");
    f.provSigner = Lookup<TrustFunctions::ProvSignerFn>(wintrust, "WTHelperGetProvSignerFromChain");
    f.hash = Lookup<TrustFunctions::HashFn>(crypt32, "CryptHashCertificate");
    return f;
  }();
  return functions;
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
  static const wchar_t* const kProgramKinds[] = {L".exe", L".dll", L".ocx", L".cpl",
                                                 L".scr", L".sys", L".com", L".drv"};
  if (name.size() < 4) return false;
  const wchar_t* tail = name.c_str() + name.size() - 4;
  for (const wchar_t* kind : kProgramKinds) {
    if (CompareStringOrdinal(tail, 4, kind, 4, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

CheckedFile OpenFileForCheck(const std::wstring& path, DWORD* error) {
  CheckedFile file;
  // Shared for reading only: no one else may write, delete or rename the file while it is held.
  // A directory fails here (no backup semantics), a device or pipe just below.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD rc = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    rc = ERROR_BAD_FILE_TYPE;
  }
  if (error) *error = rc;
  if (h == INVALID_HANDLE_VALUE) return file;
  file.handle_.reset(h);
  file.path_ = path;
  return file;
}

namespace {

// Reads size bytes at offset through the handle; false when the file is shorter.
bool ReadAt(HANDLE file, unsigned long long offset, void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  return ReadFile(file, buffer, size, &got, &at) && got == size;
}

void Rewind(HANDLE file) {
  LARGE_INTEGER zero = {};
  SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
}

}  // namespace

bool IsPeImage(const CheckedFile& file) {
  if (!file.valid()) return false;
  bool image = false;
  unsigned char dos[64] = {};
  if (ReadAt(file.handle(), 0, dos, sizeof(dos)) && dos[0] == 'M' && dos[1] == 'Z') {
    const DWORD peOffset = static_cast<DWORD>(dos[0x3C]) | static_cast<DWORD>(dos[0x3D]) << 8 |
                           static_cast<DWORD>(dos[0x3E]) << 16 | static_cast<DWORD>(dos[0x3F]) << 24;
    // The signature and the whole 20-byte file header must lie inside the file.
    unsigned char header[24] = {};
    image = ReadAt(file.handle(), peOffset, header, sizeof(header)) && header[0] == 'P' && header[1] == 'E' &&
            header[2] == 0 && header[3] == 0;
  }
  Rewind(file.handle());
  return image;
}

bool IsProgramFile(const CheckedFile& file) { return IsProgramFileName(file.path()) || IsPeImage(file); }

std::string SignerDigest(const std::wstring& path, long* trustResult, HANDLE handle) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  file.hFile = handle;
  if (handle) Rewind(handle);
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const TrustFunctions& trust = Trust();
  if (!trust.Complete()) {
    if (trustResult) *trustResult = static_cast<long>(TRUST_E_PROVIDER_UNKNOWN);
    return {};
  }
  const LONG result = trust.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (trustResult) *trustResult = result;
  std::string digest;
  if (result == ERROR_SUCCESS) {
    // The signer this verification accepted, from its own provider data.
    CRYPT_PROVIDER_DATA* provider = trust.provData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? trust.provSigner(provider, 0, FALSE, 0) : nullptr;
    if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
      const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
      BYTE hash[32] = {};
      DWORD size = sizeof(hash);
      if (trust.hash(0, CALG_SHA_256, 0, certificate->pbCertEncoded, certificate->cbCertEncoded, hash,
                               &size) &&
          size == sizeof(hash)) {
        digest = HexOf(hash, size);
      }
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  trust.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return digest;
}

bool VerifyHeldFile(const CheckedFile& held, const std::vector<std::string>& pins, std::wstring* detail) {
  if (!held.valid()) {
    if (detail) *detail = L"file not open for the check";
    return false;
  }
  long trust = 0;
  const std::string digest = SignerDigest(held.path(), &trust, held.handle());
  Rewind(held.handle());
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

bool VerifyUpdateSignature(const std::wstring& path, const std::vector<std::string>& pins, std::wstring* detail) {
  DWORD error = 0;
  const CheckedFile held = OpenFileForCheck(path, &error);
  if (!held.valid()) {
    if (detail) *detail = StrFormat(L"cannot open the file for the check (error %lu)", error);
    return false;
  }
  return VerifyHeldFile(held, pins, detail);
}
