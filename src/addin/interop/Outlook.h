// The typed facade over the Outlook, Word and Office object models: every member name the
// add-in uses lives here. Each call goes through DispPtr (Dispatch.h), so it runs the same
// against any Outlook version and the simulated host, and fails cleanly (logged HRESULT)
// when the object lacks the member.
#pragma once
#include "Dispatch.h"
#include "OfficeInterfaces.h"

namespace office {

// Outlook: Application.
class OlApplication : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlApplication(const DispPtr& d) : DispPtr(d) {}
  HRESULT Explorers(DispPtr* out) const { return GetObject(L"Explorers", out); }
  HRESULT ActiveExplorer(DispPtr* out) const { return CallObject(L"ActiveExplorer", out); }
  HRESULT Inspectors(DispPtr* out) const { return GetObject(L"Inspectors", out); }
  HRESULT ActiveInspector(DispPtr* out) const { return CallObject(L"ActiveInspector", out); }
  HRESULT GetNamespace(const wchar_t* type, DispPtr* out) const { return CallObject(L"GetNamespace", out, {Variant::String(type)}); }
  HRESULT CreateItem(long itemType, DispPtr* out) const { return CallObject(L"CreateItem", out, {Variant::Long(itemType)}); }
  HRESULT COMAddIns(DispPtr* out) const { return GetObject(L"COMAddIns", out); }
  HRESULT Version(std::wstring* out) const { return GetString(L"Version", out); }
};

// Outlook: NameSpace.
class OlNameSpace : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlNameSpace(const DispPtr& d) : DispPtr(d) {}
  HRESULT GetDefaultFolder(long folder, DispPtr* out) const { return CallObject(L"GetDefaultFolder", out, {Variant::Long(folder)}); }
  HRESULT GetAddressEntryFromID(const std::wstring& id, DispPtr* out) const {
    return CallObject(L"GetAddressEntryFromID", out, {Variant::String(id)});
  }
  HRESULT CurrentUser(DispPtr* out) const { return GetObject(L"CurrentUser", out); }
};

// Outlook: MAPIFolder, Items and the collections walked by index (1 to Count).
class OlFolder : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlFolder(const DispPtr& d) : DispPtr(d) {}
  HRESULT Items(DispPtr* out) const { return GetObject(L"Items", out); }
};

class OlCollection : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlCollection(const DispPtr& d) : DispPtr(d) {}
  HRESULT Count(long* out) const { return GetLong(L"Count", out); }
  HRESULT Item(long index, DispPtr* out) const { return GetObject(L"Item", out, {Variant::Long(index)}); }
  HRESULT Item(const std::wstring& name, DispPtr* out) const { return GetObject(L"Item", out, {Variant::String(name)}); }
};

// Office: COMAddIn.
class OfficeComAddIn : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OfficeComAddIn(const DispPtr& d) : DispPtr(d) {}
  HRESULT Description(std::wstring* out) const { return GetString(L"Description", out); }
  HRESULT ProgId(std::wstring* out) const { return GetString(L"ProgId", out); }
  HRESULT Guid(std::wstring* out) const { return GetString(L"Guid", out); }
  HRESULT Connect(bool* out) const { return GetBool(L"Connect", out); }
  HRESULT PutConnect(bool value) const { return PutBool(L"Connect", value); }
};

// Outlook: Explorer and Inspector windows.
class OlExplorer : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlExplorer(const DispPtr& d) : DispPtr(d) {}
  HRESULT CommandBars(DispPtr* out) const { return GetObject(L"CommandBars", out); }
  HRESULT Caption(std::wstring* out) const { return GetString(L"Caption", out); }
};

class OlInspector : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlInspector(const DispPtr& d) : DispPtr(d) {}
  HRESULT CurrentItem(DispPtr* out) const { return GetObject(L"CurrentItem", out); }
  HRESULT Activate() const { return Call(L"Activate"); }
  HRESULT EditorType(long* out) const { return GetLong(L"EditorType", out); }
  HRESULT WordEditor(DispPtr* out) const { return GetObject(L"WordEditor", out); }
  HRESULT Close(long saveMode) const { return Call(L"Close", {Variant::Long(saveMode)}); }
};

// Outlook: AppointmentItem (and the members a MailItem shares).
class OlAppointment : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlAppointment(const DispPtr& d) : DispPtr(d) {}
  HRESULT Subject(std::wstring* out) const { return GetString(L"Subject", out); }
  HRESULT PutSubject(const std::wstring& v) const { return PutString(L"Subject", v); }
  HRESULT Location(std::wstring* out) const { return GetString(L"Location", out); }
  HRESULT PutLocation(const std::wstring& v) const { return PutString(L"Location", v); }
  HRESULT Body(std::wstring* out) const { return GetString(L"Body", out); }
  HRESULT PutBody(const std::wstring& v) const { return PutString(L"Body", v); }
  HRESULT Start(DATE* out) const { return GetDate(L"Start", out); }
  HRESULT PutStart(DATE v) const { return PutDate(L"Start", v); }
  HRESULT End(DATE* out) const { return GetDate(L"End", out); }
  HRESULT PutEnd(DATE v) const { return PutDate(L"End", v); }
  HRESULT Duration(long* out) const { return GetLong(L"Duration", out); }
  HRESULT PutDuration(long v) const { return PutLong(L"Duration", v); }
  HRESULT AllDayEvent(bool* out) const { return GetBool(L"AllDayEvent", out); }
  HRESULT AllDayEvent(VARIANT* out) const { return Get(L"AllDayEvent", out); }  // as Outlook returns it
  HRESULT MeetingStatus(long* out) const { return GetLong(L"MeetingStatus", out); }
  HRESULT PutMeetingStatus(long v) const { return PutLong(L"MeetingStatus", v); }
  HRESULT IsRecurring(bool* out) const { return GetBool(L"IsRecurring", out); }
  HRESULT RecurrenceState(long* out) const { return GetLong(L"RecurrenceState", out); }
  HRESULT GetRecurrencePattern(DispPtr* out) const { return CallObject(L"GetRecurrencePattern", out); }
  HRESULT StartTimeZone(DispPtr* out) const { return GetObject(L"StartTimeZone", out); }
  HRESULT Recipients(DispPtr* out) const { return GetObject(L"Recipients", out); }
  HRESULT UserProperties(DispPtr* out) const { return GetObject(L"UserProperties", out); }
  HRESULT GetInspector(DispPtr* out) const { return GetObject(L"GetInspector", out); }
  HRESULT ForwardAsVcal(DispPtr* out) const { return CallObject(L"ForwardAsVcal", out); }
  HRESULT Display() const { return Call(L"Display"); }
  HRESULT Save() const { return Call(L"Save"); }
  HRESULT Delete() const { return Call(L"Delete"); }
  HRESULT Close(long saveMode) const { return Call(L"Close", {Variant::Long(saveMode)}); }
  HRESULT EntryID(std::wstring* out) const { return GetString(L"EntryID", out); }
};

// Outlook: UserProperties / UserProperty of an item.
class OlUserProperties : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlUserProperties(const DispPtr& d) : DispPtr(d) {}
  // olText = 1; AddToFolderFields and DisplayFormat are passed as the add-in needs them.
  HRESULT Add(const std::wstring& name, long type, bool addToFolderFields, DispPtr* out) const {
    return CallObject(L"Add", out, {Variant::String(name), Variant::Long(type), Variant::Bool(addToFolderFields)});
  }
  // Add(Name, Type, AddToFolderFields, DisplayFormat).
  HRESULT Add(const std::wstring& name, long type, bool addToFolderFields, long displayFormat, DispPtr* out) const {
    return CallObject(L"Add", out,
                      {Variant::String(name), Variant::Long(type), Variant::Bool(addToFolderFields), Variant::Long(displayFormat)});
  }
  HRESULT Find(const std::wstring& name, DispPtr* out) const {
    return CallObject(L"Find", out, {Variant::String(name), Variant::Bool(true)});
  }
  HRESULT Remove(long index) const { return Call(L"Remove", {Variant::Long(index)}); }
};

class OlUserProperty : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlUserProperty(const DispPtr& d) : DispPtr(d) {}
  HRESULT Value(VARIANT* out) const { return Get(L"Value", out); }
  HRESULT PutValue(const Variant& v) const { return Put(L"Value", v); }
  HRESULT Delete() const { return Call(L"Delete"); }
};

// Outlook: Recipient, AddressEntry, ExchangeUser / ExchangeDistributionList.
class OlRecipient : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlRecipient(const DispPtr& d) : DispPtr(d) {}
  HRESULT Address(std::wstring* out) const { return GetString(L"Address", out); }
  HRESULT Type(long* out) const { return GetLong(L"Type", out); }
  HRESULT AddressEntry(DispPtr* out) const { return GetObject(L"AddressEntry", out); }
  HRESULT PropertyAccessor(DispPtr* out) const { return GetObject(L"PropertyAccessor", out); }
  HRESULT EntryID(std::wstring* out) const { return GetString(L"EntryID", out); }
};

class OlAddressEntry : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlAddressEntry(const DispPtr& d) : DispPtr(d) {}
  HRESULT Address(std::wstring* out) const { return GetString(L"Address", out); }
  HRESULT Type(std::wstring* out) const { return GetString(L"Type", out); }
  HRESULT AddressEntryUserType(long* out) const { return GetLong(L"AddressEntryUserType", out); }
  HRESULT GetExchangeUser(DispPtr* out) const { return CallObject(L"GetExchangeUser", out); }
  HRESULT GetExchangeDistributionList(DispPtr* out) const { return CallObject(L"GetExchangeDistributionList", out); }
  HRESULT PrimarySmtpAddress(std::wstring* out) const { return GetString(L"PrimarySmtpAddress", out); }
  HRESULT ID(std::wstring* out) const { return GetString(L"ID", out); }
  HRESULT PropertyAccessor(DispPtr* out) const { return GetObject(L"PropertyAccessor", out); }
};

// Outlook: PropertyAccessor.
class OlPropertyAccessor : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlPropertyAccessor(const DispPtr& d) : DispPtr(d) {}
  HRESULT GetProperty(const std::wstring& schemaName, VARIANT* out) const {
    return Call(L"GetProperty", {Variant::String(schemaName)}, out);
  }
};

// Outlook: RecurrencePattern.
class OlRecurrencePattern : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlRecurrencePattern(const DispPtr& d) : DispPtr(d) {}
  HRESULT RecurrenceType(long* out) const { return GetLong(L"RecurrenceType", out); }
  HRESULT Interval(long* out) const { return GetLong(L"Interval", out); }
  HRESULT DayOfWeekMask(long* out) const { return GetLong(L"DayOfWeekMask", out); }
  HRESULT DayOfMonth(long* out) const { return GetLong(L"DayOfMonth", out); }
  HRESULT MonthOfYear(long* out) const { return GetLong(L"MonthOfYear", out); }
  HRESULT Instance(long* out) const { return GetLong(L"Instance", out); }
  HRESULT Occurrences(long* out) const { return GetLong(L"Occurrences", out); }
  HRESULT NoEndDate(bool* out) const { return GetBool(L"NoEndDate", out); }
  HRESULT PatternStartDate(DATE* out) const { return GetDate(L"PatternStartDate", out); }
  HRESULT PatternEndDate(DATE* out) const { return GetDate(L"PatternEndDate", out); }
  HRESULT StartTime(DATE* out) const { return GetDate(L"StartTime", out); }
  HRESULT PutRecurrenceType(long v) const { return PutLong(L"RecurrenceType", v); }
  HRESULT PutInterval(long v) const { return PutLong(L"Interval", v); }
  HRESULT PutDayOfWeekMask(long v) const { return PutLong(L"DayOfWeekMask", v); }
  HRESULT PutDayOfMonth(long v) const { return PutLong(L"DayOfMonth", v); }
  HRESULT PutMonthOfYear(long v) const { return PutLong(L"MonthOfYear", v); }
  HRESULT PutInstance(long v) const { return PutLong(L"Instance", v); }
  HRESULT PutOccurrences(long v) const { return PutLong(L"Occurrences", v); }
  HRESULT PutPatternStartDate(DATE v) const { return PutDate(L"PatternStartDate", v); }
  HRESULT PutPatternEndDate(DATE v) const { return PutDate(L"PatternEndDate", v); }
  HRESULT PutStartTime(DATE v) const { return PutDate(L"StartTime", v); }
};

// Outlook: TimeZone (StartTimeZone of an item).
class OlTimeZone : public DispPtr {
 public:
  using DispPtr::DispPtr;
  OlTimeZone(const DispPtr& d) : DispPtr(d) {}
  HRESULT ID(std::wstring* out) const { return GetString(L"ID", out); }
  HRESULT Name(std::wstring* out) const { return GetString(L"Name", out); }
  HRESULT StandardName(std::wstring* out) const { return GetString(L"StandardName", out); }
  HRESULT Bias(long* out) const { return GetLong(L"Bias", out); }
};

// Word: Document, Range and Find, reached through an inspector's WordEditor.
class WdDocument : public DispPtr {
 public:
  using DispPtr::DispPtr;
  WdDocument(const DispPtr& d) : DispPtr(d) {}
  HRESULT Content(DispPtr* out) const { return GetObject(L"Content", out); }
  HRESULT Range(long start, long end, DispPtr* out) const {
    return CallObject(L"Range", out, {Variant::Long(start), Variant::Long(end)});
  }
};

class WdRange : public DispPtr {
 public:
  using DispPtr::DispPtr;
  WdRange(const DispPtr& d) : DispPtr(d) {}
  HRESULT Text(std::wstring* out) const { return GetString(L"Text", out); }
  HRESULT PutText(const std::wstring& v) const { return PutString(L"Text", v); }
  HRESULT Start(long* out) const { return GetLong(L"Start", out); }
  HRESULT PutStart(long v) const { return PutLong(L"Start", v); }
  HRESULT End(long* out) const { return GetLong(L"End", out); }
  HRESULT PutEnd(long v) const { return PutLong(L"End", v); }
  HRESULT StoryLength(long* out) const { return GetLong(L"StoryLength", out); }
  HRESULT Find(DispPtr* out) const { return GetObject(L"Find", out); }
  HRESULT SetRange(long start, long end) const { return Call(L"SetRange", {Variant::Long(start), Variant::Long(end)}); }
  HRESULT InsertAfter(const std::wstring& text) const { return Call(L"InsertAfter", {Variant::String(text)}); }
  HRESULT Delete() const { return Call(L"Delete"); }
  HRESULT PasteSpecial() const { return Call(L"PasteSpecial"); }
};

class WdFind : public DispPtr {
 public:
  using DispPtr::DispPtr;
  WdFind(const DispPtr& d) : DispPtr(d) {}
  HRESULT PutText(const std::wstring& v) const { return PutString(L"Text", v); }
  // Every argument omitted: Word's current find options apply. *found tells the match.
  HRESULT Execute(bool* found) const;
  // The options a search honours, as the user's Find dialog leaves them (shared by every
  // Find object of the Word session). Wrap: wdFindStop 0, wdFindContinue 1, wdFindAsk 2.
  HRESULT Option(const wchar_t* name, VARIANT* out) const { return Get(name, out); }
  HRESULT PutOption(const wchar_t* name, const Variant& v) const { return Put(name, v); }
};

// The Find options of a literal, case-sensitive, forward search that stops at the end of its
// range; the values are what such a search sets (booleans as 0 / 1, Wrap as wdFindStop).
struct WdFindOption {
  const wchar_t* name;
  bool isBool;
  long literal;
};
inline constexpr WdFindOption kLiteralFindOptions[] = {
    {L"MatchCase", true, 1},       {L"MatchWholeWord", true, 0}, {L"MatchWildcards", true, 0},
    {L"MatchSoundsLike", true, 0}, {L"MatchAllWordForms", true, 0}, {L"Forward", true, 1},
    {L"Wrap", false, 0},           {L"Format", true, 0},
};

// Office: CommandBars, CommandBar, CommandBarControls and CommandBarButton / Popup.
class MsoCommandBars : public DispPtr {
 public:
  using DispPtr::DispPtr;
  MsoCommandBars(const DispPtr& d) : DispPtr(d) {}
  // Add(Name, Position, MenuBar omitted, Temporary).
  HRESULT Add(const std::wstring& name, long position, bool temporary, DispPtr* out) const {
    return CallObject(L"Add", out, {Variant::String(name), Variant::Long(position), Variant::Missing(), Variant::Bool(temporary)});
  }
};

class MsoCommandBar : public DispPtr {
 public:
  using DispPtr::DispPtr;
  MsoCommandBar(const DispPtr& d) : DispPtr(d) {}
  HRESULT PutVisible(bool v) const { return PutBool(L"Visible", v); }
  HRESULT Controls(DispPtr* out) const { return GetObject(L"Controls", out); }
  HRESULT Delete() const { return Call(L"Delete"); }
};

class MsoControls : public DispPtr {
 public:
  using DispPtr::DispPtr;
  MsoControls(const DispPtr& d) : DispPtr(d) {}
  // Add(Type, Id, Parameter, Before omitted, Temporary).
  HRESULT Add(long type, bool temporary, DispPtr* out) const {
    return CallObject(L"Add", out, {Variant::Long(type), Variant::Missing(), Variant::Missing(), Variant::Missing(), Variant::Bool(temporary)});
  }
};

class MsoControl : public DispPtr {
 public:
  using DispPtr::DispPtr;
  MsoControl(const DispPtr& d) : DispPtr(d) {}
  HRESULT PutVisible(bool v) const { return PutBool(L"Visible", v); }
  HRESULT PutEnabled(bool v) const { return PutBool(L"Enabled", v); }
  HRESULT PutCaption(const std::wstring& v) const { return PutString(L"Caption", v); }
  HRESULT PutTooltipText(const std::wstring& v) const { return PutString(L"TooltipText", v); }
  HRESULT PutTag(const std::wstring& v) const { return PutString(L"Tag", v); }
  HRESULT PutStyle(long v) const { return PutLong(L"Style", v); }
  HRESULT PutBeginGroup(bool v) const { return PutBool(L"BeginGroup", v); }
  HRESULT PutPicture(IDispatch* picture) const { return Put(L"Picture", Variant::Dispatch(picture)); }
  HRESULT PutMask(IDispatch* picture) const { return Put(L"Mask", Variant::Dispatch(picture)); }
  HRESULT Controls(DispPtr* out) const { return GetObject(L"Controls", out); }
};

}  // namespace office
