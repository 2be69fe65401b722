// The simulated host's address entries of every kind, occurrences and exceptions of a series,
// and the host-side switches of the Word editor.
#include <string>

#include "OutlookModel.h"
#include "WordModel.h"

namespace sim {

namespace {

enum : long {
  olTo = 1,
  olExchangeUserAddressEntry = 0,
  olExchangeDistributionListAddressEntry = 1,
  olExchangeAgentAddressEntry = 3,
  olExchangeRemoteUserAddressEntry = 5,
  olOtherAddressEntry = 40,
  olApptOccurrence = 2,
  olApptException = 3,
};

constexpr wchar_t kSmtpAddressTag[] = L"http://schemas.microsoft.com/mapi/proptag/0x39FE001E";

// A PropertyAccessor that answers PR_SMTP_ADDRESS with smtp (nothing else, and nothing for an
// empty smtp).
SimObject* MakeAccessor(const ContextPtr& context, const std::wstring& smtp) {
  SimObject* accessor = Make(context, L"PropertyAccessor");
  accessor->Fn(L"GetProperty", [smtp](const Args& a, VARIANT* r) -> HRESULT {
    if (_wcsicmp(a.Str(0).c_str(), kSmtpAddressTag) != 0 || smtp.empty()) return E_FAIL;
    return ReturnVar(r, Var::Str(smtp));
  });
  return accessor;
}

}  // namespace

SimObject* OutlookModel::AddRecipientOfKind(SimObject* item, const std::wstring& name, const std::wstring& smtp,
                                            long userType) {
  SimCollection* recipients = static_cast<SimCollection*>(item->Value(L"Recipients").AsDisp());
  const bool exchange = userType >= 0 && userType <= 5;
  const bool modern = !outlook2003_;
  const std::wstring id = L"00000000DCA740C8C042101AB4B908002B2FE182" + std::to_wstring(addressEntries_.size() + 1);

  SimObject* entry = Make(context_, L"AddressEntry");
  entry->Prop(L"Name", Var::Str(name), true);
  entry->Prop(L"ID", Var::Str(id), true);
  if (exchange) {
    entry->Prop(L"Address", Var::Str(L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=" + name), true);
    entry->Prop(L"Type", Var::Str(L"EX"), true);
  } else if (userType == olOtherAddressEntry) {
    entry->Prop(L"Address", Var::Str(name + L"@fax"), true);
    entry->Prop(L"Type", Var::Str(L"FAX"), true);
  } else {
    entry->Prop(L"Address", Var::Str(smtp), true);
    entry->Prop(L"Type", Var::Str(L"SMTP"), true);
  }
  if (modern) {
    entry->Prop(L"AddressEntryUserType", Var::Long(userType), true);
    SimObject* user = nullptr;
    if (userType == olExchangeUserAddressEntry || userType == olExchangeRemoteUserAddressEntry) {
      user = Make(context_, L"ExchangeUser");
    } else if (userType == olExchangeDistributionListAddressEntry) {
      user = Make(context_, L"ExchangeDistributionList");
    }
    if (user) {
      user->Prop(L"Name", Var::Str(name), true);
      if (!smtp.empty()) user->Prop(L"PrimarySmtpAddress", Var::Str(smtp), true);
      entry->Prop(L"_Exchange", Var::Disp(user), true);
      user->Release();
    }
    auto exchangeObject = [entry](const wchar_t* className) {
      return [entry, className](const Args&, VARIANT* r) {
        IDispatch* o = entry->Value(L"_Exchange").AsDisp();
        const bool match = o && static_cast<SimObject*>(o)->className() == className;
        return ReturnObject(r, match ? o : nullptr);
      };
    };
    entry->Fn(L"GetExchangeUser", exchangeObject(L"ExchangeUser"));
    entry->Fn(L"GetExchangeDistributionList", exchangeObject(L"ExchangeDistributionList"));
    SimObject* accessor = MakeAccessor(context_, smtp);
    entry->Prop(L"PropertyAccessor", Var::Disp(accessor), true);
    accessor->Release();
  }
  addressEntries_.push_back(Ref<SimObject>::Adopt((entry->AddRef(), entry)));

  SimObject* rec = Make(context_, L"Recipient");
  rec->Prop(L"Name", Var::Str(name), true);
  rec->Prop(L"Address", entry->Value(L"Address"), true);
  rec->Prop(L"EntryID", Var::Str(id), true);
  rec->Prop(L"Type", Var::Long(olTo));
  rec->Prop(L"Resolved", Var::Bool(true), true);
  rec->Prop(L"AddressEntry", Var::Disp(entry), true);
  entry->Release();
  if (modern) {
    SimObject* accessor = MakeAccessor(context_, smtp);
    rec->Prop(L"PropertyAccessor", Var::Disp(accessor), true);
    accessor->Release();
  }
  recipients->Append(rec);
  rec->Release();
  return rec;
}

SimObject* OutlookModel::MakeOccurrence(SimObject* master, DATE start, bool exception) {
  SimObject* item = NewAppointment(master->Value(L"Subject").AsString(), start, master->Value(L"Duration").AsLong());
  item->SetValue(L"IsRecurring", Var::Bool(true));
  item->SetValue(L"RecurrenceState", Var::Long(exception ? olApptException : olApptOccurrence));
  item->Prop(L"Parent", Var::Disp(master), true);
  item->Fn(L"GetRecurrencePattern", [master](const Args&, VARIANT* r) {
    return ReturnObject(r, master->Value(L"RecurrencePattern").AsDisp());
  });
  return item;
}

WordStory* OutlookModel::Story(SimObject* item) const { return StoryOf(item); }

void OutlookModel::SetWordEditor(SimObject* inspector, bool word) {
  inspector->SetValue(L"_HasWordEditor", Var::Bool(word));
}

}  // namespace sim
