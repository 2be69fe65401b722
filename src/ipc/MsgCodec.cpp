#include "MsgCodec.h"

namespace outlookIPC {
namespace {

[[maybe_unused]] bool WriteWide(IPC::Message* m, const std::wstring& s) { return m->WriteWString(s); }
[[maybe_unused]] bool WriteWide(IPC::Message* m, const std::u16string& s) { return m->WriteString16(s); }
[[maybe_unused]] bool ReadWide(IPC::MessageReader* r, std::wstring* s) { return r->ReadWString(s); }
[[maybe_unused]] bool ReadWide(IPC::MessageReader* r, std::u16string* s) { return r->ReadString16(s); }

// Fields 1-9 of a schedule, update or save request.
bool WriteMeetingFields(IPC::Message* m, const MeetingFields& f) {
  return m->WriteString(f.start) && m->WriteString(f.duration) && m->WriteString(f.occurrence) &&
         m->WriteString(f.recurrenceEnd) && WriteWide(m, f.timeZone) && WriteWide(m, f.subject) &&
         WriteWide(m, f.recipients) && m->WriteString(f.noEndDate) && m->WriteInt(f.recurring);
}

bool ReadMeetingFields(IPC::MessageReader* r, MeetingFields* f) {
  return r->ReadString(&f->start) && r->ReadString(&f->duration) && r->ReadString(&f->occurrence) &&
         r->ReadString(&f->recurrenceEnd) && ReadWide(r, &f->timeZone) && ReadWide(r, &f->subject) &&
         ReadWide(r, &f->recipients) && r->ReadString(&f->noEndDate) && r->ReadInt(&f->recurring);
}

// The subset a cancel request carries: fields 1, 3, 4, 5, 8 and 9.
bool WriteCancelFields(IPC::Message* m, const MeetingFields& f) {
  return m->WriteString(f.start) && m->WriteString(f.occurrence) && m->WriteString(f.recurrenceEnd) &&
         WriteWide(m, f.timeZone) && m->WriteString(f.noEndDate) && m->WriteInt(f.recurring);
}

bool ReadCancelFields(IPC::MessageReader* r, MeetingFields* f) {
  return r->ReadString(&f->start) && r->ReadString(&f->occurrence) && r->ReadString(&f->recurrenceEnd) &&
         ReadWide(r, &f->timeZone) && r->ReadString(&f->noEndDate) && r->ReadInt(&f->recurring);
}

}  // namespace

ResultKind ResultKindOf(uint32_t type) {
  switch (type & 0xFF) {
    case k_OutLookAppointMeeting:
    case k_DunvarMeetingAppointResult:
      return ResultKind::kAppoint;
    case k_DunvarMeetingUpdateResult:
      return ResultKind::kUpdate;
    case k_DunvarMeetingSaveMeetingResult:
      return ResultKind::kSave;
    case k_DunvarMeetingCancleResult:
      return ResultKind::kCancel;
    default:
      return ResultKind::kNone;
  }
}

uint32_t ResultTypeOf(ResultKind kind) {
  switch (kind) {
    case ResultKind::kAppoint: return k_DunvarMeetingAppointResult;
    case ResultKind::kUpdate: return k_DunvarMeetingUpdateResult;
    case ResultKind::kSave: return k_DunvarMeetingSaveMeetingResult;
    case ResultKind::kCancel: return k_DunvarMeetingCancleResult;
    default: return 0xFFFFFFFFu;
  }
}

ResultKind ResultKindForRequest(uint32_t requestType) {
  switch (requestType) {
    case k_OutLookAppointMeeting: return ResultKind::kAppoint;
    case k_OutLookUpdateMeeting: return ResultKind::kUpdate;
    case k_OutLookSaveMeeting: return ResultKind::kSave;
    case k_OutLookCancleMeeting: return ResultKind::kCancel;
    default: return ResultKind::kNone;
  }
}

ResultTail ResultTailOf(ResultKind kind, int32_t code) {
  switch (code) {
    case kResultDone:
      return ResultTail::kSuccessFields;
    case kResultNothingToApply:
    case kResultFailedQuiet:
      return ResultTail::kNothing;
    case kResultLoginAgain:
      // Only the update, save and cancel results know this code; for a schedule result it is
      // an ordinary failure with an error text.
      return kind == ResultKind::kAppoint ? ResultTail::kErrorText : ResultTail::kNothing;
    case kResultScheduleAgain:
      return kind == ResultKind::kSave ? ResultTail::kNothing : ResultTail::kErrorText;
    default:
      return ResultTail::kErrorText;
  }
}

bool EncodeRequest(IPC::Message* m, const MeetingRequest& q) {
  switch (q.type) {
    case k_OutLookAppointMeeting:
      return WriteMeetingFields(m, q.fields);
    case k_OutLookUpdateMeeting:
    case k_OutLookSaveMeeting:
      return m->WriteString(q.conferenceId) && WriteWide(m, q.meetingInfo) && WriteMeetingFields(m, q.fields);
    case k_OutLookCancleMeeting:
      return m->WriteString(q.conferenceId) && WriteCancelFields(m, q.fields);
    case k_OutLookCancleLoadingDialog:
      return true;  // empty payload
    default:
      return false;
  }
}

bool DecodeRequestFields(uint32_t type, IPC::MessageReader* r, MeetingRequest* q) {
  q->type = type;
  switch (type) {
    case k_OutLookAppointMeeting:
      return ReadMeetingFields(r, &q->fields);
    case k_OutLookUpdateMeeting:
    case k_OutLookSaveMeeting:
      return r->ReadString(&q->conferenceId) && ReadWide(r, &q->meetingInfo) && ReadMeetingFields(r, &q->fields);
    case k_OutLookCancleMeeting:
      return r->ReadString(&q->conferenceId) && ReadCancelFields(r, &q->fields);
    case k_OutLookCancleLoadingDialog:
      return true;
    default:
      return false;
  }
}

bool DecodeRequest(const IPC::Message& message, MeetingRequest* out) {
  *out = MeetingRequest{};
  if (!message.has_buffer()) return false;
  IPC::MessageReader reader(message);
  return DecodeRequestFields(message.type(), &reader, out);
}

bool EncodeResult(IPC::Message* m, ResultKind kind, const MeetingResult& r) {
  if (kind == ResultKind::kNone || !m->WriteInt(r.code)) return false;
  switch (ResultTailOf(kind, r.code)) {
    case ResultTail::kNothing:
      return true;
    case ResultTail::kErrorText:
      return WriteWide(m, r.errorText);
    case ResultTail::kSuccessFields:
      break;
  }
  switch (kind) {
    case ResultKind::kAppoint:
      return WriteWide(m, r.meetingInfo) && WriteWide(m, r.subject) && WriteWide(m, r.invitationTemplate) &&
             m->WriteInt(r.language) && m->WriteString(r.start) && m->WriteString(r.end);
    case ResultKind::kUpdate:
      return m->WriteString(r.conferenceId) && WriteWide(m, r.meetingInfo) && WriteWide(m, r.invitationTemplate) &&
             m->WriteString(r.location) && m->WriteInt(r.language) && m->WriteString(r.start) &&
             m->WriteString(r.end);
    case ResultKind::kSave:
      return m->WriteString(r.conferenceId) && WriteWide(m, r.invitationTemplate) && m->WriteString(r.location) &&
             m->WriteInt(r.language) && m->WriteString(r.start) && m->WriteString(r.end);
    case ResultKind::kCancel:
      return WriteWide(m, r.invitationTemplate) && m->WriteInt(r.language);
    default:
      return false;
  }
}

namespace {

// Reads one result member and notes it in *present when it was there.
class ResultReader {
 public:
  ResultReader(IPC::MessageReader* reader, uint32_t* present) : reader_(reader), present_(present) {}
  bool Narrow(std::string* out, uint32_t bit) { return Note(reader_->ReadString(out), bit); }
  bool Wide(WireWString* out, uint32_t bit) { return Note(ReadWide(reader_, out), bit); }
  bool Int(int32_t* out, uint32_t bit) { return Note(reader_->ReadInt(out), bit); }

 private:
  bool Note(bool ok, uint32_t bit) {
    if (ok) *present_ |= bit;
    return ok;
  }
  IPC::MessageReader* reader_;
  uint32_t* present_;
};

}  // namespace

bool DecodeResultFields(ResultKind kind, IPC::MessageReader* rd, MeetingResult* r, uint32_t* present) {
  uint32_t seen = 0;
  ResultReader in(rd, &seen);
  bool ok = false;
  if (kind != ResultKind::kNone && in.Int(&r->code, kResultCode)) {
    switch (ResultTailOf(kind, r->code)) {
      case ResultTail::kNothing:
        ok = true;
        break;
      case ResultTail::kErrorText:
        ok = in.Wide(&r->errorText, kResultErrorText);
        break;
      case ResultTail::kSuccessFields:
        switch (kind) {
          case ResultKind::kAppoint:
            ok = in.Wide(&r->meetingInfo, kResultMeetingInfo) && in.Wide(&r->subject, kResultSubject) &&
                 in.Wide(&r->invitationTemplate, kResultTemplate) && in.Int(&r->language, kResultLanguage) &&
                 in.Narrow(&r->start, kResultStart) && in.Narrow(&r->end, kResultEnd);
            break;
          case ResultKind::kUpdate:
            ok = in.Narrow(&r->conferenceId, kResultConferenceId) && in.Wide(&r->meetingInfo, kResultMeetingInfo) &&
                 in.Wide(&r->invitationTemplate, kResultTemplate) && in.Narrow(&r->location, kResultLocation) &&
                 in.Int(&r->language, kResultLanguage) && in.Narrow(&r->start, kResultStart) &&
                 in.Narrow(&r->end, kResultEnd);
            break;
          case ResultKind::kSave:
            ok = in.Narrow(&r->conferenceId, kResultConferenceId) &&
                 in.Wide(&r->invitationTemplate, kResultTemplate) && in.Narrow(&r->location, kResultLocation) &&
                 in.Int(&r->language, kResultLanguage) && in.Narrow(&r->start, kResultStart) &&
                 in.Narrow(&r->end, kResultEnd);
            break;
          case ResultKind::kCancel:
            ok = in.Wide(&r->invitationTemplate, kResultTemplate) && in.Int(&r->language, kResultLanguage);
            break;
          default:
            break;
        }
        break;
    }
  }
  if (present) *present = seen;
  return ok;
}

bool DecodeResult(const IPC::Message& message, MeetingResult* out, uint32_t* present) {
  *out = MeetingResult{};
  if (present) *present = 0;
  if (!message.has_buffer()) return false;
  IPC::MessageReader reader(message);
  return DecodeResultFields(ResultKindOf(message.type()), &reader, out, present);
}

IPC::scoped_ref_ptr<IPC::Message> NewProtocolMessage(uint32_t type) {
  IPC::scoped_ref_ptr<IPC::Message> m(new IPC::Message(0, type, 0));
  if (!m->has_buffer()) return nullptr;
  return m;
}

IPC::scoped_ref_ptr<IPC::Message> BuildRequest(const MeetingRequest& request) {
  IPC::scoped_ref_ptr<IPC::Message> m = NewProtocolMessage(request.type);
  if (!m || !EncodeRequest(m.get(), request)) return nullptr;
  return m;
}

IPC::scoped_ref_ptr<IPC::Message> BuildResult(uint32_t type, const MeetingResult& result) {
  IPC::scoped_ref_ptr<IPC::Message> m = NewProtocolMessage(type);
  if (!m || !EncodeResult(m.get(), ResultKindOf(type), result)) return nullptr;
  return m;
}

const char* MessageTypeName(uint32_t type) {
  switch (type) {
    case k_OutLookAppointMeeting: return "k_OutLookAppointMeeting";
    case k_OutLookUpdateMeeting: return "k_OutLookUpdateMeeting";
    case k_OutLookSaveMeeting: return "k_OutLookSaveMeeting";
    case k_OutLookCancleMeeting: return "k_OutLookCancleMeeting";
    case k_OutLookCancleLoadingDialog: return "k_OutLookCancleLoadingDialog";
    case DunvarMeetingReady: return "DunvarMeetingReady";
    case k_DunvarMeetingAppointResult: return "k_DunvarMeetingAppointResult";
    case k_DunvarMeetingUpdateResult: return "k_DunvarMeetingUpdateResult";
    case k_DunvarMeetingSaveMeetingResult: return "k_DunvarMeetingSaveMeetingResult";
    case k_DunvarMeetingCancleResult: return "k_DunvarMeetingCancleResult";
    case k_DunvarMeetingOpenOutLook: return "k_DunvarMeetingOpenOutLook";
    case k_DunvarShowScudeWnd: return "k_DunvarShowScudeWnd";
    case 0xFFFF: return "k_HelloMessageType";
    default: return "unknown";
  }
}

}  // namespace outlookIPC
