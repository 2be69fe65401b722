// What the add-in remembers on an appointment: custom text properties of its UserProperties
// (created with olText, AddToFolderFields true and DisplayFormat 1, found with Find(name,
// true)), the predicates built on them, the removal of a cancelled meeting's properties and the
// eight recurrence properties.
//
// Who writes what:
//   "ZVTolvane"          the mark ("TOLVANE" from the schedule flows, "tolvane" from the
//                        command-bar button); any non-empty value counts
//   "ZVReserveApp"       "outlook", written with the mark by the schedule flows
//   "TolvaneConfId", "ZVSubject", "ZVStartTime" (the start text), "ZVDuration" ("%d"),
//   "ZVIsRecurringConf" ("1"/"0"), "RGTemplateStartText", "RGTemplateEndText"
//                        the save result's SetMeetingProperty, through AddCustomProperty
//   "ZVRName" .. "ZVREndTime"  SetRecurrenceProperties, for a recurrence master only
//   "ZVRecurringPattern" read by GetStoredConfInfo, written by nothing
// DeleteConf removes "TolvaneConfId", "ZVTolvane", "ZVSubject", "ZVStartTime", "ZVDuration".
//
// No operation shows a box; failures are logged and reported by the result. A property that
// cannot be read counts as empty. Values are never logged, only names and lengths.
//
// Threading: Outlook's UI thread only.
#pragma once
#include <windows.h>

#include <string>

#include "interop/Outlook.h"
#include "meeting/MeetingData.h"
#include "meeting/MeetingRecord.h"

namespace meeting {

namespace prop {
inline constexpr wchar_t kConfId[] = L"TolvaneConfId";
inline constexpr wchar_t kMark[] = L"ZVTolvane";
inline constexpr wchar_t kReserveApp[] = L"ZVReserveApp";
inline constexpr wchar_t kSubject[] = L"ZVSubject";
inline constexpr wchar_t kStartTime[] = L"ZVStartTime";
inline constexpr wchar_t kDuration[] = L"ZVDuration";
inline constexpr wchar_t kIsRecurringConf[] = L"ZVIsRecurringConf";
inline constexpr wchar_t kRecurringPattern[] = L"ZVRecurringPattern";
inline constexpr wchar_t kTemplateStartText[] = L"RGTemplateStartText";
inline constexpr wchar_t kTemplateEndText[] = L"RGTemplateEndText";
// The recurrence properties in the order of RecurrenceTexts.
inline constexpr const wchar_t* kRecurrence[8] = {L"ZVRName",       L"ZVRInstance",    L"ZVRInterval",
                                                  L"ZVRWeekMask",   L"ZVRDayofMonth",  L"ZVRMonthofYear",
                                                  L"ZVRCycleTimes", L"ZVREndTime"};
// Values.
inline constexpr wchar_t kMarkValue[] = L"TOLVANE";           // schedule flows
inline constexpr wchar_t kMarkButtonValue[] = L"tolvane";     // command-bar mark button
inline constexpr wchar_t kReserveAppValue[] = L"outlook";
}  // namespace prop

// Sets the text property, creating it when missing. True only when the value was written.
bool AddCustomProperty(const office::OlAppointment& item, const std::wstring& name, const std::wstring& value);
// The property's value as text; empty when the item is null, the property is missing or a call
// fails.
std::wstring GetCustomPropByName(const office::OlAppointment& item, const std::wstring& name);
// Deletes the property. False when it is missing or the delete reports an error.
bool RemoveCustomProperty(const office::OlAppointment& item, const std::wstring& name);

// "ZVTolvane" is not empty: the user asked for a cloud meeting on this item.
bool IsGoingtoBeTolvaneConf(const office::OlAppointment& item);
// "TolvaneConfId" is not empty: a booked cloud meeting. confId receives the id when the
// property can be read (also an empty one) and keeps its value otherwise. Null item: false.
bool IsTolvaneConf(const office::OlAppointment& item, std::wstring& confId);
// After a cancel: when IsTolvaneConf (into record.m_strConfID), sets m_strIsOccurrence by the
// recurrence kind, removes "TolvaneConfId", "ZVTolvane", "ZVSubject", "ZVStartTime" and
// "ZVDuration" and saves the item. Otherwise logs and leaves the item unsaved. Always true.
bool DeleteConf(const office::OlAppointment& item, MeetingRecord& record);

// Fills record.m_recurrence from the item, the end date included.
void BuildRecurrenceFields(const office::OlAppointment& item, MeetingRecord& record);
// GetCurrentApptInfo, then the eight recurrence properties from record.m_recurrence (empty
// texts as empty properties). For a recurrence master.
void SetRecurrenceProperties(const MeetingContext& context, const office::OlAppointment& item, MeetingRecord& record);
// The eight stored recurrence properties.
void GetRecurrenceProperties(const office::OlAppointment& item, RecurrenceTexts& stored);
// BuildRecurrenceFields, then whether the built texts differ from the stored ones; an item
// without stored recurrence (all eight empty) never counts as changed.
bool IsRecurrenceChanged(const office::OlAppointment& item, MeetingRecord& record);
// "ZVRName" .. "ZVREndTime" removed and record.m_recurrence emptied.
void RemoveRecurrenceProperties(const office::OlAppointment& item, MeetingRecord& record);

// "ZVStartTime", "ZVDuration", "ZVSubject" into the texts, recurring := 1 exactly when
// "ZVIsRecurringConf" is "1" (else 0), "ZVRecurringPattern" into pattern. An out value whose
// property cannot be read keeps what the caller passed.
void GetStoredConfInfo(const office::OlAppointment& item, std::wstring& start, std::wstring& duration,
                       std::wstring& subject, int& recurring, std::wstring& pattern);

// Puts the stored meeting back into the item for a change that has to be undone: Subject,
// Start (the inverse of the start text) and Duration; for a recurrence master the pattern's
// StartTime and PatternStartDate and, when IsRecurrenceChanged, the stored recurrence (kind by
// its name, week mask by its day codes, the other texts as numbers, yearly intervals
// multiplied back by 12). An empty stored text leaves its field alone. Saves the item. The
// three texts receive the stored start, duration and subject. True when it ran (the caller then
// marks the item as just synchronised, so that its next Send passes without a request).
bool ResumeConfInfo(const office::OlAppointment& item, MeetingRecord& record, std::wstring& start,
                    std::wstring& duration, std::wstring& subject);

}  // namespace meeting
