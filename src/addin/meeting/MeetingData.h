// Reading an appointment into the meeting record: the current appointment of the active
// inspector, its recipients' SMTP addresses, its start, duration and time zone, and its
// recurrence. Each operation reaches Outlook only through the typed facade, never retries and
// never reports a failure to the user: a value that cannot be read leaves its field as the
// operation describes.
//
// Threading: Outlook's UI thread only (the Outlook objects belong to it).
#pragma once
#include <windows.h>

#include "interop/Outlook.h"
#include "meeting/MeetingRecord.h"

namespace meeting {

// What the operations read from the connection besides the item.
struct MeetingContext {
  office::OlApplication app;  // Outlook's application object
  bool isOldOutlook = false;  // Outlook 2003 (version code 5): no StartTimeZone, no ExchangeUser
};

// Recurrence kind of an item (RecurrenceState): 1 master, 2 occurrence or exception, 0 none.
enum RecurrenceKind : int { kNotRecurring = 0, kRecurrenceMaster = 1, kRecurrenceMember = 2 };

// The active inspector's current item as an appointment; empty when there is no inspector, no
// item, or the item is not an appointment. No explorer selection is consulted.
office::OlAppointment GetCurrentApptItem(const office::OlApplication& app);

// Fills m_nMailCount and m_strMails: every recipient's SMTP address followed by ";", the
// current user left out. Recipients that cannot be read give the count 0 and an empty list.
void GetMails(const MeetingContext& context, const office::OlAppointment& item, MeetingRecord& record);

// Fills m_strStartTime, m_stStartTime, m_strDuration, m_nDuration and m_strTimeZone.
void GetCurrentApptInfo(const MeetingContext& context, const office::OlAppointment& item, MeetingRecord& record);

// m_bIsRecurring and m_strIsOccurrence by the recurrence kind; for a master also
// ReadRecurrencePattern.
void UpdateRecurringFlag(const office::OlAppointment& item, MeetingRecord& record);
// m_strIsOccurrence := "false".
void ResetRecurringFlag(MeetingRecord& record);
// The request's view of the recurrence: m_nRecurEndTime (when the series has an end),
// m_bNoEndDate and the recurrence texts with an empty end-date text. A non-recurring item only
// empties the texts.
void ReadRecurrencePattern(const office::OlAppointment& item, MeetingRecord& record);

// True exactly when the item's AllDayEvent is VARIANT_TRUE.
bool IsAlldayEvent(const office::OlAppointment& item);
// The all-day refusal the request flows run first among the checks: for an all-day event it
// shows [Messages] AlldayEvent in a CVelmarMessageBox over the active window, logs
// "IsAlldayEvent" (level 2) and returns true (the request stops); otherwise false.
bool RefuseAlldayEvent(const office::OlAppointment& item);

// RecurrenceKind of the item's RecurrenceState (0 when it cannot be read).
int GetRecurrenceKind(const office::OlAppointment& item);

// The texts of a recurrence pattern by the rules the requests and the stored properties share:
// the kind by RecurrenceType, the values each kind reads (yearly intervals divided by 12), the
// week mask starting at Sunday, the cycle times only when the series has an end, and the end
// date ("%4d%02d%02d") only when withEndDate is set. A non-recurring item gives eight empty
// texts. *noEndDate and *endDate (when not null) receive NoEndDate (true when unreadable) and
// PatternEndDate (0 when unreadable) of a recurring item. True when a pattern was read.
bool ReadRecurrenceTexts(const office::OlAppointment& item, bool withEndDate, RecurrenceTexts& texts,
                         bool* noEndDate = nullptr, DATE* endDate = nullptr);

}  // namespace meeting
