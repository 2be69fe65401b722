// The simulated model's other item kinds (mail, meeting request), the ribbon IDs of its
// windows, the user's actions with the events in Outlook's order, and what Outlook does to the
// command bars at exit.
#include <algorithm>

#include "OutlookModel.h"
#include "WordModel.h"
#include "ObjectModelIds.h"

namespace sim {

namespace {

constexpr long olFolderInbox = 6;
constexpr long olMail = 43;
constexpr long olMeetingRequest = 53;

SimObject* ObjectProp(SimObject* o, const wchar_t* name) { return static_cast<SimObject*>(o->Value(name).AsDisp()); }

SimCollection* CollectionProp(SimObject* o, const wchar_t* name) {
  return static_cast<SimCollection*>(o->Value(name).AsDisp());
}

SimObject* FindTag(SimCollection* controls, const std::wstring& tag) {
  for (long i = 1; controls && i <= controls->Count(); ++i) {
    SimObject* c = controls->At(i);
    if (c->Value(L"Tag").AsString() == tag) return c;
    if (SimObject* inner = FindTag(CollectionProp(c, L"Controls"), tag)) return inner;
  }
  return nullptr;
}

}  // namespace

void OutlookModel::AddItemBasics(SimObject* item) {
  item->Computed(L"GetInspector", [this, item] {
    SimObject* insp = ObjectProp(item, L"_Inspector");
    if (!insp) insp = MakeInspector(item);
    return Var::Disp(insp);
  });
  item->Fn(L"Display", [this, item](const Args&, VARIANT*) {
    OpenInspector(item);
    return S_OK;
  });
  item->Fn(L"Save", [this, item](const Args&, VARIANT*) { return Save(item) ? S_OK : E_ABORT; });
  item->Fn(L"Send", [this, item](const Args&, VARIANT*) { return Send(item) ? S_OK : E_ABORT; });
  item->Fn(L"Close", [this, item](const Args& a, VARIANT*) -> HRESULT {
    if (a.Long(0, om::olDiscard) == om::olSave && !Save(item)) return E_ABORT;
    return CloseItem(item) ? S_OK : E_ABORT;
  });
  item->Fn(L"Delete", [this, item](const Args&, VARIANT*) { return Delete(item) ? S_OK : E_ABORT; });
}

SimObject* OutlookModel::NewMail(const std::wstring& subject, bool compose) {
  SimObject* mail = Make(context_, L"MailItem", std::initializer_list<GUID>{om::IID_MailItem});
  mail->AddSource(om::DIID_ItemEvents, L"ItemEvents");
  AttachStory(mail);
  mail->Prop(L"Subject", Var::Str(subject));
  mail->Prop(L"Class", Var::Long(olMail), true);
  mail->Prop(L"MessageClass", Var::Str(L"IPM.Note"), true);
  mail->Prop(L"EntryID", Var::Str(L""), true);
  mail->Prop(L"Sent", Var::Bool(!compose), true);
  mail->Prop(L"Saved", Var::Bool(!compose), true);
  mail->Prop(L"_Compose", Var::Bool(compose));
  AddItemBasics(mail);
  Keep(mail);
  if (!compose) AddToFolder(olFolderInbox, mail);
  return mail;
}

// A meeting request is neither an appointment nor a mail.
SimObject* OutlookModel::NewMeetingRequest(const std::wstring& subject) {
  SimObject* request = Make(context_, L"MeetingItem", std::initializer_list<GUID>{om::IID_MeetingItem});
  request->AddSource(om::DIID_ItemEvents, L"ItemEvents");
  AttachStory(request);
  request->Prop(L"Subject", Var::Str(subject));
  request->Prop(L"Class", Var::Long(olMeetingRequest), true);
  request->Prop(L"MessageClass", Var::Str(L"IPM.Schedule.Meeting.Request"), true);
  request->Prop(L"EntryID", Var::Str(L""), true);
  request->Prop(L"Sent", Var::Bool(true), true);
  request->Prop(L"Saved", Var::Bool(true), true);
  AddItemBasics(request);
  Keep(request);
  AddToFolder(olFolderInbox, request);
  return request;
}

std::wstring OutlookModel::RibbonIdOf(SimObject* window) {
  if (!window) return std::wstring();
  if (window->className() == L"Explorer") return kExplorerRibbon;
  SimObject* item = window->className() == L"Inspector" ? ObjectProp(window, L"CurrentItem") : nullptr;
  if (!item) return std::wstring();
  if (item->className() == L"AppointmentItem") return kAppointmentRibbon;
  if (item->className() == L"MailItem") return item->Value(L"_Compose").AsBool() ? kMailComposeRibbon : kMailReadRibbon;
  if (item->className() == L"MeetingItem") return kMeetingRequestRibbon;
  return std::wstring();
}

SimObject* OutlookModel::InspectorOf(SimObject* item) const {
  SimObject* insp = item ? ObjectProp(item, L"_Inspector") : nullptr;
  for (long i = 1; insp && i <= inspectors_->Count(); ++i) {
    if (inspectors_->At(i) == insp) return insp;
  }
  return nullptr;
}

bool OutlookModel::CloseWindowOf(SimObject* item) {
  SimObject* insp = InspectorOf(item);
  return insp ? CloseInspector(insp) : CloseItem(item);
}

bool OutlookModel::UserSend(SimObject* item) {
  if (!Send(item)) return false;  // refused: the window stays open
  if (!Save(item)) return false;  // Write, as the sent item is saved
  return CloseWindowOf(item);
}

bool OutlookModel::SaveAndClose(SimObject* item, SaveCloseOrder order) {
  const bool changed = item->Value(L"_Dirty").AsBool();
  if (!Save(item)) return false;
  const bool sendUpdate = order.update == SaveCloseOrder::Update::Always ||
                          (order.update == SaveCloseOrder::Update::IfChanged && changed &&
                           item->Value(L"Sent").AsBool());
  if (sendUpdate && order.sendBeforeClose && !Send(item)) return false;
  if (!CloseWindowOf(item)) return false;
  return !sendUpdate || order.sendBeforeClose || Send(item);
}

bool OutlookModel::UserDelete(SimObject* item) {
  SimCollection* recipients = CollectionProp(item, L"Recipients");
  const bool organised = item->className() == L"AppointmentItem" &&
                         item->Value(L"MeetingStatus").AsLong() == om::olMeeting && recipients &&
                         recipients->Count() > 0;
  if (organised) {
    // The cancellation form: the meeting shows as cancelled in a window of its own, and goes
    // once the user has sent the cancellation.
    item->SetValue(L"MeetingStatus", Var::Long(om::olMeetingCanceled));
    item->Fire(om::DIID_ItemEvents, om::DISPID_ItemPropertyChange, L"PropertyChange", {Var::Str(L"MeetingStatus")});
    OpenInspector(item);
    if (!UserSend(item)) return false;
  }
  return Delete(item);
}

bool OutlookModel::DeletePermanently(SimObject* item) {
  const long from = item->Value(L"_Folder").AsLong(-1);
  if (from == om::olFolderCalendar) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    folder(om::olFolderCalendar)
        ->Fire(om::DIID_MAPIFolderEvents_12, om::DISPID_BeforeItemMove, L"BeforeItemMove",
               {Var::Disp(item), Var::Disp(nullptr)}, &cancel);
    if (cancel) return false;
  }
  Ref<SimObject> keep = Ref<SimObject>::Adopt((item->AddRef(), item));
  if (SimCollection* items = folderItems(from)) items->Remove(item);
  item->SetValue(L"_Folder", Var::Long(-1));  // in no folder: gone for good
  return true;
}

std::vector<SimObject*> OutlookModel::CommandBarsOf(SimObject* window) const {
  std::vector<SimObject*> out;
  SimCollection* bars = window ? CollectionProp(window, L"CommandBars") : nullptr;
  for (long i = 1; bars && i <= bars->Count(); ++i) out.push_back(bars->At(i));
  return out;
}

SimObject* OutlookModel::ButtonByTag(SimObject* window, const std::wstring& tag) const {
  for (SimObject* bar : CommandBarsOf(window)) {
    if (SimObject* found = FindTag(CollectionProp(bar, L"Controls"), tag)) return found;
  }
  return nullptr;
}

void OutlookModel::CloseInspectors() {
  std::vector<Ref<SimObject>> open;
  for (long i = 1; i <= inspectors_->Count(); ++i) {
    inspectors_->At(i)->AddRef();
    open.push_back(Ref<SimObject>::Adopt(inspectors_->At(i)));
  }
  for (const Ref<SimObject>& inspector : open) CloseInspector(inspector.get());
}

void OutlookModel::Exit() {
  std::vector<Ref<SimObject>> windows;
  for (SimCollection* windowsOfKind : {explorers_.get(), inspectors_.get()}) {
    for (long i = 1; i <= windowsOfKind->Count(); ++i) {
      windowsOfKind->At(i)->AddRef();
      windows.push_back(Ref<SimObject>::Adopt(windowsOfKind->At(i)));
    }
  }
  for (const Ref<SimObject>& window : windows) {
    SimCollection* bars = CollectionProp(window.get(), L"CommandBars");
    for (SimObject* bar : CommandBarsOf(window.get())) {
      if (bar->Value(L"Temporary").AsBool()) bars->Remove(bar);
    }
  }
  for (const Ref<SimObject>& window : windows) {
    if (window->className() == L"Explorer") CloseExplorer(window.get());
  }
}

}  // namespace sim
