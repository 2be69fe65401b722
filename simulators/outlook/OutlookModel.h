// The simulated Outlook object model: Application, NameSpace, the default folders and their
// Items, Explorers and Inspectors, appointments with UserProperties, Recipients, AddressEntry /
// ExchangeUser, RecurrencePattern and TimeZone, COMAddIns, command bars and the Word editor of
// an inspector. Every object is a SimObject (SimDispatch.h); the host side drives the model
// through the operations below, which fire the events the real host fires.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SimDispatch.h"

namespace sim {

// A collection: Count and Item (1-based index, or a name matched against keyProp).
class SimCollection : public SimObject {
 public:
  SimCollection(ContextPtr context, std::wstring className, std::wstring keyProp = L"Name",
                std::initializer_list<GUID> iids = {});
  void Append(SimObject* item);  // adds a reference
  bool Remove(SimObject* item);
  long Count() const { return static_cast<long>(items_.size()); }
  SimObject* At(long index) const;  // 1-based, borrowed
  void Clear() override;

 private:
  std::wstring keyProp_;
  std::vector<Ref<SimObject>> items_;
};

// The ribbon IDs Outlook names the ribbons of its windows by.
inline constexpr wchar_t kExplorerRibbon[] = L"Microsoft.Outlook.Explorer";
inline constexpr wchar_t kAppointmentRibbon[] = L"Microsoft.Outlook.Appointment";
inline constexpr wchar_t kMailReadRibbon[] = L"Microsoft.Outlook.Mail.Read";
inline constexpr wchar_t kMailComposeRibbon[] = L"Microsoft.Outlook.Mail.Compose";
inline constexpr wchar_t kMeetingRequestRibbon[] = L"Microsoft.Outlook.MeetingRequest.Read";

// What the host learns of the windows: one shows (after its NewInspector or NewExplorer), one
// is gone (after its Close).
class WindowObserver {
 public:
  virtual void WindowShown(SimObject* window) = 0;
  virtual void WindowClosed(SimObject* window) = 0;

 protected:
  ~WindowObserver() = default;
};

// The order of a Save and Close where Outlook's own order is not documented: whether the
// update of a sent meeting is sent (by default when the meeting was sent and changed since
// its last save) and whether that Send comes before the window's Close.
struct SaveCloseOrder {
  enum class Update { IfChanged, Always, Never } update = Update::IfChanged;
  bool sendBeforeClose = false;
};

class OutlookModel {
 public:
  // version: Application.Version ("16.0.0.0"). The calling thread becomes the UI thread.
  // Version "11..." is Outlook 2003: items without StartTimeZone, address entries without
  // AddressEntryUserType, GetExchangeUser, GetExchangeDistributionList and PropertyAccessor.
  explicit OutlookModel(const std::wstring& version = L"16.0.0.0");
  ~OutlookModel();
  OutlookModel(const OutlookModel&) = delete;
  OutlookModel& operator=(const OutlookModel&) = delete;

  const ContextPtr& context() const { return context_; }
  // The major version of Application.Version (16 for "16.0.0.0"). Ribbons: explorers from 14,
  // inspectors from 12; Outlook 11 has none.
  int majorVersion() const { return major_; }
  // The host that draws the windows (null: nobody is told).
  void SetWindowObserver(WindowObserver* observer) { observer_ = observer; }
  // The ribbon ID of an explorer's or inspector's window.
  static std::wstring RibbonIdOf(SimObject* window);
  SimObject* application() const { return app_.get(); }
  SimCollection* explorers() const { return explorers_.get(); }
  SimCollection* inspectors() const { return inspectors_.get(); }
  SimObject* nameSpace() const { return ns_.get(); }
  SimCollection* comAddIns() const { return comAddIns_.get(); }
  SimObject* activeExplorer() const { return activeExplorer_; }
  SimObject* activeInspector() const { return activeInspector_; }
  // A default folder (olFolderDeletedItems 3, olFolderCalendar 9, inbox 6, ...); null for others.
  SimObject* folder(long id) const;
  SimCollection* folderItems(long id) const;

  // The explorer shown at start; without one the host runs windowless (ActiveExplorer Nothing).
  SimObject* OpenExplorer(bool fireNewExplorer = true);
  void CloseExplorer(SimObject* explorer);
  void SelectionChange(SimObject* explorer);
  void ActivateExplorer(SimObject* explorer);

  // A new appointment that lives in no folder yet (CreateItem).
  SimObject* NewAppointment(const std::wstring& subject, DATE start, long minutes);
  // Adds an item to a folder's Items (ItemAdd fires).
  void AddToFolder(long folderId, SimObject* item);
  // A mail item in the Inbox (received: its window is Mail.Read) or a new one being written
  // (Mail.Compose); a meeting request in the Inbox, which is neither an appointment nor a mail.
  SimObject* NewMail(const std::wstring& subject, bool compose = false);
  SimObject* NewMeetingRequest(const std::wstring& subject);
  // Opens an inspector on the item: NewInspector fires, then the window shows (the host asks
  // for its ribbon and draws it). An open item's window comes to the front instead.
  SimObject* OpenInspector(SimObject* item);
  // The inspector of an item while its window is open; null otherwise.
  SimObject* InspectorOf(SimObject* item) const;
  // Closes the inspector (InspectorEvents Close); returns false when a sink cancelled the item's Close.
  bool CloseInspector(SimObject* inspector);
  // The item's events one by one: Send, Save (Write), Close and Delete; false when a sink set
  // Cancel.
  bool Send(SimObject* item);
  bool Save(SimObject* item);
  bool CloseItem(SimObject* item);
  bool Delete(SimObject* item);
  // Moving an item out of the Calendar: BeforeItemMove(Item, MoveTo, Cancel), then ItemAdd in
  // the target folder.
  bool MoveFromCalendar(SimObject* item, long toFolderId);
  // An appointment as it is stored: what an add-in changes through the object model (its
  // fields, its body, its user properties) stays unsaved until the item's Save or Send. A move
  // takes the item as last saved: its unsaved changes are gone when the target folder's ItemAdd
  // hands it over. What the host sets (a test's fixture, a user's edit) counts as stored.
  bool HasUnsavedChanges(SimObject* item) const { return unsaved_.count(item) != 0; }

  // What the user does, with the events in Outlook's order; false when a sink refused a step
  // (the window then stays open).
  // Send in the item's window: Send (a cancel leaves the window open), Write as the item is
  // saved, then the item's and the inspector's Close.
  bool UserSend(SimObject* item);
  // Save and Close: Write, then the item's and the inspector's Close, then, for a sent meeting,
  // the update's Send (SaveCloseOrder decides whether and whether before the Close).
  bool SaveAndClose(SimObject* item, SaveCloseOrder order = SaveCloseOrder());
  // Delete in the calendar. A meeting the user organises with attendees first gets its
  // cancellation form: the status becomes cancelled, its window opens (NewInspector), the user
  // sends it (UserSend); then the item moves to Deleted Items (BeforeItemMove, ItemAdd).
  bool UserDelete(SimObject* item);
  // Shift+Delete: BeforeItemMove with MoveTo Nothing; the item is gone, no ItemAdd.
  bool DeletePermanently(SimObject* item);
  // The user closes the item's window (the item's Close, then the inspector's).
  bool CloseWindowOf(SimObject* item);
  // Outlook quits: first the item windows close (each inspector's item Close, then its Close).
  void CloseInspectors();
  // Outlook exits: the temporary command bars of every window go, then the explorers close.
  void Exit();
  // The command bars an add-in added to a window (CommandBars.Add), by name order.
  std::vector<SimObject*> CommandBarsOf(SimObject* window) const;
  // A command-bar button of a window by its Tag (searched in bars and popups); null when none.
  SimObject* ButtonByTag(SimObject* window, const std::wstring& tag) const;
  // A recipient: exchange gives an Exchange address entry whose ExchangeUser has the address.
  SimObject* AddRecipient(SimObject* item, const std::wstring& name, const std::wstring& smtp, bool exchange = false);
  // A recipient whose address entry is of an OlAddressEntryUserType: 0 Exchange user, 1
  // Exchange distribution list, 2 public folder, 3 agent, 4 organisation, 5 remote user (all
  // Type "EX", Address an X.500 name), 10 contact, 11 contact list, 20 LDAP, 30 SMTP (Type
  // "SMTP", Address smtp), 40 other (Type "FAX"). smtp is what ExchangeUser,
  // ExchangeDistributionList and the entry's PropertyAccessor (PR_SMTP_ADDRESS) answer; an
  // empty smtp makes them answer nothing. The entry is found again by NameSpace's
  // GetAddressEntryFromID with the recipient's EntryID.
  SimObject* AddRecipientOfKind(SimObject* item, const std::wstring& name, const std::wstring& smtp, long userType);
  // One occurrence (RecurrenceState 2) or exception (3) of a recurrence master, starting at
  // start; its GetRecurrencePattern gives the master's pattern and its Parent is the master.
  SimObject* MakeOccurrence(SimObject* master, DATE start, bool exception);
  // Makes the item a recurrence master with the pattern's values (RecurrenceType, Interval, ...).
  SimObject* MakeRecurring(SimObject* item, long recurrenceType, long interval);
  SimObject* AddComAddIn(const std::wstring& progId, const std::wstring& description, const std::wstring& guid);
  // Clicks a command-bar button (Click(Ctrl, CancelDefault)).
  bool ClickButton(SimObject* button);
  // The text of an inspector's Word document (its story without the final paragraph mark).
  std::wstring DocumentText(SimObject* inspector) const;
  // The body story of an item (WordModel.h), shared by its Body and its Word document.
  class WordStory* Story(SimObject* item) const;
  // Whether the inspector's editor is Word (EditorType 4, WordEditor the document) or not
  // (EditorType 1, WordEditor Nothing).
  void SetWordEditor(SimObject* inspector, bool word);
  bool isOutlook2003() const { return outlook2003_; }

 private:
  SimObject* MakeFolder(long id, const std::wstring& name);
  SimObject* MakeInspector(SimObject* item);
  // The events and members every item kind shares (ItemEvents, Save, Close, Display, ...).
  void AddItemBasics(SimObject* item);
  SimObject* MakeCommandBars();
  // ForwardAsVcal of an appointment (ModelForward.cpp).
  void AddForwardAsVcal(SimObject* item);
  void Keep(SimObject* object);  // the model holds loose objects (adopts the reference)
  // The appointment as last saved, kept from the add-in's first change after a save.
  struct StoredItem {
    std::vector<std::pair<std::wstring, Var>> fields;
    std::vector<std::pair<Ref<SimObject>, Var>> userProperties;  // each property and its value
    std::wstring text;                                           // the body story's text
  };
  void BeforeAddinChange(SimObject* item);
  void Stored(SimObject* item);          // saved: its changes are stored
  void BackToStored(SimObject* item);    // its unsaved changes are dropped

  ContextPtr context_;
  Ref<SimObject> app_;
  Ref<SimCollection> explorers_;
  Ref<SimCollection> inspectors_;
  Ref<SimObject> ns_;
  Ref<SimCollection> comAddIns_;
  std::vector<std::pair<long, Ref<SimObject>>> folders_;
  std::vector<Ref<SimObject>> loose_;
  std::vector<Ref<SimObject>> addressEntries_;  // what GetAddressEntryFromID finds
  bool outlook2003_ = false;
  int major_ = 16;
  WindowObserver* observer_ = nullptr;
  SimObject* activeExplorer_ = nullptr;
  SimObject* activeInspector_ = nullptr;
  long nextEntryId_ = 1;
  std::map<SimObject*, StoredItem> unsaved_;
  bool restoring_ = false;
};

}  // namespace sim
