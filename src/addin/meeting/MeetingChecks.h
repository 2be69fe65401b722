// The meeting checks every schedule, update and save request passes before anything is sent:
// recipient count, subject length and characters, start in the past, duration. The first check
// that fails shows exactly one box (texts from section Messages of the language file, with the
// built-in defaults), writes one level-2 log record and stops the request.
//
// Boxes: a MessageBoxW box is owned by the active window with MB_ICONERROR | MB_SYSTEMMODAL
// (0x1010) and the caption [Messages] Caption; the start check uses CVelmarMessageBox run
// modally over the active window.
//
// Threading: Outlook's UI thread (the boxes are modal on the calling thread).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "meeting/MeetingRecord.h"

namespace meeting {

// The limits: 600 recipients (although the MailCount text speaks of 200) and 720 minutes (12
// hours, although RS_DurationOver24 speaks of 24); 50 UTF-16 units of subject.
inline constexpr int32_t kMaxMailCount = 600;
inline constexpr size_t kMaxSubjectLength = 50;
inline constexpr int32_t kMaxDurationMinutes = 720;
// Characters a subject must not contain.
inline constexpr wchar_t kForbiddenSubjectChars[] = L"<>\\^%";

// Language texts of section Messages: keys and built-in defaults.
struct MessageText {
  const wchar_t* key;
  const wchar_t* defaultText;
};
inline constexpr MessageText kCaption = {L"Caption", L"Tolvane云会议"};
inline constexpr MessageText kAlldayEvent = {L"AlldayEvent", L"暂不支持全天事件，最多可预约12小时的会议"};
inline constexpr MessageText kMailCount = {L"MailCount", L"邀请人数超过200人，请分批邀请。"};
inline constexpr MessageText kTitleTooLarge = {L"RS_MeetingTittleTooLarge", L"会议主题不能超过50字"};
inline constexpr MessageText kTitleLimit = {L"RS_MeetingTittleLimit", L"会议主题不能包含"};
inline constexpr MessageText kTimeTooEarly = {L"RS_MeetingTimeTooEarly2", L"会议开始时间小于当前时间，请重新选择"};
inline constexpr MessageText kDurationZero = {L"RS_DurationOverZero", L"会议时长不能为0，请重新选择"};
inline constexpr MessageText kDurationOver = {L"RS_DurationOver24", L"会议时长不能超过24小时，请检查后再进行会议预约"};

// The text of a key of section Messages (the default when the file or the key is missing).
std::wstring MessageFor(const MessageText& text);
// A MessageBoxW box of the checks: owner GetActiveWindow(), caption [Messages] Caption,
// style MB_ICONERROR | MB_SYSTEMMODAL.
void ShowCheckBox(const std::wstring& text);
// A CVelmarMessageBox over the active window.
void ShowVelmarBox(const std::wstring& text);

// Removes white space (iswspace) from the end, then from the start of *subject.
void TrimSubject(std::wstring& subject);

// Runs the checks against the values and record.m_nMailCount, in this order: trim the subject
// in place; more than 600 recipients; a non-empty subject over 50 units; a forbidden character
// (the box names the first one from the left); a start before now (IsEarlierThanNow: equal
// passes); duration 0; duration over 720. True when all pass.
bool CheckMeetingInfo(const MeetingRecord& record, std::wstring& subject, const SYSTEMTIME& start, int32_t duration);

}  // namespace meeting
