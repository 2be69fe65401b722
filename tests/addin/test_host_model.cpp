// The simulated host's object model on its own: calls by name, the record of calls and writes,
// events with a by-reference Cancel in DISPPARAMS order, advise bookkeeping and the refusal of
// calls from a thread other than the UI thread; the interface and dispatch IDs of the
// simulator's own table and of the add-in's declarations, each against the published ones.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "AddinHost.h"
#include "ObjectModelIds.h"
#include "OutlookModel.h"
#include "SimDispatch.h"
#include "interop/OfficeInterfaces.h"

using namespace sim;

namespace {

// A sink that records what it got and may set the Cancel argument.
class RecordingSink final : public IDispatch {
 public:
  explicit RecordingSink(REFIID iid) : iid_(iid) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, iid_)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // on the test's stack
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    ids.push_back(id);
    types.clear();
    for (UINT i = 0; i < p->cArgs; ++i) types.push_back(V_VT(&p->rgvarg[i]));
    if (p->cArgs > 0 && V_VT(&p->rgvarg[0]) == (VT_BYREF | VT_BOOL) && cancel) *V_BOOLREF(&p->rgvarg[0]) = VARIANT_TRUE;
    if (p->cArgs > 0 && V_VT(&p->rgvarg[p->cArgs - 1]) == VT_DISPATCH) first = V_DISPATCH(&p->rgvarg[p->cArgs - 1]);
    return S_OK;
  }
  IID iid_;
  ULONG refs = 1;
  bool cancel = false;
  std::vector<DISPID> ids;
  std::vector<VARTYPE> types;  // rgvarg order (last declared argument first)
  IDispatch* first = nullptr;  // the first declared argument when it is an object
};

DWORD Advise(IDispatch* source, REFIID iid, IDispatch* sink, HRESULT* hr = nullptr) {
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  DWORD cookie = 0;
  HRESULT r = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (SUCCEEDED(r)) r = cpc->FindConnectionPoint(iid, &cp);
  if (SUCCEEDED(r)) r = cp->Advise(sink, &cookie);
  if (cp) cp->Release();
  if (cpc) cpc->Release();
  if (hr) *hr = r;
  return cookie;
}

HRESULT Unadvise(IDispatch* source, REFIID iid, DWORD cookie) {
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  HRESULT r = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (SUCCEEDED(r)) r = cpc->FindConnectionPoint(iid, &cp);
  if (SUCCEEDED(r)) r = cp->Unadvise(cookie);
  if (cp) cp->Release();
  if (cpc) cpc->Release();
  return r;
}

Var Get(IDispatch* o, const wchar_t* name, std::vector<Var> args = {}) {
  Var r;
  CallByName(o, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args), r.get());
  return r;
}

}  // namespace

TEST(HostModel, MembersResolveByNameWithoutRegardToCaseAndUnknownNamesFail) {
  OutlookModel model;
  IDispatch* app = model.application();
  for (const wchar_t* name : {L"GetNamespace", L"getnamespace", L"GETNAMESPACE"}) {
    Var ns;
    EXPECT_EQ(S_OK, CallByName(app, name, DISPATCH_METHOD, {Var::Str(L"MAPI")}, ns.get())) << name;
    EXPECT_EQ(model.nameSpace(), ns.AsDisp());
  }
  Var none;
  EXPECT_EQ(DISP_E_UNKNOWNNAME, CallByName(app, L"NoSuchMember", DISPATCH_METHOD, {}, none.get()));
  // A namespace other than MAPI is refused; a read-only property refuses a write.
  EXPECT_EQ(E_INVALIDARG, CallByName(app, L"GetNamespace", DISPATCH_METHOD, {Var::Str(L"X")}, none.get()));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, CallByName(app, L"Version", DISPATCH_PROPERTYPUT, {Var::Str(L"1")}, nullptr));
  // Collections index from 1; out of range fails instead of answering Nothing.
  EXPECT_EQ(DISP_E_BADINDEX, CallByName(model.explorers(), L"Item", DISPATCH_PROPERTYGET, {Var::Long(1)}, none.get()));
}

TEST(HostModel, AppointmentWritesAreRecordedAndKeepStartEndAndDurationConsistent) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Review", 46000.5, 60);
  RecordingSink sink(office::DIID_ItemEvents);
  Advise(item, office::DIID_ItemEvents, &sink);

  EXPECT_EQ(S_OK, CallByName(item, L"Duration", DISPATCH_PROPERTYPUT, {Var::Long(90)}, nullptr));
  EXPECT_DOUBLE_EQ(46000.5 + 90.0 / 1440, Get(item, L"End").AsDouble());
  EXPECT_EQ(S_OK, CallByName(item, L"Start", DISPATCH_PROPERTYPUT, {Var::Date(46001.25)}, nullptr));
  EXPECT_DOUBLE_EQ(46001.25 + 90.0 / 1440, Get(item, L"End").AsDouble());
  EXPECT_EQ(S_OK, CallByName(item, L"End", DISPATCH_PROPERTYPUT, {Var::Date(46001.25 + 30.0 / 1440)}, nullptr));
  EXPECT_EQ(30, Get(item, L"Duration").AsLong());
  // An end before the start is refused and leaves the item as it was.
  EXPECT_NE(S_OK, CallByName(item, L"End", DISPATCH_PROPERTYPUT, {Var::Date(46000.0)}, nullptr));
  EXPECT_DOUBLE_EQ(46001.25 + 30.0 / 1440, Get(item, L"End").AsDouble());

  // Each accepted write fired PropertyChange; every write is in the record.
  EXPECT_EQ((std::vector<DISPID>{office::DISPID_ItemPropertyChange, office::DISPID_ItemPropertyChange,
                                 office::DISPID_ItemPropertyChange}),
            sink.ids);
  EXPECT_EQ(2u, model.context()->Count(CallKind::Put, L"AppointmentItem.End"));
  EXPECT_EQ(1u, model.context()->Count(CallKind::Put, L"AppointmentItem.Start"));

  // User properties: Find gives Nothing until Add; Add of an existing name gives the same one.
  Var props = Get(item, L"UserProperties");
  Var missing;
  ASSERT_EQ(S_OK, CallByName(props.AsDisp(), L"Find", DISPATCH_METHOD, {Var::Str(L"ZVTolvane"), Var::Bool(true)}, missing.get()));
  EXPECT_EQ(VT_DISPATCH, missing.vt());
  EXPECT_EQ(nullptr, missing.AsDisp());
  Var added, again, found;
  CallByName(props.AsDisp(), L"Add", DISPATCH_METHOD, {Var::Str(L"ZVTolvane"), Var::Long(1), Var::Bool(false)}, added.get());
  CallByName(props.AsDisp(), L"Add", DISPATCH_METHOD, {Var::Str(L"zvtolvane"), Var::Long(1), Var::Bool(false)}, again.get());
  CallByName(props.AsDisp(), L"Find", DISPATCH_METHOD, {Var::Str(L"ZVTolvane"), Var::Bool(true)}, found.get());
  ASSERT_NE(nullptr, added.AsDisp());
  EXPECT_EQ(added.AsDisp(), again.AsDisp());
  EXPECT_EQ(added.AsDisp(), found.AsDisp());
  EXPECT_EQ(1, Get(props.AsDisp(), L"Count").AsLong());
  Unadvise(item, office::DIID_ItemEvents, 1);
}

// Events carry their arguments last to first, the Cancel argument as VT_BYREF|VT_BOOL; a sink
// that sets it stops the action.
TEST(HostModel, EventsPassArgumentsReversedWithAByReferenceCancel) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Weekly", 46000.5, 30);
  model.AddToFolder(office::olFolderCalendar, item);

  struct Case {
    const wchar_t* what;
    REFIID iid;
    IDispatch* source;
    std::function<bool()> act;
    DISPID id;
    std::vector<VARTYPE> types;
  };
  const Case cases[] = {
      {L"Send", office::DIID_ItemEvents, item, [&] { return model.Send(item); }, office::DISPID_ItemSend,
       {VT_BYREF | VT_BOOL}},
      {L"Write", office::DIID_ItemEvents, item, [&] { return model.Save(item); }, office::DISPID_ItemWrite,
       {VT_BYREF | VT_BOOL}},
      {L"BeforeItemMove", office::DIID_MAPIFolderEvents_12, model.folder(office::olFolderCalendar),
       [&] { return model.MoveFromCalendar(item, office::olFolderDeletedItems); }, office::DISPID_BeforeItemMove,
       {VT_BYREF | VT_BOOL, VT_DISPATCH, VT_DISPATCH}},
      {L"BeforeDelete", office::DIID_ItemEvents_10, item, [&] { return model.Delete(item); },
       office::DISPID_ItemBeforeDelete, {VT_BYREF | VT_BOOL, VT_DISPATCH}},
  };
  for (const Case& c : cases) {
    for (bool cancel : {true, false}) {
      RecordingSink sink(c.iid);
      sink.cancel = cancel;
      HRESULT hr = E_FAIL;
      DWORD cookie = Advise(c.source, c.iid, &sink, &hr);
      ASSERT_EQ(S_OK, hr) << testing::PrintToString(std::wstring(c.what));
      EXPECT_EQ(!cancel, c.act()) << "cancel " << cancel;
      ASSERT_EQ(std::vector<DISPID>{c.id}, sink.ids);
      EXPECT_EQ(c.types, sink.types);
      if (c.types.size() > 1) {
        EXPECT_EQ(static_cast<IDispatch*>(item), sink.first);
      }
      EXPECT_EQ(S_OK, Unadvise(c.source, c.iid, cookie));
    }
  }
  // The move took the item into Deleted Items; deleting it there removed it for good.
  EXPECT_EQ(0, model.folderItems(office::olFolderDeletedItems)->Count());
  EXPECT_EQ(0, model.folderItems(office::olFolderCalendar)->Count());
  EXPECT_EQ(0, model.context()->AdvisedSinks());
}

// The user's actions fire their events in Outlook's order (PropertyChange left out); the
// orders Outlook does not document follow SaveCloseOrder. A refused step ends the action with
// the window open. Each fired event tells how many sinks it reached.
TEST(HostModel, UserActionsFireTheirEventsInOutlooksOrder) {
  enum Action { kSend, kSaveClose, kSaveCloseSendFirst, kDeleteOrganised, kDelete, kPermanent };
  struct Row {
    const char* name;
    Action action;
    bool sentAndChanged;
    bool refuseSend;
    std::vector<std::wstring> events;
  };
  const std::wstring send = L"AppointmentItem.Send", write = L"AppointmentItem.Write",
                     close = L"AppointmentItem.Close", inspectorClose = L"Inspector.Close",
                     before = L"AppointmentItem.BeforeDelete", move = L"MAPIFolder.BeforeItemMove(<Object>, <Object>)",
                     add = L"Items.ItemAdd", opened = L"Inspectors.NewInspector";
  const Row rows[] = {
      {"send", kSend, false, false, {send, write, close, inspectorClose}},
      {"send refused", kSend, false, true, {send}},
      {"save and close", kSaveClose, false, false, {write, close, inspectorClose}},
      {"save and close, sent and changed", kSaveClose, true, false, {write, close, inspectorClose, send}},
      {"save and close, update first", kSaveCloseSendFirst, true, false, {write, send, close, inspectorClose}},
      {"delete, organised with attendees", kDeleteOrganised, false, false,
       {opened, send, write, close, inspectorClose, before, move, add}},
      {"delete", kDelete, false, false, {before, move, add}},
      {"permanent delete", kPermanent, false, false, {L"MAPIFolder.BeforeItemMove(<Object>, <Nothing>)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OutlookModel model;
    SimObject* item = model.NewAppointment(L"Weekly", 46000.5, 30);
    model.AddToFolder(office::olFolderCalendar, item);
    if (row.action == kDeleteOrganised) {
      model.AddRecipient(item, L"Li Lei", L"li.lei@example.com");
      CallByName(item, L"MeetingStatus", DISPATCH_PROPERTYPUT, {Var::Long(office::olMeeting)}, nullptr);
    } else if (row.action != kDelete && row.action != kPermanent) {
      model.OpenInspector(item);
    }
    if (row.sentAndChanged) {
      item->SetValue(L"Sent", Var::Bool(true));
      CallByName(item, L"Location", DISPATCH_PROPERTYPUT, {Var::Str(L"Room 7")}, nullptr);
    }
    RecordingSink refuser(office::DIID_ItemEvents);
    refuser.cancel = row.refuseSend;
    const DWORD cookie = row.refuseSend ? Advise(item, office::DIID_ItemEvents, &refuser) : 0;
    model.context()->ClearCalls();
    SaveCloseOrder order;
    order.sendBeforeClose = row.action == kSaveCloseSendFirst;
    bool done = false;
    switch (row.action) {
      case kSend: done = model.UserSend(item); break;
      case kSaveClose:
      case kSaveCloseSendFirst: done = model.SaveAndClose(item, order); break;
      case kDeleteOrganised:
      case kDelete: done = model.UserDelete(item); break;
      case kPermanent: done = model.DeletePermanently(item); break;
    }
    EXPECT_EQ(!row.refuseSend, done);
    std::vector<std::wstring> fired;
    for (const CallRecord& r : model.context()->Calls()) {
      if (r.kind != CallKind::Fire || r.member == L"PropertyChange") continue;
      std::wstring e = r.object + L"." + r.member;
      if (r.member == L"BeforeItemMove") e += L"(" + r.args[0] + L", " + r.args[1] + L")";
      fired.push_back(e);
      EXPECT_EQ(r.object == L"AppointmentItem" && row.refuseSend ? 1 : 0, r.sinks) << testing::PrintToString(e);
    }
    EXPECT_EQ(row.events, fired);
    EXPECT_EQ(row.refuseSend, model.InspectorOf(item) != nullptr) << "a refused Send leaves the window open";
    if (cookie) Unadvise(item, office::DIID_ItemEvents, cookie);
  }
}

// The references an add-in takes on the model's objects are counted as held: its own AddRef and
// Release, and the objects its calls get back; the model's own references are not.
TEST(HostModel, ReferencesAnAddinTakesAreCountedAsHeld) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Weekly", 46000.5, 30);
  item->AddRef();  // on the model's side: not the add-in's
  EXPECT_TRUE(model.context()->HeldObjects().empty());
  VARIANT recipients;
  VariantInit(&recipients);
  {
    AddinSide addin;
    item->AddRef();
    ASSERT_EQ(S_OK, CallByName(item, L"Recipients", DISPATCH_PROPERTYGET, {}, &recipients));
  }
  std::vector<std::wstring> held = model.context()->HeldObjects();
  std::sort(held.begin(), held.end());
  EXPECT_EQ((std::vector<std::wstring>{L"AppointmentItem held 1", L"Recipients held 1"}), held);
  {
    AddinSide addin;
    VariantClear(&recipients);
    item->Release();
    item->Release();  // one more than it took
  }
  EXPECT_EQ(std::vector<std::wstring>{L"AppointmentItem held -1"}, model.context()->HeldObjects());
  {
    AddinSide addin;
    item->AddRef();  // even again; the model's extra reference is whole again
  }
  EXPECT_TRUE(model.context()->HeldObjects().empty());
  item->Release();
}

// Temporary command bars go when Outlook exits; the others stay with the window.
TEST(HostModel, TemporaryCommandBarsGoAtExit) {
  OutlookModel model;
  SimObject* explorer = model.OpenExplorer(false);
  Ref<SimObject> keep = Ref<SimObject>::Adopt((explorer->AddRef(), explorer));
  Var bars = Get(explorer, L"CommandBars");
  for (bool temporary : {true, false}) {
    Var bar;
    ASSERT_EQ(S_OK, CallByName(bars.AsDisp(), L"Add", DISPATCH_METHOD,
                               {Var::Str(temporary ? L"Temporary" : L"Kept"), Var::Long(1), Var(), Var::Bool(temporary)},
                               bar.get()));
  }
  ASSERT_EQ(2u, model.CommandBarsOf(explorer).size());
  model.Exit();
  const std::vector<SimObject*> left = model.CommandBarsOf(explorer);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(L"Kept", left[0]->Value(L"Name").AsString());
  EXPECT_EQ(0, model.explorers()->Count()) << "the explorers closed";
}

TEST(HostModel, AdviseBookkeepingCountsLiveSinksAndRefusesUnknownCookies) {
  OutlookModel model;
  RecordingSink a(office::DIID_InspectorsEvents), b(office::DIID_InspectorsEvents);
  DWORD ca = Advise(model.inspectors(), office::DIID_InspectorsEvents, &a);
  DWORD cb = Advise(model.inspectors(), office::DIID_InspectorsEvents, &b);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(2, model.context()->AdvisedSinks());

  SimObject* item = model.NewAppointment(L"x", 46000, 30);
  model.OpenInspector(item);
  EXPECT_EQ(1u, a.ids.size());
  EXPECT_EQ(1u, b.ids.size());
  model.OpenInspector(item);  // already open: no second NewInspector
  EXPECT_EQ(1u, a.ids.size());

  EXPECT_EQ(S_OK, Unadvise(model.inspectors(), office::DIID_InspectorsEvents, ca));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, Unadvise(model.inspectors(), office::DIID_InspectorsEvents, ca));
  EXPECT_EQ(1, model.context()->AdvisedSinks());
  // An interface the object does not source is not found.
  HRESULT hr = S_OK;
  Advise(model.inspectors(), office::DIID_ItemEvents, &a, &hr);
  EXPECT_EQ(CONNECT_E_NOCONNECTION, hr);
  EXPECT_EQ(S_OK, Unadvise(model.inspectors(), office::DIID_InspectorsEvents, cb));
  EXPECT_EQ(0, model.context()->AdvisedSinks());
  EXPECT_EQ(1u, a.refs);  // the model let go of every sink
  EXPECT_EQ(1u, b.refs);
}

// A client may keep a connection point after its object is gone (the add-in's sinks hold the
// point they advised on): the point then takes no sink, so none is held for ever.
TEST(HostModel, APointWhoseObjectIsGoneRefusesNewSinks) {
  OutlookModel model;
  SimObject* source = Make(model.context(), L"Explorer");
  source->AddSource(office::DIID_ExplorerEvents, L"ExplorerEvents");
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(S_OK, source->FindConnectionPoint(office::DIID_ExplorerEvents, &point));
  RecordingSink early(office::DIID_ExplorerEvents), late(office::DIID_ExplorerEvents);
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(&early, &cookie));
  source->Release();  // the object goes; the client still holds its point

  EXPECT_EQ(1u, early.refs) << "the sink advised before is let go with the object";
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
  DWORD again = 0;
  EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(&late, &again));
  EXPECT_EQ(1u, late.refs);
  EXPECT_EQ(0, model.context()->AdvisedSinks());
  point->Release();
}

// Calls from any thread but the UI thread are refused, as Outlook refuses them.
TEST(HostModel, CallsFromAnotherThreadAreRefused) {
  OutlookModel model;
  IDispatch* app = model.application();
  RecordingSink sink(office::DIID_ExplorersEvents);
  DWORD cookie = Advise(model.explorers(), office::DIID_ExplorersEvents, &sink);
  HRESULT names = S_OK, invoke = S_OK, advise = S_OK, unadvise = S_OK, find = S_OK;
  std::thread other([&] {
    LPOLESTR n = const_cast<LPOLESTR>(L"Version");
    DISPID id = 0;
    names = app->GetIDsOfNames(IID_NULL, &n, 1, 0, &id);
    DISPPARAMS none = {};
    VARIANT r;
    VariantInit(&r);
    invoke = app->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
    IConnectionPointContainer* cpc = nullptr;
    model.explorers()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    IConnectionPoint* cp = nullptr;
    find = cpc->FindConnectionPoint(office::DIID_ExplorersEvents, &cp);
    cp = model.explorers()->Source(office::DIID_ExplorersEvents);
    DWORD c = 0;
    advise = cp->Advise(&sink, &c);
    unadvise = cp->Unadvise(cookie);
    cpc->Release();
  });
  other.join();
  EXPECT_EQ(RPC_E_WRONG_THREAD, names);
  EXPECT_EQ(RPC_E_WRONG_THREAD, invoke);
  EXPECT_EQ(RPC_E_WRONG_THREAD, find);
  EXPECT_EQ(RPC_E_WRONG_THREAD, advise);
  EXPECT_EQ(RPC_E_WRONG_THREAD, unadvise);
  EXPECT_EQ(1, model.context()->AdvisedSinks());
  EXPECT_EQ(S_OK, Unadvise(model.explorers(), office::DIID_ExplorersEvents, cookie));
}

TEST(HostModel, WordEditorFindsAndReplacesText) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"x", 46000, 30);
  SimObject* insp = model.OpenInspector(item);
  Var doc = Get(insp, L"WordEditor");
  Var content = Get(doc.AsDisp(), L"Content");
  ASSERT_EQ(S_OK, CallByName(content.AsDisp(), L"InsertAfter", DISPATCH_METHOD, {Var::Str(L"Hello \x25CF invite END tail")}, nullptr));
  Var range;
  ASSERT_EQ(S_OK, CallByName(doc.AsDisp(), L"Range", DISPATCH_METHOD, {Var::Long(0), Var::Long(0)}, range.get()));
  Var find = Get(range.AsDisp(), L"Find");
  CallByName(find.AsDisp(), L"Text", DISPATCH_PROPERTYPUT, {Var::Str(L"\x25CF")}, nullptr);
  Var hit;
  CallByName(find.AsDisp(), L"Execute", DISPATCH_METHOD, {}, hit.get());
  EXPECT_TRUE(hit.AsBool());
  EXPECT_EQ(6, Get(range.AsDisp(), L"Start").AsLong());
  CallByName(range.AsDisp(), L"End", DISPATCH_PROPERTYPUT, {Var::Long(19)}, nullptr);
  EXPECT_EQ(S_OK, CallByName(range.AsDisp(), L"Delete", DISPATCH_METHOD, {}, nullptr));
  EXPECT_EQ(L"Hello tail", model.DocumentText(insp));
}

// The IDs the simulator answers and fires by, and those the add-in declares, each against the
// published object model, byte by byte: the simulator never borrows the add-in's, so a wrong
// one on either side shows here (and, for the add-in's, as an event that never arrives).
TEST(HostModel, InterfaceAndDispatchIdsAreThePublishedOnes) {
  struct Iid {
    const char* name;
    const wchar_t* published;
    const GUID& simulator;
    const GUID& addin;
  };
  const Iid iids[] = {
      {"_Application", L"{00063001-0000-0000-C000-000000000046}", om::IID_Application, office::IID_OlApplication},
      {"_Explorer", L"{00063003-0000-0000-C000-000000000046}", om::IID_Explorer, office::IID_OlExplorer},
      {"_Inspector", L"{00063005-0000-0000-C000-000000000046}", om::IID_Inspector, office::IID_OlInspector},
      {"_AppointmentItem", L"{00063033-0000-0000-C000-000000000046}", om::IID_AppointmentItem,
       office::IID_OlAppointmentItem},
      {"_MailItem", L"{00063034-0000-0000-C000-000000000046}", om::IID_MailItem, office::IID_OlMailItem},
      {"CommandBarPopup", L"{000C030A-0000-0000-C000-000000000046}", om::IID_CommandBarPopup,
       office::IID_CommandBarPopup},
      {"_CommandBarButton", L"{000C030E-0000-0000-C000-000000000046}", om::IID_CommandBarButton,
       office::IID_CommandBarButton},
      {"Word _Document", L"{0002096B-0000-0000-C000-000000000046}", om::IID_WordDocument, office::IID_WordDocument},
      {"_IDTExtensibility2", L"{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", om::IID_IDTExtensibility2,
       __uuidof(_IDTExtensibility2)},
      {"IRibbonExtensibility", L"{000C0396-0000-0000-C000-000000000046}", om::IID_IRibbonExtensibility,
       __uuidof(IRibbonExtensibility)},
      {"IRibbonUI", L"{000C03A7-0000-0000-C000-000000000046}", om::IID_IRibbonUI, __uuidof(IRibbonUI)},
      {"IRibbonControl", L"{000C0395-0000-0000-C000-000000000046}", om::IID_IRibbonControl, __uuidof(IRibbonControl)},
      {"InspectorsEvents", L"{00063079-0000-0000-C000-000000000046}", om::DIID_InspectorsEvents,
       office::DIID_InspectorsEvents},
      {"ExplorersEvents", L"{00063078-0000-0000-C000-000000000046}", om::DIID_ExplorersEvents,
       office::DIID_ExplorersEvents},
      {"ItemsEvents", L"{00063077-0000-0000-C000-000000000046}", om::DIID_ItemsEvents, office::DIID_ItemsEvents},
      {"MAPIFolderEvents_12", L"{000630F7-0000-0000-C000-000000000046}", om::DIID_MAPIFolderEvents_12,
       office::DIID_MAPIFolderEvents_12},
      {"ExplorerEvents", L"{0006304F-0000-0000-C000-000000000046}", om::DIID_ExplorerEvents,
       office::DIID_ExplorerEvents},
      {"InspectorEvents", L"{0006307D-0000-0000-C000-000000000046}", om::DIID_InspectorEvents,
       office::DIID_InspectorEvents},
      {"ItemEvents", L"{0006303A-0000-0000-C000-000000000046}", om::DIID_ItemEvents, office::DIID_ItemEvents},
      {"ItemEvents_10", L"{0006302B-0000-0000-C000-000000000046}", om::DIID_ItemEvents_10, office::DIID_ItemEvents_10},
      {"_CommandBarButtonEvents", L"{000C0351-0000-0000-C000-000000000046}", om::DIID_CommandBarButtonEvents,
       office::DIID_CommandBarButtonEvents},
  };
  for (const Iid& row : iids) {
    SCOPED_TRACE(row.name);
    GUID published = {};
    ASSERT_EQ(S_OK, IIDFromString(row.published, &published));
    EXPECT_EQ(0, memcmp(&published, &row.simulator, sizeof(GUID))) << "the simulator's";
    EXPECT_EQ(0, memcmp(&published, &row.addin, sizeof(GUID))) << "the add-in's";
  }
  struct Event {
    const char* name;
    DISPID published;
    DISPID simulator;
    DISPID addin;
  };
  const Event events[] = {
      {"InspectorsEvents.NewInspector", 0xF001, om::DISPID_NewInspector, office::DISPID_NewInspector},
      {"ExplorersEvents.NewExplorer", 0xF001, om::DISPID_NewExplorer, office::DISPID_NewExplorer},
      {"ItemsEvents.ItemAdd", 0xF001, om::DISPID_ItemAdd, office::DISPID_ItemAdd},
      {"MAPIFolderEvents_12.BeforeItemMove", 0xFBA9, om::DISPID_BeforeItemMove, office::DISPID_BeforeItemMove},
      {"ExplorerEvents.Activate", 0xF001, om::DISPID_ExplorerActivate, office::DISPID_ExplorerActivate},
      {"ExplorerEvents.SelectionChange", 0xF007, om::DISPID_SelectionChange, office::DISPID_SelectionChange},
      {"ExplorerEvents.Close", 0xF008, om::DISPID_ExplorerClose, office::DISPID_ExplorerClose},
      {"InspectorEvents.Close", 0xF008, om::DISPID_InspectorClose, office::DISPID_InspectorClose},
      {"ItemEvents.Write", 0xF002, om::DISPID_ItemWrite, office::DISPID_ItemWrite},
      {"ItemEvents.Close", 0xF004, om::DISPID_ItemClose, office::DISPID_ItemClose},
      {"ItemEvents.Send", 0xF005, om::DISPID_ItemSend, office::DISPID_ItemSend},
      {"ItemEvents.PropertyChange", 0xF009, om::DISPID_ItemPropertyChange, office::DISPID_ItemPropertyChange},
      {"ItemEvents_10.BeforeDelete", 0xFA75, om::DISPID_ItemBeforeDelete, office::DISPID_ItemBeforeDelete},
      {"_CommandBarButtonEvents.Click", 1, om::DISPID_ButtonClick, office::DISPID_ButtonClick},
  };
  for (const Event& row : events) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.published, row.simulator) << "the simulator's";
    EXPECT_EQ(row.published, row.addin) << "the add-in's";
  }
  // The enumeration values both sides pass: default folders, meeting states, close modes,
  // command-bar control types.
  const long enums[][3] = {
      {3, om::olFolderDeletedItems, office::olFolderDeletedItems}, {9, om::olFolderCalendar, office::olFolderCalendar},
      {1, om::olAppointmentItem, office::olAppointmentItem},       {0, om::olNonMeeting, office::olNonMeeting},
      {1, om::olMeeting, office::olMeeting},                       {5, om::olMeetingCanceled, office::olMeetingCanceled},
      {0, om::olSave, office::olSave},                             {1, om::olDiscard, office::olDiscard},
      {1, om::msoControlButton, office::msoControlButton},         {10, om::msoControlPopup, office::msoControlPopup},
  };
  for (const auto& row : enums) {
    EXPECT_EQ(row[0], row[1]) << "the simulator's " << row[0];
    EXPECT_EQ(row[0], row[2]) << "the add-in's " << row[0];
  }
}

// A move hands the target folder's ItemAdd the appointment as last saved: what an add-in
// changed through the object model (a field, the body, a user property added, changed or
// removed) is gone unless the item was saved (or sent) after it; what the host set counts as
// stored.
TEST(HostModel, AMoveHandsOverTheItemAsLastSaved) {
  enum Save { kNone, kSave, kSend };
  struct Row {
    const char* name;
    Save save;
    long toFolder;
    std::vector<std::wstring> expected;  // subject, body, then each user property "name=value"
  };
  const std::vector<std::wstring> stored = {L"Weekly", L"Stored text", L"ZVTolvane=TOLVANE", L"TolvaneConfId=55501"};
  const std::vector<std::wstring> changed = {L"Changed", L"Changed text", L"TolvaneConfId=55502", L"ZVSubject=Changed"};
  const Row rows[] = {
      {"unsaved, to Deleted Items", kNone, office::olFolderDeletedItems, stored},
      {"unsaved, to another folder", kNone, 6, stored},
      {"saved", kSave, office::olFolderDeletedItems, changed},
      {"sent", kSend, office::olFolderDeletedItems, changed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OutlookModel model;
    SimObject* item = model.NewAppointment(L"Weekly", 46000.5, 30);
    model.AddToFolder(office::olFolderCalendar, item);
    // The host's fixture: stored.
    CallByName(item, L"Body", DISPATCH_PROPERTYPUT, {Var::Str(L"Stored text")}, nullptr);
    Var props = Get(item, L"UserProperties");
    for (const wchar_t* name : {L"ZVTolvane", L"TolvaneConfId"}) {
      Var p = Get(props.AsDisp(), L"Add", {Var::Str(name), Var::Long(1)});
      CallByName(p.AsDisp(), L"Value", DISPATCH_PROPERTYPUT,
                 {Var::Str(std::wstring(name) == L"ZVTolvane" ? L"TOLVANE" : L"55501")}, nullptr);
    }
    EXPECT_FALSE(model.HasUnsavedChanges(item));
    {
      AddinSide addin;  // the add-in's changes
      CallByName(item, L"Subject", DISPATCH_PROPERTYPUT, {Var::Str(L"Changed")}, nullptr);
      Var inspector = Get(item, L"GetInspector");
      Var document = Get(inspector.AsDisp(), L"WordEditor");
      Var range = Get(document.AsDisp(), L"Content");
      CallByName(range.AsDisp(), L"Text", DISPATCH_PROPERTYPUT, {Var::Str(L"Changed text")}, nullptr);
      CallByName(Get(props.AsDisp(), L"Item", {Var::Str(L"ZVTolvane")}).AsDisp(), L"Delete", DISPATCH_METHOD, {},
                 nullptr);
      CallByName(Get(props.AsDisp(), L"Item", {Var::Str(L"TolvaneConfId")}).AsDisp(), L"Value", DISPATCH_PROPERTYPUT,
                 {Var::Str(L"55502")}, nullptr);
      Var added = Get(props.AsDisp(), L"Add", {Var::Str(L"ZVSubject"), Var::Long(1)});
      CallByName(added.AsDisp(), L"Value", DISPATCH_PROPERTYPUT, {Var::Str(L"Changed")}, nullptr);
      if (row.save == kSave) CallByName(item, L"Save", DISPATCH_METHOD, {}, nullptr);
      if (row.save == kSend) CallByName(item, L"Send", DISPATCH_METHOD, {}, nullptr);
    }
    EXPECT_EQ(row.save == kNone, model.HasUnsavedChanges(item));
    RecordingSink sink(office::DIID_ItemsEvents);
    SimObject* target = model.folder(row.toFolder);
    const DWORD cookie = Advise(Get(target, L"Items").AsDisp(), office::DIID_ItemsEvents, &sink);
    ASSERT_TRUE(model.MoveFromCalendar(item, row.toFolder));
    ASSERT_EQ(static_cast<IDispatch*>(item), sink.first) << "ItemAdd hands over the moved item";
    std::vector<std::wstring> seen = {Get(item, L"Subject").AsString(), Get(item, L"Body").AsString()};
    auto* list = static_cast<SimCollection*>(props.AsDisp());
    for (long i = 1; i <= list->Count(); ++i) {
      seen.push_back(list->At(i)->Value(L"Name").AsString() + L"=" + list->At(i)->Value(L"Value").AsString());
    }
    EXPECT_EQ(row.expected, seen);
    EXPECT_FALSE(model.HasUnsavedChanges(item));
    Unadvise(Get(target, L"Items").AsDisp(), office::DIID_ItemsEvents, cookie);
  }
}

namespace {

// A bare add-in for the host's ways of quitting: it keeps the Application it was connected
// with until it lets go, and notes the host's calls.
class HoldingAddin final : public _IDTExtensibility2 {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, om::IID_IDTExtensibility2)) {
      *ppv = static_cast<_IDTExtensibility2*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // on the test's stack
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP OnConnection(IDispatch* app, ext_ConnectMode, IDispatch*, SAFEARRAY**) override {
    app->AddRef();  // the host calls on the add-in's side: a reference the add-in holds
    app_ = app;
    return S_OK;
  }
  STDMETHODIMP OnDisconnection(ext_DisconnectMode, SAFEARRAY**) override {
    calls.push_back("OnDisconnection");
    if (app_) app_->Release();
    app_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP OnAddInsUpdate(SAFEARRAY**) override { return S_OK; }
  STDMETHODIMP OnStartupComplete(SAFEARRAY**) override { return S_OK; }
  STDMETHODIMP OnBeginShutdown(SAFEARRAY**) override {
    calls.push_back("OnBeginShutdown");
    return S_OK;
  }
  void LetGo() {
    AddinSide addin;
    if (app_) app_->Release();
    app_ = nullptr;
  }
  ULONG refs = 1;
  IDispatch* app_ = nullptr;
  std::vector<std::string> calls;
};

// The position of the first record of that kind and "Object.Member" (the record's size when none).
size_t RecordAt(const OutlookModel& model, CallKind kind, const std::wstring& what) {
  const std::vector<CallRecord> calls = model.context()->Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == kind && calls[i].object + L"." + calls[i].member == what) return i;
  }
  return calls.size();
}

}  // namespace

// How the simulated Outlook quits. Outlook 2010 and later by default: the windows close and
// the process ends, the add-ins neither told nor disconnected. Outlook 2007 (and later ones
// with their fast shutdown off): begin-shutdown and disconnection, then the main windows
// close, whatever the add-in holds. Outlook 2003: the windows close first, and the add-in is
// disconnected only once it holds none of Outlook's objects; until then Outlook runs on.
TEST(HostModel, OutlookQuitsAsItsVersionDoes) {
  struct Row {
    const char* name;
    const wchar_t* version;
    bool fastExit;
    bool letGoFirst;                  // the add-in releases what it holds before Outlook quits
    bool quit;                        // Shutdown's answer
    std::vector<std::string> calls;   // what the add-in was told
    bool windowsFirst;                // the main window closed before the disconnection
  };
  const std::vector<std::string> told = {"OnBeginShutdown", "OnDisconnection"};
  const Row rows[] = {
      {"Outlook 2016, its own exit", L"16.0.0.0", true, false, true, {}, true},
      {"Outlook 2010, its own exit", L"14.0.0.0", true, false, true, {}, true},
      {"Outlook 2016, fast shutdown off", L"16.0.0.0", false, false, true, told, false},
      {"Outlook 2007, holding", L"12.0.0.0", false, false, true, told, false},
      {"Outlook 2003, let go at its last window", L"11.0.0.0", false, true, true, told, true},
      {"Outlook 2003, holding", L"11.0.0.0", false, false, false, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HoldingAddin addin;
    OutlookModel model(row.version);
    SimObject* item = model.NewAppointment(L"Weekly", 46000.5, 30);
    model.AddToFolder(office::olFolderCalendar, item);
    model.OpenExplorer(false);
    model.OpenInspector(item);
    AddinHost host(model);
    AddinKey key;
    key.progId = L"Holding.Addin";
    key.loadBehavior = 3;
    LoadedAddin* a = host.Attach(&addin, key);
    ASSERT_TRUE(a->connected);
    ASSERT_TRUE(model.context()->AddinsHoldObjects());
    if (row.letGoFirst) addin.LetGo();
    if (row.fastExit) {
      host.FastExit();
    } else {
      EXPECT_EQ(row.quit, host.Shutdown());
    }
    EXPECT_EQ(row.calls, addin.calls);
    EXPECT_EQ(row.calls.empty(), a->connected);
    EXPECT_EQ(0, model.explorers()->Count());
    EXPECT_EQ(0, model.inspectors()->Count());
    const size_t closed = RecordAt(model, CallKind::Fire, L"Explorer.Close");
    const size_t unloaded = RecordAt(model, CallKind::Call, L"Host.Unload");
    if (!row.calls.empty()) EXPECT_EQ(row.windowsFirst, closed < unloaded);
    if (!row.quit) {
      // Outlook 2003 goes on without a window until the add-in lets go; then it quits.
      addin.LetGo();
      EXPECT_TRUE(host.Shutdown());
      EXPECT_EQ(told, addin.calls);
      EXPECT_FALSE(a->connected);
    }
  }
}
