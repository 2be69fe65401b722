#include "MeetingResults.h"

#include <oleauto.h>

#include "Log.h"
#include "MsgCodecText.h"
#include "Utility.h"
#include "ZVLangManager.h"

using namespace outlookIPC;

namespace meeting {

namespace {

const wchar_t* CodeLogText(ResultKind kind) {
  switch (kind) {
    case ResultKind::kSave: return L"DunvarMeetingAppointAndUpdateResult code: %d...";
    case ResultKind::kCancel: return L"CancleMeetingResult code: %d...";
    default: return L"ProcDunvarUpdateMeetingResult code: %d...";
  }
}

std::wstring MessageText(const wchar_t* key, const wchar_t* defaultText) {
  return ZVLangManager::GetInstance()->GetText(L"Messages", key, defaultText);
}

}  // namespace

ClientResult ReadClientResult(const IPC::Message& message) {
  ClientResult out;
  out.kind = ResultKindOf(message.type());
  MeetingResult wire;
  uint32_t present = 0;
  if (message.has_buffer()) {
    IPC::MessageReader reader(message);
    DecodeResultFields(out.kind, &reader, &wire, &present);
  }
  out.present = present;
  out.code = wire.code;
  out.conferenceId = FromThreadAnsi(wire.conferenceId);
  out.meetingInfo = wire.meetingInfo;
  out.subject = wire.subject;
  out.invitationTemplate = wire.invitationTemplate;
  out.location = FromThreadAnsi(wire.location);
  out.language = wire.language;
  out.start = FromThreadAnsi(wire.start);
  out.end = FromThreadAnsi(wire.end);
  out.errorText = wire.errorText;
  if (out.Has(kResultCode)) {
    BLOG(LOG_LEVEL_INFO, CodeLogText(out.kind), out.code);
  } else {
    BLOG(LOG_LEVEL_ERROR, L"result type %u is too short to carry its code (%u payload bytes)", message.type(),
         message.payload_size());
  }
  return out;
}

ResultKind AnswerKindOf(uint32_t requestType) { return ResultKindForRequest(requestType); }

ResultOutcome OutcomeOf(const ClientResult& r) {
  ResultOutcome o;
  if (!r.Has(kResultCode) || r.kind == ResultKind::kNone) return o;  // 7, nothing stored, no message
  switch (r.code) {
    case kResultDone:
      o.waitResult = 1;
      o.store = true;
      return o;
    case kResultNothingToApply:
      o.waitResult = 1;
      return o;
    case kResultFailedQuiet:
      return o;
    case kResultLoginAgain:
      if (r.kind == ResultKind::kAppoint) break;  // an ordinary failure for a schedule result
      o.message = ResultMessage::kLogin;
      o.bringOutlookToFront = r.kind == ResultKind::kCancel;
      return o;
    case kResultScheduleAgain:
      if (r.kind != ResultKind::kSave) break;
      o.message = ResultMessage::kScheduleAgain;
      return o;
    default:
      break;
  }
  // Any other failure carries an error text: logged (types 6, 7 and 8), never shown.
  if (r.kind != ResultKind::kCancel) {
    BLOG(LOG_LEVEL_ERROR, L"DunvarMeetingAppointAndUpdateResult code: %d...%s", r.code, r.errorText.c_str());
  }
  switch (r.kind) {
    case ResultKind::kAppoint:
    case ResultKind::kUpdate: o.message = ResultMessage::kError; break;
    case ResultKind::kSave: o.message = ResultMessage::kErrorWithCode; break;
    default: break;
  }
  return o;
}

std::wstring ResultMessageText(ResultMessage message, int32_t code) {
  switch (message) {
    case ResultMessage::kError:
      return MessageText(L"RS_Error", L"\x7531\x4E8E\x53D1\x751F\x9519\x8BEF\x5BFC\x81F4\x66F4\x6539\x6CA1\x6709"
                                      L"\x540C\x6B65\x5230\x4E91\x4F1A\x8BAE\xFF0C\x8BF7\x91CD\x65B0\x64CD\x4F5C");
    case ResultMessage::kErrorWithCode: {
      const std::wstring text = MessageText(L"RS_Error", L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x8BD5");
      return text + L" \x3010" + std::to_wstring(code) + L"\x3011.";
    }
    case ResultMessage::kScheduleAgain:
      return MessageText(L"RS_ReScudeMeeting", L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x65B0\x5B89\x6392\x4F1A\x8BAE");
    case ResultMessage::kLogin:
      return MessageText(L"RS_AccountLoginOn", L"\x60A8\x7684\x5E10\x53F7\x4E0D\x6B63\x786E\xFF0C\x8BF7\x91CD\x65B0"
                                               L"\x767B\x9646\x540E\x518D\x64CD\x4F5C");
    default:
      return std::wstring();
  }
}

void ResultState::BeginRequest(const std::wstring& requestSubject) {
  confId.clear();
  subject = requestSubject;
  templateText.clear();
  location.clear();
  resultStart.clear();
  resultEnd.clear();
}

void StoreResult(const ClientResult& r, ResultState* s, std::wstring* recordConfId, std::wstring* meetingInfos) {
  auto text = [&](uint32_t bit, const std::wstring& value, std::wstring* to, bool evenEmpty) {
    if (r.Has(bit) && (evenEmpty || !value.empty())) *to = value;
  };
  auto times = [&] {
    text(kResultStart, r.start, &s->resultStart, false);
    text(kResultEnd, r.end, &s->resultEnd, false);
  };
  if (r.Has(kResultLanguage)) s->templateLang = r.language;
  switch (r.kind) {
    case ResultKind::kAppoint:
      // A schedule result always leaves the meeting without a conference id.
      recordConfId->clear();
      s->confId.clear();
      text(kResultMeetingInfo, r.meetingInfo, meetingInfos, true);
      BLOG(LOG_LEVEL_INFO, L"ProcDunvarAppointMeetingResult m_strMeetingInfos: %u characters...",
           static_cast<unsigned>(meetingInfos->size()));
      text(kResultSubject, r.subject, &s->subject, false);
      text(kResultTemplate, r.invitationTemplate, &s->templateText, false);
      times();
      break;
    case ResultKind::kUpdate:
      text(kResultConferenceId, r.conferenceId, &s->confId, false);
      BLOG(LOG_LEVEL_INFO, L"ProcDunvarUpdateMeetingResult m_strConfID: %s...", s->confId.c_str());
      text(kResultMeetingInfo, r.meetingInfo, meetingInfos, true);
      text(kResultTemplate, r.invitationTemplate, &s->templateText, false);
      text(kResultLocation, r.location, &s->location, true);
      times();
      break;
    case ResultKind::kSave:
      meetingInfos->clear();
      text(kResultConferenceId, r.conferenceId, &s->confId, false);
      BLOG(LOG_LEVEL_INFO, L"DunvarMeetingAppointAndUpdateResult m_strConfID: %s...", s->confId.c_str());
      text(kResultTemplate, r.invitationTemplate, &s->templateText, false);
      text(kResultLocation, r.location, &s->location, false);
      times();
      break;
    case ResultKind::kCancel:
      BLOG(LOG_LEVEL_INFO, L"DunvarMeetingAppointAndUpdateResult m_strConfID: %s...", recordConfId->c_str());
      text(kResultTemplate, r.invitationTemplate, &s->templateText, true);
      break;
    default:
      break;
  }
}

bool ResultTimeToDate(const std::wstring& text, DATE* date) {
  if (text.empty()) return false;
  SYSTEMTIME st = {};
  if (!StringToSystemTime(text.c_str(), &st)) return false;
  // The file-time conversion refuses what is no calendar date or clock time (month 0, 30
  // February, 25 o'clock); the OLE date conversion alone would roll some of them over.
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  return SystemTimeToVariantTime(&st, date) != FALSE;
}

}  // namespace meeting
