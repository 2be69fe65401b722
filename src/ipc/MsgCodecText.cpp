#include "MsgCodecText.h"

#include <climits>

namespace outlookIPC {

std::string ToThreadAnsi(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX) return std::string();
  int length = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                          nullptr) != length) {
    return std::string();
  }
  return out;
}

std::wstring FromThreadAnsi(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return std::wstring();
  int length = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), length) !=
      length) {
    return std::wstring();
  }
  return out;
}

}  // namespace outlookIPC
