// The host script's view of an appointment: setting its fields as a user's edits in its window
// would (through IDispatch, so the item's own rules run: a new Start moves End, ...) and
// describing it for a person to read (subject, times, location, the body with its invitation,
// every user property). UI thread.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "SimDispatch.h"

namespace sim {

// field: subject, location, body, start, end (a date "2027-01-04 09:00" or "+MIN" minutes from
// now), duration (minutes), alldayevent (0/1), meetingstatus (0, 1, 5, ...). E_INVALIDARG for
// an unknown field or value.
HRESULT SetItemField(SimObject* item, const std::wstring& field, const std::wstring& value);
// A user property of an item, as UserProperties.Add (text) and its Value write it.
HRESULT SetUserProperty(SimObject* item, const std::wstring& name, const std::wstring& value);
// "2027-01-04 09:00[:ss]" or "+MIN" (minutes from now, local time) as an OLE date.
bool ParseWhen(const std::wstring& text, DATE* date);
// "2027-01-04 09:00".
std::wstring DateText(DATE date);
// The appointment as lines: "subject: ...", "start: ...", "end: ...", "location: ...",
// "body:" and its lines indented, "property NAME = VALUE" for each user property.
std::vector<std::wstring> DescribeAppointment(SimObject* item);

}  // namespace sim
