// The meeting-client protocol: message types, result codes and the one codec of every payload
// that the add-in and the meeting client exchange. Both ends of the pipe (the add-in and the
// stand-in client of the tests) build and read their payloads here, so they agree by
// construction.
//
// Narrow fields are carried as the bytes that go on the wire (text in the ANSI code page of the
// sending thread); the conversion from and to UTF-16 is done by the caller (MsgCodecText.h on
// Windows). Wide fields are UTF-16 code units. This file and MsgCodec.cpp have no Windows
// dependency, so the decoders also build natively for the sanitizer and fuzzing runs.
#pragma once
#include <cstdint>
#include <cwchar>
#include <string>

#include "IPCMessage.h"

namespace outlookIPC {

// Message types; requests go to the client, results to the add-in.
enum MessageType : uint32_t {
  k_OutLookAppointMeeting = 0,
  k_OutLookUpdateMeeting = 1,
  k_OutLookSaveMeeting = 2,
  k_OutLookCancleMeeting = 3,
  k_OutLookCancleLoadingDialog = 4,
  DunvarMeetingReady = 5,
  k_DunvarMeetingAppointResult = 6,
  k_DunvarMeetingUpdateResult = 7,
  k_DunvarMeetingSaveMeetingResult = 8,
  k_DunvarMeetingCancleResult = 9,
  k_DunvarMeetingOpenOutLook = 10,
  k_DunvarShowScudeWnd = 11,
};

// Result codes that have a meaning of their own; any other value is a failure with an error text.
enum ResultCode : int32_t {
  kResultDone = 0,             // done, success fields follow
  kResultNothingToApply = 1023,
  kResultFailedQuiet = -1,     // failed; the add-in shows nothing
  kResultLoginAgain = -2,      // types 7, 8, 9 only
  kResultScheduleAgain = -3,   // type 8 only
};

// The channel the add-in and the meeting client talk over.
inline constexpr const char* kMeetingChannelName = "outlook_toVELMARNewMeeting";

// UTF-16 text as the message library reads and writes it: std::wstring where wchar_t is a
// UTF-16 unit (Windows), std::u16string elsewhere (the native test and fuzzing builds).
#if WCHAR_MAX == 0xFFFF
using WireWString = std::wstring;
#else
using WireWString = std::u16string;
#endif

// The nine meeting fields of types 0, 1 and 2 (type 3 carries a subset, see CancelRequest).
struct MeetingFields {
  std::string start;          // decimal seconds
  std::string duration;       // decimal minutes
  std::string occurrence;     // "true" / "false"
  std::string recurrenceEnd;  // "%u" seconds since 1970
  WireWString timeZone;
  WireWString subject;
  WireWString recipients;     // SMTP addresses, each followed by ';'
  std::string noEndDate;      // "true" / "false"
  int32_t recurring = 0;      // 1 recurring meeting, else 0
  bool operator==(const MeetingFields&) const = default;
};

// One request of type 0, 1, 2 or 3. Which members travel depends on the type:
//   0: fields
//   1, 2: conferenceId, meetingInfo, fields
//   3: conferenceId, fields.start, .occurrence, .recurrenceEnd, .timeZone, .noEndDate, .recurring
struct MeetingRequest {
  uint32_t type = k_OutLookAppointMeeting;
  std::string conferenceId;
  WireWString meetingInfo;
  MeetingFields fields;
  bool operator==(const MeetingRequest&) const = default;
};

// Which result layout a received type selects (by its low byte; type 0 reads as type 6).
enum class ResultKind { kNone, kAppoint, kUpdate, kSave, kCancel };
ResultKind ResultKindOf(uint32_t type);
uint32_t ResultTypeOf(ResultKind kind);
// The result kind that answers a request type (0 -> appoint, 1 -> update, 2 -> save, 3 -> cancel).
ResultKind ResultKindForRequest(uint32_t requestType);

// What follows the code in a result payload.
enum class ResultTail { kSuccessFields, kNothing, kErrorText };
ResultTail ResultTailOf(ResultKind kind, int32_t code);

// One result. Members by kind when the code is 0:
//   appoint: meetingInfo, subject, invitationTemplate, language, start, end
//   update:  conferenceId, meetingInfo, invitationTemplate, location, language, start, end
//   save:    conferenceId, invitationTemplate, location, language, start, end
//   cancel:  invitationTemplate, language
// and errorText for the codes that carry one (ResultTailOf).
struct MeetingResult {
  int32_t code = kResultDone;
  std::string conferenceId;
  WireWString meetingInfo;
  WireWString subject;
  WireWString invitationTemplate;
  std::string location;
  int32_t language = 0;  // 1 Chinese, 2 English, 3 both
  std::string start;
  std::string end;
  WireWString errorText;
  bool operator==(const MeetingResult&) const = default;
};

// Which members of a MeetingResult a decoder read from the payload (the code is kResultCode).
// A cut payload carries the fields before the cut only: a receiver that must tell an empty
// text from a missing one, or a language 0 from none, asks for these bits.
enum ResultFieldBit : uint32_t {
  kResultCode = 1u << 0,
  kResultConferenceId = 1u << 1,
  kResultMeetingInfo = 1u << 2,
  kResultSubject = 1u << 3,
  kResultTemplate = 1u << 4,
  kResultLocation = 1u << 5,
  kResultLanguage = 1u << 6,
  kResultStart = 1u << 7,
  kResultEnd = 1u << 8,
  kResultErrorText = 1u << 9,
};

// Encoders append the payload to a new (empty-payload) message; false when a write failed.
bool EncodeRequest(IPC::Message* message, const MeetingRequest& request);
bool EncodeResult(IPC::Message* message, ResultKind kind, const MeetingResult& result);

// Decoders read the payload from its start. False when the payload is too short or holds an
// invalid count; then *out holds what was read before the failure. Bytes after the last field
// are ignored.
bool DecodeRequest(const IPC::Message& message, MeetingRequest* out);
// present (optional) receives the ResultFieldBit of every member read.
bool DecodeResult(const IPC::Message& message, MeetingResult* out, uint32_t* present = nullptr);
// The same over the reader a handler already holds (it continues from its cursor).
bool DecodeRequestFields(uint32_t type, IPC::MessageReader* reader, MeetingRequest* out);
bool DecodeResultFields(ResultKind kind, IPC::MessageReader* reader, MeetingResult* out,
                        uint32_t* present = nullptr);

// A new message of the protocol: routing id 0, priority 0, the given type.
IPC::scoped_ref_ptr<IPC::Message> NewProtocolMessage(uint32_t type);
// Request and result messages, built in one step (null when the payload could not be written).
IPC::scoped_ref_ptr<IPC::Message> BuildRequest(const MeetingRequest& request);
IPC::scoped_ref_ptr<IPC::Message> BuildResult(uint32_t type, const MeetingResult& result);

// Short name of a protocol type for log records ("k_OutLookAppointMeeting", ...).
const char* MessageTypeName(uint32_t type);

}  // namespace outlookIPC
