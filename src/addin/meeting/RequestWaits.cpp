#include "meeting/RequestWaits.h"

#include <algorithm>

#include "Log.h"
#include "MsgCodec.h"
#include "UiPolicy.h"
#include "VelmarMessageBox.h"
#include "ZVLangManager.h"
#include "meeting/OutlookWindow.h"

using namespace outlookIPC;

namespace meeting {

namespace {

const wchar_t kCaptionDefault[] = L"Tolvane\x4E91\x4F1A\x8BAE";

}  // namespace

RequestWaits::~RequestWaits() = default;

uint32_t RequestWaits::CurrentWaitId(ResultKind* answers) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (answers) *answers = m_currentAnswer;
  return m_currentId;
}

RequestWaits::Wait* RequestWaits::Find(uint32_t id) {
  for (const auto& w : m_waits) {
    if (w->id == id) return w.get();
  }
  return nullptr;
}

void RequestWaits::End(Wait* wait, int result) {
  if (wait->ended || (wait->dialog && wait->dialog->Ended())) return;
  wait->ended = true;
  wait->endResult = result;
  // Without a window yet, OnLoadingReady applies the end as soon as the dialog runs.
  if (wait->dialog && wait->dialog->m_hWnd) wait->dialog->End(result);
}

void RequestWaits::OnLoadingReady(CVelmarLoading* dialog) {
  for (const auto& w : m_waits) {
    if (w->dialog != dialog) continue;
    if (w->ended) {
      dialog->End(w->endResult);
    } else if (w->hideWhenReady) {
      // The dialog is shown after its initialisation: hide it once its loop runs.
      dialog->HideLater();
    }
    return;
  }
}

void RequestWaits::EndOlderWait() {
  if (m_waits.empty()) return;
  Wait* older = m_waits.back().get();
  if (older->ended || (older->dialog && older->dialog->Ended())) return;
  if (m_manager && m_manager->WithdrawPendingMessage(older->request)) {
    older->withdrawn = true;
  } else if (m_manager) {
    BLOG(LOG_LEVEL_INFO, L"a newer request ends the wait for request type %u: send k_OutLookCancleLoadingDialog",
         older->requestType);
    m_manager->SendIPCMessage(NewProtocolMessage(k_OutLookCancleLoadingDialog));
    older->clientTold = true;
  }
  End(older, CVelmarLoading::LoadingResultNewerRequest);
}

WaitEnd RequestWaits::SendAndWait(const scoped_ref_ptr<IPC::Message>& request) {
  WaitEnd end;
  if (!request) {
    end.result = -1;
    return end;
  }
  EndOlderWait();

  auto owned = std::make_unique<Wait>();
  Wait* wait = owned.get();
  wait->id = m_nextId++;
  wait->requestType = request->type();
  wait->request = request;
  m_waits.push_back(std::move(owned));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_currentId = wait->id;
    m_currentAnswer = ResultKindForRequest(wait->requestType);
  }
  if (m_manager) m_manager->SendIPCMessage(request);

  CVelmarLoading dialog(m_ticks, this);
  wait->dialog = &dialog;
  INT_PTR result = dialog.DoModal(GetActiveWindow());
  wait->dialog = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_currentId == wait->id) {
      m_currentId = 0;
      m_currentAnswer = ResultKind::kNone;
    }
  }
  if (result == -1) BLOG(LOG_LEVEL_ERROR, L"the waiting dialog cannot be shown, error %u", GetLastError());
  // The first end wins: a result's end that raced the user's is what the dialog returned.
  end.result = static_cast<int>(result);
  const bool answered = wait->ended && (wait->endResult == CVelmarLoading::LoadingResultOk ||
                                        wait->endResult == CVelmarLoading::LoadingResultFailed) &&
                        wait->endResult == end.result;
  if (!answered && !wait->withdrawn && !wait->clientTold && m_manager &&
      m_manager->WithdrawPendingMessage(wait->request)) {
    wait->withdrawn = true;
  }
  end.requestWithdrawn = wait->withdrawn;
  end.clientTold = wait->clientTold;
  end.channelError = wait->channelError && end.result == CVelmarLoading::LoadingResultCancel;
  if (answered && wait->outcome.store) {
    end.answered = true;
    end.answer = wait->answer;
  }
  Wait finished = *wait;
  m_waits.erase(std::find_if(m_waits.begin(), m_waits.end(), [&](const auto& w) { return w.get() == wait; }));
  if (result == -1) TellClientWaitEnded(end);  // nobody waits for the answer any more
  if (answered) ShowResultMessage(finished);
  if (end.channelError) {
    // The client ended or dropped the pipe: the user hears that nothing was done.
    BLOG(LOG_LEVEL_INFO, L"the wait for request type %u ended by a channel error", finished.requestType);
    finished.outcome = ResultOutcome();
    finished.outcome.message = ResultMessage::kError;
    ShowResultMessage(finished);
  }
  return end;
}

void RequestWaits::TellClientWaitEnded(WaitEnd& end) {
  if (end.requestWithdrawn || end.clientTold || !m_manager) return;
  BLOG(LOG_LEVEL_INFO, L"send k_OutLookCancleLoadingDialog ipc message");
  m_manager->SendIPCMessage(NewProtocolMessage(k_OutLookCancleLoadingDialog));
  end.clientTold = true;
}

void RequestWaits::EndAll() {
  for (const auto& w : m_waits) End(w.get(), CVelmarLoading::LoadingResultNewerRequest);
}

void RequestWaits::ShowResultMessage(const Wait& wait) {
  const std::wstring text = ResultMessageText(wait.outcome.message, wait.resultCode);
  if (text.empty()) return;
  if (wait.outcome.message == ResultMessage::kLogin) {
    if (wait.outcome.bringOutlookToFront) BringOutlookToFront();
    CVelmarMessageBox box(text.c_str());
    box.DoModal(GetActiveWindow());
    return;
  }
  const std::wstring caption = ZVLangManager::GetInstance()->GetText(L"Messages", L"Caption", kCaptionDefault);
  LibMessageBox(GetActiveWindow(), text.c_str(), caption.c_str(), MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------------
// From the IPC I/O thread.

void RequestWaits::OnResultMessage(const IPC::Message& message) {
  ClientResult result = ReadClientResult(message);
  ResultKind answers = ResultKind::kNone;
  const uint32_t id = CurrentWaitId(&answers);
  if (id == 0 || answers != result.kind) {
    BLOG(LOG_LEVEL_INFO, L"result type %u answers no waiting request: dropped", message.type());
    return;
  }
  if (!m_mailbox.Post([this, id, result = std::move(result)] { ResultOnUi(id, result); }))
    BLOG(LOG_LEVEL_ERROR, L"result type %u cannot reach Outlook's thread: dropped", message.type());
}

void RequestWaits::OnShowClientWindow() {
  const uint32_t id = CurrentWaitId(nullptr);
  if (id != 0) m_mailbox.Post([this, id] { HideOnUi(id); });
}

void RequestWaits::OnOpenOutlook() {
  m_mailbox.Post([this] { m_store.ShowCalendarMeetings(); });
}

void RequestWaits::OnChannelError() {
  const uint32_t id = CurrentWaitId(nullptr);
  if (id != 0) m_mailbox.Post([this, id] { ChannelErrorOnUi(id); });
}

// ---------------------------------------------------------------------------------------------
// Their work on the UI thread.

void RequestWaits::ResultOnUi(uint32_t id, const ClientResult& result) {
  Wait* wait = Find(id);
  if (!wait || wait->ended || (wait->dialog && wait->dialog->Ended())) {
    BLOG(LOG_LEVEL_INFO, L"a result came after its wait had ended: dropped");
    return;
  }
  const ResultOutcome outcome = OutcomeOf(result);
  // The result stays with its wait until its own flow takes it.
  if (outcome.store) wait->answer = result;
  wait->outcome = outcome;
  wait->resultCode = result.code;
  End(wait, outcome.waitResult);
}

void RequestWaits::HideOnUi(uint32_t id) {
  Wait* wait = Find(id);
  if (!wait || wait->ended) return;
  if (wait->dialog && wait->dialog->m_hWnd) {
    wait->dialog->Hide();
  } else {
    wait->hideWhenReady = true;
  }
}

void RequestWaits::ChannelErrorOnUi(uint32_t id) {
  Wait* wait = Find(id);
  if (!wait || wait->ended) return;
  const bool hidden = wait->dialog && wait->dialog->m_hWnd ? !wait->dialog->Visible() : wait->hideWhenReady;
  if (hidden) {
    // The client's own window went with the channel: the dialog comes back, so the user can
    // still cancel and the time-out still ends the wait. Nothing new goes over the pipe.
    BLOG(LOG_LEVEL_INFO, L"IPC ChannelError during a hidden wait: the waiting dialog is shown again");
    wait->hideWhenReady = false;
    if (wait->dialog && wait->dialog->m_hWnd) wait->dialog->Show();
    return;
  }
  BLOG(LOG_LEVEL_INFO, L"IPC ChannelError ...");
  if (wait->dialog && wait->dialog->Ended()) return;  // the user's end came first
  wait->channelError = true;
  End(wait, CVelmarLoading::LoadingResultCancel);
}

}  // namespace meeting
