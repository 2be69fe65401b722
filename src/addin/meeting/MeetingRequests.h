// The requests the add-in sends the meeting client, built from the meeting record: the
// appointment's fields in the order the client reads them, narrow fields in the thread's ANSI
// code page (a text that does not convert travels as the empty string).
//
//   0 schedule:      the nine meeting fields
//   1 update, 2 save: string conference id, wstring meeting information, the nine fields
//   3 cancel:        string conference id, string start, string occurrence flag, string
//                    recurrence end, wstring time zone, string no-end flag, int32 recurring
// The nine: string start, string duration, string occurrence flag ("true"/"false"), string
// recurrence end ("%u"), wstring time zone, wstring subject, wstring recipients, string
// no-end flag ("true"/"false"), int32 recurring (1/0).
#pragma once
#include <cstdint>
#include <string>

#include "IPCMessage.h"
#include "MsgCodec.h"
#include "meeting/MeetingRecord.h"

namespace meeting {

// The request of a type (0 to 3) for the record; confId is what types 1 to 3 carry, subject
// what types 0 to 2 carry.
outlookIPC::MeetingRequest RequestFromRecord(uint32_t type, const MeetingRecord& record, const std::wstring& confId,
                                             const std::wstring& subject);
// The same as a message ready for the manager; null when it cannot be built.
scoped_ref_ptr<IPC::Message> BuildMeetingRequest(uint32_t type, const MeetingRecord& record,
                                                 const std::wstring& confId, const std::wstring& subject);

}  // namespace meeting
