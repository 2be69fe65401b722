// Small text helpers shared by every unit. Wide formatting keeps the Windows
// printf meaning (%s = wide string) whatever the C runtime's stdio mode.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <string>

std::wstring StrFormatV(const wchar_t* format, va_list args);
std::wstring StrFormat(const wchar_t* format, ...);
std::string StrFormatA(const char* format, ...);

// Conversions between UTF-16 and a code page (CP_ACP, CP_UTF8, ...). Invalid input gives what
// the system conversion gives; an empty input gives an empty result.
std::wstring ToWide(const std::string& text, UINT codePage = CP_ACP);
std::string FromWide(const std::wstring& text, UINT codePage = CP_ACP);
