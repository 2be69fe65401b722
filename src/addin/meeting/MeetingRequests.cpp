#include "meeting/MeetingRequests.h"

#include "MsgCodecText.h"

using namespace outlookIPC;

namespace meeting {

MeetingRequest RequestFromRecord(uint32_t type, const MeetingRecord& record, const std::wstring& confId,
                                 const std::wstring& subject) {
  MeetingRequest q;
  q.type = type;
  if (type != k_OutLookAppointMeeting) q.conferenceId = ToThreadAnsi(confId);
  if (type == k_OutLookUpdateMeeting || type == k_OutLookSaveMeeting) q.meetingInfo = record.m_strMeetingInfos;
  MeetingFields& f = q.fields;
  f.start = ToThreadAnsi(record.m_strStartTime);
  f.duration = ToThreadAnsi(record.m_strDuration);
  f.occurrence = ToThreadAnsi(record.m_strIsOccurrence);
  f.recurrenceEnd = std::to_string(record.m_nRecurEndTime);
  f.timeZone = record.m_strTimeZone;
  f.subject = subject;
  f.recipients = record.m_strMails;
  f.noEndDate = record.m_bNoEndDate ? "true" : "false";
  f.recurring = record.m_bIsRecurring ? 1 : 0;
  return q;
}

scoped_ref_ptr<IPC::Message> BuildMeetingRequest(uint32_t type, const MeetingRecord& record, const std::wstring& confId,
                                                 const std::wstring& subject) {
  return BuildRequest(RequestFromRecord(type, record, confId, subject));
}

}  // namespace meeting
