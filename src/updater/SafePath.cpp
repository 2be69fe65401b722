#include "SafePath.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool SameTextNoCase(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

bool IsDeviceName(const std::wstring& component) {
  // The device is the part before the first dot, with trailing blanks dropped ("NUL .txt").
  std::wstring base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  static const wchar_t* const kFixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* name : kFixed) {
    if (SameTextNoCase(base, name)) return true;
  }
  // COM0-COM9 and LPT0-LPT9, and the superscript digits Windows takes as 1, 2 and 3.
  if (base.size() == 4 && ((base[3] >= L'0' && base[3] <= L'9') || base[3] == L'\x00B9' || base[3] == L'\x00B2' ||
                           base[3] == L'\x00B3')) {
    const std::wstring stem = base.substr(0, 3);
    if (SameTextNoCase(stem, L"COM") || SameTextNoCase(stem, L"LPT")) return true;
  }
  return false;
}

bool IsAllowedChar(wchar_t c) {
  if (c < 0x20) return false;
  switch (c) {
    case L'<': case L'>': case L'"': case L'|': case L'?': case L'*': case L':':
      return false;
    default:
      return true;
  }
}

}  // namespace

bool MakeSafeRelativePath(const std::wstring& name, std::wstring* relative, bool* isFolder,
                          const wchar_t* reserved) {
  relative->clear();
  if (isFolder) *isFolder = false;
  std::wstring rest = name;
  if (!rest.empty() && IsSeparator(rest.front())) rest.erase(0, 1);
  if (rest.empty() || IsSeparator(rest.front())) return false;
  bool folder = false;
  if (IsSeparator(rest.back())) {
    folder = true;
    rest.pop_back();
    if (rest.empty()) return false;
  }
  std::wstring out;
  size_t start = 0;
  bool first = true;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring component = rest.substr(start, end - start);
    if (component.empty()) return false;
    for (wchar_t c : component) {
      if (!IsAllowedChar(c)) return false;
    }
    // Covers "." and "..": both end in a dot.
    if (component.back() == L'.' || component.back() == L' ') return false;
    if (IsDeviceName(component)) return false;
    if (first && reserved && SameTextNoCase(component, reserved)) return false;
    if (!out.empty()) out += L'\\';
    out += component;
    first = false;
    if (end == rest.size()) break;
    start = end + 1;
  }
  *relative = out;
  if (isFolder) *isFolder = folder;
  return true;
}

bool HasDotPart(const std::wstring& relative) {
  for (size_t i = 0; i < relative.size(); ++i) {
    if (relative[i] == L'.' && (i == 0 || IsSeparator(relative[i - 1]))) return true;
  }
  return false;
}

bool JoinUnder(const std::wstring& folder, const std::wstring& relative, std::wstring* full) {
  full->clear();
  if (folder.empty() || relative.empty()) return false;
  std::wstring base = folder;
  if (base.back() != L'\\') base += L'\\';
  const std::wstring joined = base + relative;
  DWORD n = GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::vector<wchar_t> buffer(n + 1);
  n = GetFullPathNameW(joined.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (n == 0 || n >= buffer.size()) return false;
  std::wstring resolved(buffer.data(), n);
  DWORD m = GetFullPathNameW(base.c_str(), 0, nullptr, nullptr);
  std::vector<wchar_t> baseBuffer(m + 1);
  m = GetFullPathNameW(base.c_str(), static_cast<DWORD>(baseBuffer.size()), baseBuffer.data(), nullptr);
  if (m == 0 || m >= baseBuffer.size()) return false;
  const std::wstring resolvedBase(baseBuffer.data(), m);
  if (resolved.size() <= resolvedBase.size()) return false;
  if (CompareStringOrdinal(resolved.c_str(), static_cast<int>(resolvedBase.size()), resolvedBase.c_str(),
                           static_cast<int>(resolvedBase.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  *full = resolved;
  return true;
}

bool IsSafeVersionText(const std::wstring& version) {
  if (version.empty()) return false;
  if (version.find_first_of(L"\\/:") != std::wstring::npos) return false;
  return version.find(L"..") == std::wstring::npos;
}
