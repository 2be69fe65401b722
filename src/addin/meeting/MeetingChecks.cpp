#include "meeting/MeetingChecks.h"

#include <cwctype>

#include "Log.h"
#include "UiPolicy.h"
#include "Utility.h"
#include "VelmarMessageBox.h"
#include "ZVLangManager.h"

namespace meeting {

std::wstring MessageFor(const MessageText& text) {
  return ZVLangManager::GetInstance()->GetText(L"Messages", text.key, text.defaultText);
}

void ShowCheckBox(const std::wstring& text) {
  const std::wstring caption = MessageFor(kCaption);
  LibMessageBox(GetActiveWindow(), text.c_str(), caption.c_str(), MB_ICONERROR | MB_SYSTEMMODAL);
}

void ShowVelmarBox(const std::wstring& text) {
  CVelmarMessageBox box(text.c_str());
  box.DoModal(GetActiveWindow());
}

void TrimSubject(std::wstring& subject) {
  size_t end = subject.size();
  while (end > 0 && iswspace(subject[end - 1])) --end;
  subject.erase(end);
  size_t start = 0;
  while (start < subject.size() && iswspace(subject[start])) ++start;
  subject.erase(0, start);
}

bool CheckMeetingInfo(const MeetingRecord& record, std::wstring& subject, const SYSTEMTIME& start, int32_t duration) {
  TrimSubject(subject);
  if (record.m_nMailCount > kMaxMailCount) {
    ShowCheckBox(MessageFor(kMailCount));
    BLOG(LOG_LEVEL_ERROR, L"the mailcount can't be more than 200 : %d", record.m_nMailCount);
    return false;
  }
  if (!subject.empty() && subject.size() > kMaxSubjectLength) {
    ShowCheckBox(MessageFor(kTitleTooLarge));
    BLOG(LOG_LEVEL_ERROR, L"the theme can't be more than 50 words");
    return false;
  }
  if (!subject.empty()) {
    const size_t at = subject.find_first_of(kForbiddenSubjectChars);
    if (at != std::wstring::npos) {
      ShowCheckBox(MessageFor(kTitleLimit) + subject.substr(at, 1));
      BLOG(LOG_LEVEL_ERROR, L"the theme can't contain Special characters!");
      return false;
    }
  }
  if (IsEarlierThanNow(start)) {
    ShowVelmarBox(MessageFor(kTimeTooEarly));
    BLOG(LOG_LEVEL_ERROR, L"the start time can't be early than now");
    BLOG(LOG_LEVEL_INFO, L"the meeting in appointmentitem change event is %s", subject.c_str());
    return false;
  }
  if (duration == 0) {
    ShowCheckBox(MessageFor(kDurationZero));
    BLOG(LOG_LEVEL_ERROR, L"the Duration time can't be 0");
    return false;
  }
  if (duration > kMaxDurationMinutes) {
    ShowCheckBox(MessageFor(kDurationOver));
    BLOG(LOG_LEVEL_ERROR, L"the Duration can't be more than 24 hours");
    return false;
  }
  return true;
}

}  // namespace meeting
