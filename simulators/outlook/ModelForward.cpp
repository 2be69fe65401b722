// ForwardAsVcal of the simulated appointment: as in Outlook, forwarding an open appointment as a
// vCalendar first writes the window's unsaved edits into the item (its Write event fires, and a
// sink may refuse it), then gives a new mail item that carries the vCalendar; the caller may
// Delete that mail again.
#include "OutlookModel.h"
#include "ObjectModelIds.h"

namespace sim {

void OutlookModel::AddForwardAsVcal(SimObject* item) {
  item->Fn(L"ForwardAsVcal", [this, item](const Args&, VARIANT* r) -> HRESULT {
    if (!Save(item)) return E_ABORT;  // a sink refused the write
    SimObject* mail = Make(context_, L"MailItem", std::initializer_list<GUID>{om::IID_MailItem});
    mail->Prop(L"Subject", Var::Str(item->Value(L"Subject").AsString()), true);
    mail->Prop(L"MessageClass", Var::Str(L"IPM.Note"), true);
    mail->Prop(L"_Deleted", Var::Bool(false));
    mail->Fn(L"Delete", [mail](const Args&, VARIANT*) {
      mail->SetValue(L"_Deleted", Var::Bool(true));
      return S_OK;
    });
    Keep(mail);
    if (r) {
      V_VT(r) = VT_DISPATCH;
      V_DISPATCH(r) = mail;
      mail->AddRef();
    }
    return S_OK;
  });
}

}  // namespace sim
