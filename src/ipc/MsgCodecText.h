// Text conversions for the protocol's narrow fields: they travel in the ANSI code page of the
// sending thread (CP_THREAD_ACP). A text whose conversion fails travels as the empty string.
#pragma once
#include <windows.h>

#include <string>

namespace outlookIPC {

std::string ToThreadAnsi(const std::wstring& text);
std::wstring FromThreadAnsi(const std::string& bytes);

}  // namespace outlookIPC
