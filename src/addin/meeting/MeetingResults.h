// The meeting client's results: how the I/O thread reads one into a copy of its own, how a
// result ends its wait and what the user is told, and what a successful result stores for the
// operations that write it into the appointment. No Outlook and no window here: the reading
// runs on the IPC I/O thread, the rest on Outlook's UI thread.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "IPCMessage.h"
#include "MsgCodec.h"

namespace meeting {

// A result as the I/O thread read it: wide texts (narrow fields converted with the thread's
// ANSI code page) and the members its payload carried (outlookIPC::ResultFieldBit).
struct ClientResult {
  outlookIPC::ResultKind kind = outlookIPC::ResultKind::kNone;
  uint32_t present = 0;
  int32_t code = 0;
  std::wstring conferenceId;
  std::wstring meetingInfo;
  std::wstring subject;
  std::wstring invitationTemplate;
  std::wstring location;
  int32_t language = 0;
  std::wstring start;
  std::wstring end;
  std::wstring errorText;

  bool Has(uint32_t bit) const { return (present & bit) != 0; }
};

// Reads a result of type 0, 6, 7, 8 or 9 (by its low byte) and logs its code. Never fails: a
// payload cut short carries the members before the cut only.
ClientResult ReadClientResult(const IPC::Message& message);

// The result kind that answers a request type: appoint for 0, update for 1, save for 2,
// cancel for 3; none for anything else.
outlookIPC::ResultKind AnswerKindOf(uint32_t requestType);

// What the user is told after the wait has ended.
enum class ResultMessage {
  kNone,
  kError,            // [Messages] RS_Error, "由于发生错误导致更改没有同步到云会议，请重新操作" (types 6, 7)
  kErrorWithCode,    // "%s 【%d】." with [Messages] RS_Error, "提交失败，请重试" (type 8)
  kScheduleAgain,    // [Messages] RS_ReScudeMeeting (type 8, -3)
  kLogin,            // the add-in's message box with [Messages] RS_AccountLoginOn (types 7, 8, 9; -2)
};

struct ResultOutcome {
  int waitResult = 7;         // 1 done, 7 failed
  bool store = false;         // code 0: the result's members are stored
  ResultMessage message = ResultMessage::kNone;
  bool bringOutlookToFront = false;  // type 9, code -2: before the login box
};

// The table of result codes by kind. A result too short to carry its code fails (7) and
// stores nothing.
ResultOutcome OutcomeOf(const ClientResult& result);

// The text of a message box (language file, section Messages, with its default); empty for kNone.
std::wstring ResultMessageText(ResultMessage message, int32_t code);

// What the results write and the apply operations read, for the request that is waiting.
// BeginRequest sets it up for each request: the subject to apply starts as the request's (empty
// for a cancel), the template, the location and the result times empty, and no conference id
// from a result, so only what this request's result carried is applied (a join link of one
// meeting never goes into another's Location); the invitation language keeps its value.
struct ResultState {
  std::wstring confId;       // the conference id the result carried; empty: none
  std::wstring subject;      // the subject to apply (m_strSubject)
  std::wstring templateText; // the invitation (m_strTemplate)
  std::wstring location;     // m_strLocation: the location this request's result carried
  int32_t templateLang = 1;  // m_nTemplateLang: 1 Chinese, 2 English, 3 both
  std::wstring resultStart;  // m_strResultStart
  std::wstring resultEnd;    // m_strResultEnd

  void BeginRequest(const std::wstring& requestSubject);
};

// A successful result (code 0) sets what it carries into the state and into the meeting
// record's conference id and meeting information text (m_strConfID, m_strMeetingInfos), by the
// rules of its kind. The meeting information reaches the log only as a character count.
void StoreResult(const ClientResult& result, ResultState* state, std::wstring* recordConfId,
                 std::wstring* meetingInfos);

// A result date-time text ("YYYY-MM-DD hh:mm:ss") as an OLE date; false when it is empty or
// does not name a real date and time (the item's Start or End then stays).
bool ResultTimeToDate(const std::wstring& text, DATE* date);

}  // namespace meeting
