#include "OutlookModel.h"

#include <algorithm>

#include "WordModel.h"
#include "ObjectModelIds.h"

namespace sim {

namespace {

// Outlook enumeration values the model uses.
enum : long {
  olAppointment = 26,
  olEditorWord = 4,
  olText = 1,
  olTo = 1,
  olExchangeUserAddressEntry = 0,
  olSmtpAddressEntry = 30,
  olApptNotRecurring = 0,
  olApptMaster = 1,
  olFolderInbox = 6,
  olFolderSentMail = 5,
};

SimObject* AsSim(IDispatch* d) { return static_cast<SimObject*>(d); }  // model objects only

SimObject* ObjectProp(SimObject* o, const wchar_t* name) { return AsSim(o->Value(name).AsDisp()); }

// The fields of an appointment that its store keeps (objects and read-only values aside).
constexpr const wchar_t* kStoredFields[] = {L"Subject",  L"Location",    L"Organizer",     L"OptionalAttendees",
                                            L"RequiredAttendees", L"Start", L"End",       L"Duration",
                                            L"AllDayEvent", L"MeetingStatus", L"ReminderSet"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// SimCollection

SimCollection::SimCollection(ContextPtr context, std::wstring className, std::wstring keyProp,
                             std::initializer_list<GUID> iids)
    : SimObject(std::move(context), std::move(className), iids), keyProp_(std::move(keyProp)) {
  Computed(L"Count", [this] { return Var::Long(Count()); });
  Fn(L"Item", [this](const Args& a, VARIANT* r) -> HRESULT {
    if (!a.has(0)) return DISP_E_BADPARAMCOUNT;
    Var key = a.at(0);
    if (key.vt() == VT_BSTR) {
      for (const auto& it : items_) {
        if (_wcsicmp(it->Value(keyProp_).AsString().c_str(), key.AsString().c_str()) == 0) return ReturnObject(r, it.get());
      }
      return DISP_E_BADINDEX;
    }
    SimObject* o = At(key.AsLong(0));
    return o ? ReturnObject(r, o) : DISP_E_BADINDEX;
  });
}

void SimCollection::Append(SimObject* item) {
  item->AddRef();
  items_.push_back(Ref<SimObject>::Adopt(item));
}

bool SimCollection::Remove(SimObject* item) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Ref<SimObject>& r) { return r.get() == item; });
  if (it == items_.end()) return false;
  Ref<SimObject> keep = *it;  // released after the erase
  items_.erase(it);
  return true;
}

SimObject* SimCollection::At(long index) const {
  if (index < 1 || index > Count()) return nullptr;
  return items_[static_cast<size_t>(index - 1)].get();
}

void SimCollection::Clear() {
  std::vector<Ref<SimObject>> old;
  old.swap(items_);
  SimObject::Clear();
}

// ---------------------------------------------------------------------------------------------
// OutlookModel

OutlookModel::OutlookModel(const std::wstring& version)
    : context_(std::make_shared<SimContext>()),
      outlook2003_(version.compare(0, 3, L"11.") == 0),
      major_(_wtoi(version.c_str()) > 0 ? _wtoi(version.c_str()) : 16) {
  app_ = Ref<SimObject>::Adopt(Make(context_, L"Application", std::initializer_list<GUID>{om::IID_Application}));
  explorers_ = Ref<SimCollection>::Adopt(Make<SimCollection>(context_, L"Explorers", L"Caption"));
  explorers_->AddSource(om::DIID_ExplorersEvents, L"ExplorersEvents");
  inspectors_ = Ref<SimCollection>::Adopt(Make<SimCollection>(context_, L"Inspectors", L"Caption"));
  inspectors_->AddSource(om::DIID_InspectorsEvents, L"InspectorsEvents");
  comAddIns_ = Ref<SimCollection>::Adopt(Make<SimCollection>(context_, L"COMAddIns", L"ProgId"));
  comAddIns_->Fn(L"Update", [](const Args&, VARIANT*) { return S_OK; });
  ns_ = Ref<SimObject>::Adopt(Make(context_, L"NameSpace"));

  MakeFolder(om::olFolderDeletedItems, L"Deleted Items");
  MakeFolder(olFolderSentMail, L"Sent Items");
  MakeFolder(olFolderInbox, L"Inbox");
  MakeFolder(om::olFolderCalendar, L"Calendar");

  SimObject* ns = ns_.get();
  ns->Prop(L"Type", Var::Str(L"MAPI"), true);
  ns->Fn(L"GetDefaultFolder", [this](const Args& a, VARIANT* r) -> HRESULT {
    SimObject* f = folder(a.Long(0, -1));
    return f ? ReturnObject(r, f) : E_INVALIDARG;
  });
  SimObject* me = Make(context_, L"Recipient");
  me->Prop(L"Name", Var::Str(L"Test User"), true);
  me->Prop(L"Address", Var::Str(L"test.user@example.com"), true);
  ns->Prop(L"CurrentUser", Var::Disp(me), true);
  me->Release();
  ns->Fn(L"GetAddressEntryFromID", [this](const Args& a, VARIANT* r) -> HRESULT {
    for (const Ref<SimObject>& e : addressEntries_) {
      if (e->Value(L"ID").AsString() == a.Str(0)) return ReturnObject(r, e.get());
    }
    return E_INVALIDARG;  // Outlook: the entry id is not valid
  });

  SimObject* app = app_.get();
  app->Prop(L"Name", Var::Str(L"Outlook"), true);
  app->Prop(L"Version", Var::Str(version), true);
  app->Prop(L"Explorers", Var::Disp(explorers_.get()), true);
  app->Prop(L"Inspectors", Var::Disp(inspectors_.get()), true);
  app->Prop(L"COMAddIns", Var::Disp(comAddIns_.get()), true);
  app->Prop(L"Session", Var::Disp(ns), true);
  app->Fn(L"GetNamespace", [this](const Args& a, VARIANT* r) -> HRESULT {
    if (_wcsicmp(a.Str(0).c_str(), L"MAPI") != 0) return E_INVALIDARG;
    return ReturnObject(r, ns_.get());
  });
  app->Fn(L"ActiveExplorer", [this](const Args&, VARIANT* r) { return ReturnObject(r, activeExplorer_); });
  app->Fn(L"ActiveInspector", [this](const Args&, VARIANT* r) { return ReturnObject(r, activeInspector_); });
  app->Fn(L"CreateItem", [this](const Args& a, VARIANT* r) -> HRESULT {
    if (a.Long(0, -1) != om::olAppointmentItem) return E_NOTIMPL;  // only appointments are modelled
    return ReturnObject(r, NewAppointment(L"", 0, 30));
  });
}

OutlookModel::~OutlookModel() {
  for (const Ref<SimObject>& object : loose_) {
    if (WordStory* story = object->className() == L"AppointmentItem" ? StoryOf(object.get()) : nullptr) {
      story->BeforeChange(nullptr);
    }
  }
  unsaved_.clear();
  activeExplorer_ = nullptr;
  activeInspector_ = nullptr;
  context_->Shutdown();
}

SimObject* OutlookModel::MakeFolder(long id, const std::wstring& name) {
  SimObject* f = Make(context_, L"MAPIFolder");
  f->AddSource(om::DIID_MAPIFolderEvents_12, L"MAPIFolderEvents_12");
  f->Prop(L"Name", Var::Str(name), true);
  f->Prop(L"DefaultItemType", Var::Long(id == om::olFolderCalendar ? static_cast<long>(om::olAppointmentItem) : 0L), true);
  SimCollection* items = Make<SimCollection>(context_, L"Items", L"Subject");
  items->AddSource(om::DIID_ItemsEvents, L"ItemsEvents");
  items->Fn(L"Add", [this, id](const Args&, VARIANT* r) -> HRESULT {
    SimObject* item = NewAppointment(L"", 0, 30);
    AddToFolder(id, item);
    return ReturnObject(r, item);
  });
  f->Prop(L"Items", Var::Disp(items), true);
  items->Release();
  folders_.emplace_back(id, Ref<SimObject>::Adopt(f));
  return f;
}

SimObject* OutlookModel::folder(long id) const {
  for (const auto& f : folders_) {
    if (f.first == id) return f.second.get();
  }
  return nullptr;
}

SimCollection* OutlookModel::folderItems(long id) const {
  SimObject* f = folder(id);
  return f ? static_cast<SimCollection*>(ObjectProp(f, L"Items")) : nullptr;
}

void OutlookModel::Keep(SimObject* object) { loose_.push_back(Ref<SimObject>::Adopt(object)); }

// ---------------------------------------------------------------------------------------------
// Explorers

SimObject* OutlookModel::MakeCommandBars() {
  SimCollection* bars = Make<SimCollection>(context_, L"CommandBars");
  bars->Fn(L"Add", [this, bars](const Args& a, VARIANT* r) -> HRESULT {
    SimObject* bar = Make(context_, L"CommandBar");
    bar->Prop(L"Name", Var::Str(a.Str(0)));
    bar->Prop(L"Position", Var::Long(a.Long(1, 1)));
    bar->Prop(L"Temporary", Var::Bool(a.Bool(3)));
    bar->Prop(L"Visible", Var::Bool(false));
    bar->Prop(L"Enabled", Var::Bool(true));
    // Controls: Add(Type, Id, Parameter, Before, Temporary); popups hold controls of their own.
    std::function<SimCollection*()> makeControls;
    makeControls = [this, &makeControls]() -> SimCollection* {
      SimCollection* controls = Make<SimCollection>(context_, L"CommandBarControls", L"Caption");
      controls->Fn(L"Add", [this, controls](const Args& a, VARIANT* r) -> HRESULT {
        const long type = a.Long(0, om::msoControlButton);
        const bool popup = type == om::msoControlPopup;
        SimObject* c = Make(context_, popup ? L"CommandBarPopup" : L"CommandBarButton",
                            std::initializer_list<GUID>{popup ? om::IID_CommandBarPopup : om::IID_CommandBarButton});
        for (const wchar_t* p : {L"Caption", L"Tag", L"TooltipText"}) c->Prop(p, Var::Str(L""));
        c->Prop(L"Type", Var::Long(type), true);
        c->Prop(L"Visible", Var::Bool(true));
        c->Prop(L"Enabled", Var::Bool(true));
        c->Prop(L"BeginGroup", Var::Bool(false));
        c->Prop(L"Style", Var::Long(0));
        c->Prop(L"Picture", Var::Disp(nullptr));
        c->Prop(L"Mask", Var::Disp(nullptr));
        c->Fn(L"Delete", [controls, c](const Args&, VARIANT*) {
          controls->Remove(c);
          return S_OK;
        });
        if (popup) {
          SimCollection* inner = Make<SimCollection>(context_, L"CommandBarControls", L"Caption");
          inner->Fn(L"Add", [this, inner](const Args& a2, VARIANT* r2) -> HRESULT {
            SimObject* b = Make(context_, L"CommandBarButton", std::initializer_list<GUID>{om::IID_CommandBarButton});
            for (const wchar_t* p : {L"Caption", L"Tag", L"TooltipText"}) b->Prop(p, Var::Str(L""));
            b->Prop(L"Type", Var::Long(a2.Long(0, om::msoControlButton)), true);
            b->Prop(L"Visible", Var::Bool(true));
            b->Prop(L"Enabled", Var::Bool(true));
            b->Prop(L"BeginGroup", Var::Bool(false));
            b->Prop(L"Style", Var::Long(0));
            b->Prop(L"Picture", Var::Disp(nullptr));
            b->Prop(L"Mask", Var::Disp(nullptr));
            b->AddSource(om::DIID_CommandBarButtonEvents, L"_CommandBarButtonEvents");
            inner->Append(b);
            ReturnObject(r2, b);
            b->Release();
            return S_OK;
          });
          c->Prop(L"Controls", Var::Disp(inner), true);
          inner->Release();
        } else {
          c->AddSource(om::DIID_CommandBarButtonEvents, L"_CommandBarButtonEvents");
        }
        controls->Append(c);
        ReturnObject(r, c);
        c->Release();
        return S_OK;
      });
      return controls;
    };
    SimCollection* controls = makeControls();
    bar->Prop(L"Controls", Var::Disp(controls), true);
    controls->Release();
    bar->Fn(L"Delete", [bars, bar](const Args&, VARIANT*) {
      bars->Remove(bar);
      return S_OK;
    });
    bars->Append(bar);
    ReturnObject(r, bar);
    bar->Release();
    return S_OK;
  });
  return bars;
}

SimObject* OutlookModel::OpenExplorer(bool fireNewExplorer) {
  SimObject* e = Make(context_, L"Explorer", std::initializer_list<GUID>{om::IID_Explorer});
  e->AddSource(om::DIID_ExplorerEvents, L"ExplorerEvents");
  e->Prop(L"Caption", Var::Str(L"Calendar - Microsoft Outlook"), true);
  e->Prop(L"CurrentFolder", Var::Disp(folder(om::olFolderCalendar)));
  SimCollection* selection = Make<SimCollection>(context_, L"Selection", L"Subject");
  e->Prop(L"Selection", Var::Disp(selection), true);
  selection->Release();
  SimObject* bars = MakeCommandBars();
  e->Prop(L"CommandBars", Var::Disp(bars), true);
  bars->Release();
  e->Fn(L"Activate", [this, e](const Args&, VARIANT*) {
    ActivateExplorer(e);
    return S_OK;
  });
  e->Fn(L"Close", [this, e](const Args&, VARIANT*) {
    CloseExplorer(e);
    return S_OK;
  });
  explorers_->Append(e);
  e->Release();
  if (!activeExplorer_) activeExplorer_ = e;
  if (fireNewExplorer) explorers_->Fire(om::DIID_ExplorersEvents, om::DISPID_NewExplorer, L"NewExplorer", {Var::Disp(e)});
  if (observer_) observer_->WindowShown(e);
  return e;
}

void OutlookModel::CloseExplorer(SimObject* explorer) {
  Ref<SimObject> keep = Ref<SimObject>::Adopt((explorer->AddRef(), explorer));
  explorer->Fire(om::DIID_ExplorerEvents, om::DISPID_ExplorerClose, L"Close", {});
  if (activeExplorer_ == explorer) activeExplorer_ = nullptr;
  explorers_->Remove(explorer);
  if (observer_) observer_->WindowClosed(explorer);
}

void OutlookModel::SelectionChange(SimObject* explorer) {
  explorer->Fire(om::DIID_ExplorerEvents, om::DISPID_SelectionChange, L"SelectionChange", {});
}

void OutlookModel::ActivateExplorer(SimObject* explorer) {
  activeExplorer_ = explorer;
  explorer->Fire(om::DIID_ExplorerEvents, om::DISPID_ExplorerActivate, L"Activate", {});
}

// ---------------------------------------------------------------------------------------------
// Appointments

SimObject* OutlookModel::NewAppointment(const std::wstring& subject, DATE start, long minutes) {
  SimObject* item = Make(context_, L"AppointmentItem", std::initializer_list<GUID>{om::IID_AppointmentItem});
  item->AddSource(om::DIID_ItemEvents, L"ItemEvents");
  item->AddSource(om::DIID_ItemEvents_10, L"ItemEvents_10");
  // Every write of a property fires PropertyChange(Name) as the real item does.
  auto changed = [item](const wchar_t* name) {
    return [item, name](const Var&) -> HRESULT {
      item->SetValue(L"_Dirty", Var::Bool(true));  // changed since its last save
      item->Fire(om::DIID_ItemEvents, om::DISPID_ItemPropertyChange, L"PropertyChange", {Var::Str(name)});
      return S_OK;
    };
  };
  for (const wchar_t* p : {L"Location", L"Organizer", L"OptionalAttendees", L"RequiredAttendees"}) {
    item->Prop(p, Var::Str(L""), false, changed(p));
  }
  // Body, in step with the Word editor's document.
  AttachStory(item)->BeforeChange([this, item] { BeforeAddinChange(item); });
  item->BeforeWrite([this, item] { BeforeAddinChange(item); });
  item->Prop(L"Subject", Var::Str(subject), false, changed(L"Subject"));
  item->Prop(L"Start", Var::Date(start), false, [item, changed](const Var& v) {
    item->SetValue(L"End", Var::Date(v.AsDouble() + item->Value(L"Duration").AsLong() / 1440.0));
    return changed(L"Start")(v);
  });
  item->Prop(L"End", Var::Date(start + minutes / 1440.0), false, [item, changed](const Var& v) {
    const double span = v.AsDouble() - item->Value(L"Start").AsDouble();
    if (span < 0) return E_INVALIDARG;  // the real item refuses an end before the start
    item->SetValue(L"Duration", Var::Long(static_cast<long>(span * 1440.0 + 0.5)));
    return changed(L"End")(v);
  });
  item->Prop(L"Duration", Var::Long(minutes), false, [item, changed](const Var& v) {
    if (v.AsLong(-1) < 0) return E_INVALIDARG;
    item->SetValue(L"End", Var::Date(item->Value(L"Start").AsDouble() + v.AsLong() / 1440.0));
    return changed(L"Duration")(v);
  });
  item->Prop(L"AllDayEvent", Var::Bool(false), false, changed(L"AllDayEvent"));
  item->Prop(L"MeetingStatus", Var::Long(om::olNonMeeting), false, changed(L"MeetingStatus"));
  item->Prop(L"ReminderSet", Var::Bool(true), false, changed(L"ReminderSet"));
  item->Prop(L"Class", Var::Long(olAppointment), true);
  item->Prop(L"MessageClass", Var::Str(L"IPM.Appointment"), true);
  item->Prop(L"EntryID", Var::Str(L""), true);
  item->Prop(L"GlobalAppointmentID", Var::Str(L""), true);
  item->Prop(L"Saved", Var::Bool(false), true);
  item->Prop(L"Sent", Var::Bool(false), true);
  item->Prop(L"IsRecurring", Var::Bool(false), true);
  item->Prop(L"RecurrenceState", Var::Long(olApptNotRecurring), true);

  if (!isOutlook2003()) {  // Outlook 2003 items have no time-zone objects
    SimObject* tz = Make(context_, L"TimeZone");
    tz->Prop(L"ID", Var::Str(L"China Standard Time"), true);
    tz->Prop(L"Name", Var::Str(L"(UTC+08:00) Beijing, Chongqing, Hong Kong, Urumqi"), true);
    tz->Prop(L"StandardName", Var::Str(L"China Standard Time"), true);
    tz->Prop(L"Bias", Var::Long(-480), true);
    item->Prop(L"StartTimeZone", Var::Disp(tz));
    item->Prop(L"EndTimeZone", Var::Disp(tz));
    tz->Release();
  }

  // UserProperties: Add(Name, Type, AddToFolderFields, DisplayFormat), Find(Name, Custom), Item, Remove.
  SimCollection* props = Make<SimCollection>(context_, L"UserProperties", L"Name");
  props->Fn(L"Add", [this, item, props](const Args& a, VARIANT* r) -> HRESULT {
    const std::wstring name = a.Str(0);
    if (name.empty()) return E_INVALIDARG;
    BeforeAddinChange(item);
    for (long i = 1; i <= props->Count(); ++i) {
      if (_wcsicmp(props->At(i)->Value(L"Name").AsString().c_str(), name.c_str()) == 0) return ReturnObject(r, props->At(i));
    }
    SimObject* p = Make(context_, L"UserProperty");
    p->Prop(L"Name", Var::Str(name), true);
    p->Prop(L"Type", Var::Long(a.Long(1, olText)), true);
    p->Prop(L"AddToFolderFields", Var::Bool(a.Bool(2, true)), true);
    p->Prop(L"DisplayFormat", Var::Long(a.Long(3, 0)), true);
    p->Prop(L"Value", Var::Str(L""));
    p->BeforeWrite([this, item] { BeforeAddinChange(item); });
    p->Fn(L"Delete", [this, item, props, p](const Args&, VARIANT*) {
      BeforeAddinChange(item);
      props->Remove(p);
      return S_OK;
    });
    props->Append(p);
    ReturnObject(r, p);
    p->Release();
    return S_OK;
  });
  props->Fn(L"Find", [props](const Args& a, VARIANT* r) -> HRESULT {
    for (long i = 1; i <= props->Count(); ++i) {
      if (_wcsicmp(props->At(i)->Value(L"Name").AsString().c_str(), a.Str(0).c_str()) == 0) return ReturnObject(r, props->At(i));
    }
    return ReturnObject(r, nullptr);  // Nothing
  });
  props->Fn(L"Remove", [this, item, props](const Args& a, VARIANT*) -> HRESULT {
    SimObject* p = props->At(a.Long(0));
    if (!p) return DISP_E_BADINDEX;
    BeforeAddinChange(item);
    props->Remove(p);
    return S_OK;
  });
  item->Prop(L"UserProperties", Var::Disp(props), true);
  props->Release();

  SimCollection* recipients = Make<SimCollection>(context_, L"Recipients", L"Name");
  recipients->Fn(L"Add", [this, item](const Args& a, VARIANT* r) -> HRESULT {
    const std::wstring name = a.Str(0);
    return ReturnObject(r, AddRecipient(item, name, name.find(L'@') != std::wstring::npos ? name : L""));
  });
  recipients->Fn(L"ResolveAll", [](const Args&, VARIANT* r) { return ReturnVar(r, Var::Bool(true)); });
  recipients->Fn(L"Remove", [recipients](const Args& a, VARIANT*) -> HRESULT {
    SimObject* p = recipients->At(a.Long(0));
    if (!p) return DISP_E_BADINDEX;
    recipients->Remove(p);
    return S_OK;
  });
  item->Prop(L"Recipients", Var::Disp(recipients), true);
  recipients->Release();

  item->Fn(L"GetRecurrencePattern", [this, item](const Args&, VARIANT* r) -> HRESULT {
    SimObject* p = ObjectProp(item, L"RecurrencePattern");
    if (!p) p = MakeRecurring(item, -1, 1);
    return ReturnObject(r, p);
  });
  item->Fn(L"ClearRecurrencePattern", [item](const Args&, VARIANT*) {
    item->SetValue(L"IsRecurring", Var::Bool(false));
    item->SetValue(L"RecurrenceState", Var::Long(olApptNotRecurring));
    item->SetValue(L"RecurrencePattern", Var::Disp(nullptr));
    return S_OK;
  });
  AddItemBasics(item);
  AddForwardAsVcal(item);
  Keep(item);
  return item;
}

SimObject* OutlookModel::MakeRecurring(SimObject* item, long recurrenceType, long interval) {
  SimObject* p = Make(context_, L"RecurrencePattern");
  const DATE start = item->Value(L"Start").AsDouble();
  p->Prop(L"RecurrenceType", Var::Long(recurrenceType < 0 ? 0 : recurrenceType));
  p->Prop(L"Interval", Var::Long(interval));
  p->Prop(L"DayOfWeekMask", Var::Long(0));
  p->Prop(L"DayOfMonth", Var::Long(0));
  p->Prop(L"MonthOfYear", Var::Long(0));
  p->Prop(L"Instance", Var::Long(0));
  // Giving the series a count or an end date gives it an end, as in Outlook.
  auto ends = [p](const Var&) {
    p->SetValue(L"NoEndDate", Var::Bool(false));
    return S_OK;
  };
  p->Prop(L"Occurrences", Var::Long(10), false, ends);
  p->Prop(L"NoEndDate", Var::Bool(false));
  p->Prop(L"PatternStartDate", Var::Date(static_cast<long>(start)));
  p->Prop(L"PatternEndDate", Var::Date(static_cast<long>(start) + 9), false, ends);
  p->Prop(L"StartTime", Var::Date(start - static_cast<long>(start)));
  p->Prop(L"EndTime", item->Value(L"End"));
  p->Prop(L"Duration", item->Value(L"Duration"));
  item->SetValue(L"RecurrencePattern", Var::Disp(p));
  if (recurrenceType >= 0) {
    item->SetValue(L"IsRecurring", Var::Bool(true));
    item->SetValue(L"RecurrenceState", Var::Long(olApptMaster));
  }
  p->Release();
  return p;
}

SimObject* OutlookModel::AddRecipient(SimObject* item, const std::wstring& name, const std::wstring& smtp, bool exchange) {
  return AddRecipientOfKind(item, name, smtp, exchange ? olExchangeUserAddressEntry : olSmtpAddressEntry);
}

void OutlookModel::AddToFolder(long folderId, SimObject* item) {
  SimCollection* items = folderItems(folderId);
  if (!items) return;
  if (item->Value(L"EntryID").AsString().empty()) item->SetValue(L"EntryID", Var::Str(L"0000" + std::to_wstring(nextEntryId_++)));
  item->SetValue(L"_Folder", Var::Long(folderId));
  items->Append(item);
  items->Fire(om::DIID_ItemsEvents, om::DISPID_ItemAdd, L"ItemAdd", {Var::Disp(item)});
}

// ---------------------------------------------------------------------------------------------
// Inspectors and the Word editor

SimObject* OutlookModel::MakeInspector(SimObject* item) {
  SimObject* insp = Make(context_, L"Inspector", std::initializer_list<GUID>{om::IID_Inspector});
  insp->AddSource(om::DIID_InspectorEvents, L"InspectorEvents");
  const std::wstring kind = item->className() == L"MailItem"      ? L" - Message"
                           : item->className() == L"MeetingItem" ? L" - Meeting"
                                                                 : L" - Appointment";
  insp->Prop(L"Caption", Var::Str(item->Value(L"Subject").AsString() + kind), true);
  insp->Prop(L"CurrentItem", Var::Disp(item), true);
  SimObject* doc = MakeWordDocument(context_, StoryOf(item));
  insp->Prop(L"_Document", Var::Disp(doc), true);
  doc->Release();
  insp->Prop(L"_HasWordEditor", Var::Bool(true));
  insp->Computed(L"EditorType", [insp] {
    return Var::Long(insp->Value(L"_HasWordEditor").AsBool() ? static_cast<long>(olEditorWord) : 1L /* olEditorText */);
  });
  insp->Computed(L"WordEditor", [insp] {
    return insp->Value(L"_HasWordEditor").AsBool() ? insp->Value(L"_Document") : Var::Disp(nullptr);
  });
  SimObject* bars = MakeCommandBars();
  insp->Prop(L"CommandBars", Var::Disp(bars), true);
  bars->Release();
  insp->Fn(L"Activate", [this, insp](const Args&, VARIANT*) {
    activeInspector_ = insp;
    return S_OK;
  });
  insp->Fn(L"Close", [this, insp](const Args& a, VARIANT*) -> HRESULT {
    SimObject* it = ObjectProp(insp, L"CurrentItem");
    if (it && a.Long(0, om::olDiscard) == om::olSave && !Save(it)) return E_ABORT;
    return CloseInspector(insp) ? S_OK : E_ABORT;
  });
  item->SetValue(L"_Inspector", Var::Disp(insp));
  insp->Release();  // the item holds it until the model shuts down
  return insp;
}

SimObject* OutlookModel::OpenInspector(SimObject* item) {
  SimObject* insp = ObjectProp(item, L"_Inspector");
  if (!insp) insp = MakeInspector(item);
  for (long i = 1; i <= inspectors_->Count(); ++i) {
    if (inspectors_->At(i) == insp) {
      activeInspector_ = insp;
      return insp;  // already open: brought to front
    }
  }
  inspectors_->Append(insp);
  activeInspector_ = insp;
  // NewInspector comes before the window shows and before its ribbon is asked for.
  inspectors_->Fire(om::DIID_InspectorsEvents, om::DISPID_NewInspector, L"NewInspector", {Var::Disp(insp)});
  if (observer_) observer_->WindowShown(insp);
  return insp;
}

bool OutlookModel::CloseInspector(SimObject* inspector) {
  SimObject* item = ObjectProp(inspector, L"CurrentItem");
  if (item && !CloseItem(item)) return false;
  Ref<SimObject> keep = Ref<SimObject>::Adopt((inspector->AddRef(), inspector));
  inspector->Fire(om::DIID_InspectorEvents, om::DISPID_InspectorClose, L"Close", {});
  if (activeInspector_ == inspector) activeInspector_ = nullptr;
  inspectors_->Remove(inspector);
  if (observer_) observer_->WindowClosed(inspector);
  return true;
}

std::wstring OutlookModel::DocumentText(SimObject* inspector) const {
  SimObject* item = ObjectProp(inspector, L"CurrentItem");
  WordStory* story = item ? StoryOf(item) : nullptr;
  return story ? story->MainText() : std::wstring();
}

// ---------------------------------------------------------------------------------------------
// Item events with Cancel

bool OutlookModel::Send(SimObject* item) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  item->Fire(om::DIID_ItemEvents, om::DISPID_ItemSend, L"Send", {}, &cancel);
  if (cancel) return false;
  item->SetValue(L"Sent", Var::Bool(true));
  item->SetValue(L"Saved", Var::Bool(true));
  Stored(item);
  return true;
}

bool OutlookModel::Save(SimObject* item) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  item->Fire(om::DIID_ItemEvents, om::DISPID_ItemWrite, L"Write", {}, &cancel);
  if (cancel) return false;
  item->SetValue(L"Saved", Var::Bool(true));
  item->SetValue(L"_Dirty", Var::Bool(false));
  Stored(item);
  if (item->Value(L"_Folder").vt() == VT_EMPTY && item->className() == L"AppointmentItem") {
    AddToFolder(om::olFolderCalendar, item);
  }
  return true;
}

bool OutlookModel::CloseItem(SimObject* item) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  item->Fire(om::DIID_ItemEvents, om::DISPID_ItemClose, L"Close", {}, &cancel);
  return !cancel;
}

bool OutlookModel::Delete(SimObject* item) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  item->Fire(om::DIID_ItemEvents_10, om::DISPID_ItemBeforeDelete, L"BeforeDelete", {Var::Disp(item)}, &cancel);
  if (cancel) return false;
  const long from = item->Value(L"_Folder").AsLong(-1);
  if (from == om::olFolderDeletedItems) {
    folderItems(from)->Remove(item);
    return true;
  }
  if (from == om::olFolderCalendar && !MoveFromCalendar(item, om::olFolderDeletedItems)) return false;
  if (from != om::olFolderCalendar) {
    if (SimCollection* items = folderItems(from)) items->Remove(item);
    BackToStored(item);
    AddToFolder(om::olFolderDeletedItems, item);
  }
  return true;
}

bool OutlookModel::MoveFromCalendar(SimObject* item, long toFolderId) {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  SimObject* to = folder(toFolderId);
  folder(om::olFolderCalendar)
      ->Fire(om::DIID_MAPIFolderEvents_12, om::DISPID_BeforeItemMove, L"BeforeItemMove",
             {Var::Disp(item), Var::Disp(to)}, &cancel);
  if (cancel) return false;
  Ref<SimObject> keep = Ref<SimObject>::Adopt((item->AddRef(), item));
  folderItems(om::olFolderCalendar)->Remove(item);
  BackToStored(item);  // the store moves what was saved
  AddToFolder(toFolderId, item);
  return true;
}

void OutlookModel::BeforeAddinChange(SimObject* item) {
  if (restoring_ || !CalledByAddin() || unsaved_.count(item)) return;
  StoredItem stored;
  for (const wchar_t* field : kStoredFields) stored.fields.emplace_back(field, item->Value(field));
  if (auto* props = static_cast<SimCollection*>(ObjectProp(item, L"UserProperties"))) {
    for (long i = 1; i <= props->Count(); ++i) {
      SimObject* p = props->At(i);
      p->AddRef();
      stored.userProperties.emplace_back(Ref<SimObject>::Adopt(p), p->Value(L"Value"));
    }
  }
  if (WordStory* story = StoryOf(item)) stored.text = story->MainText();
  unsaved_[item] = std::move(stored);
}

void OutlookModel::Stored(SimObject* item) { unsaved_.erase(item); }

void OutlookModel::BackToStored(SimObject* item) {
  auto it = unsaved_.find(item);
  if (it == unsaved_.end()) return;
  const StoredItem stored = std::move(it->second);
  unsaved_.erase(it);
  restoring_ = true;
  for (const auto& field : stored.fields) item->SetValue(field.first, field.second);
  if (auto* props = static_cast<SimCollection*>(ObjectProp(item, L"UserProperties"))) {
    while (props->Count() > 0) props->Remove(props->At(1));
    for (const auto& p : stored.userProperties) {
      props->Append(p.first.get());
      p.first->SetValue(L"Value", p.second);
    }
  }
  if (WordStory* story = StoryOf(item)) story->Replace(0, story->length(), stored.text);
  restoring_ = false;
}

SimObject* OutlookModel::AddComAddIn(const std::wstring& progId, const std::wstring& description, const std::wstring& guid) {
  SimObject* a = Make(context_, L"COMAddIn");
  a->Prop(L"ProgId", Var::Str(progId), true);
  a->Prop(L"Description", Var::Str(description));
  a->Prop(L"Guid", Var::Str(guid), true);
  a->Prop(L"Connect", Var::Bool(false));
  a->Prop(L"Object", Var::Disp(nullptr));
  comAddIns_->Append(a);
  a->Release();
  return a;
}

bool OutlookModel::ClickButton(SimObject* button) {
  VARIANT_BOOL cancelDefault = VARIANT_FALSE;
  button->Fire(om::DIID_CommandBarButtonEvents, om::DISPID_ButtonClick, L"Click", {Var::Disp(button)}, &cancelDefault);
  return !cancelDefault;
}

}  // namespace sim
