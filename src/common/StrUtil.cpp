#include "StrUtil.h"
#include <cstdio>
#include <vector>

std::wstring StrFormatV(const wchar_t* format, va_list args) {
  if (!format) return {};
  va_list probe;
  va_copy(probe, args);
  const int length = _vscwprintf(format, probe);
  va_end(probe);
  if (length <= 0) return {};
  std::wstring out(static_cast<size_t>(length) + 1, L'\0');
  va_list copy;
  va_copy(copy, args);
  const int written = _vsnwprintf(&out[0], out.size(), format, copy);
  va_end(copy);
  out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return out;
}

std::wstring StrFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = StrFormatV(format, args);
  va_end(args);
  return out;
}

std::string StrFormatA(const char* format, ...) {
  if (!format) return {};
  va_list args, probe;
  va_start(args, format);
  va_copy(probe, args);
  const int length = _vscprintf(format, probe);
  va_end(probe);
  std::string out;
  if (length > 0) {
    out.assign(static_cast<size_t>(length) + 1, '\0');
    const int written = _vsnprintf(&out[0], out.size(), format, args);
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  }
  va_end(args);
  return out;
}

std::wstring ToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string FromWide(const std::wstring& text, UINT codePage) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}
