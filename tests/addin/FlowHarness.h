// The meeting flows as a test meets them: the connection object in this process, connected to
// the simulated Outlook on this thread (the UI thread), with the stand-in meeting client as a
// process of its own on a channel of the test's, installed and registered in a registry
// sandbox. The shell is replaced (launches and opened pages are recorded), message boxes are
// recorded and closed by the box watcher, and steps run inside the add-in's waiting dialog.
// A watchdog ends a waiting dialog that would otherwise wait for ever.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AddinHost.h"
#include "BoxWatcher.h"
#include "CommenFuncion.h"
#include "Connect.h"
#include "ModalSteps.h"
#include "OutlookModel.h"
#include "TestSupport.h"

namespace flowtest {

struct HarnessOptions {
  std::string clientScript = "[reply]\ncode=0\n";  // the stand-in's script (Script.h)
  bool installClient = true;                       // the registered program exists
  std::string clientVersion = "6.2.27120612";      // its config\DunvarClient.config; empty: none
  int failLaunches = 0;                            // the first n launches fail
  int idleLaunches = 0;                            // the next n report success but start nothing
  std::wstring outlookVersion = L"16";             // Outlook.Application.<n>
  std::string requestInterfaces;                   // the install's RequestInterfaces.ini; empty: the shared one
  // Placed as the install's bin\About.exe. This or requestInterfaces: an install of the test's
  // own (with the command-bar pictures beside the test) instead of the shared one.
  std::wstring aboutProgram;
  sim::HostOptions host;                           // how the simulated Outlook hands out ribbons
};

class FlowHarness {
 public:
  explicit FlowHarness(HarnessOptions options = HarnessOptions());
  ~FlowHarness();
  FlowHarness(const FlowHarness&) = delete;
  FlowHarness& operator=(const FlowHarness&) = delete;

  sim::OutlookModel& model() { return *model_; }
  // The host that connected the object: its windows' ribbons, its unload.
  sim::AddinHost& host() { return *host_; }
  sim::LoadedAddin* addin() { return addin_; }
  CConnect& connect() { return *connect_; }
  meeting::MeetingController& meeting() { return connect_->Meeting(); }
  sim::ModalSteps& steps() { return *steps_; }
  sim::BoxWatcher& boxes() { return *boxes_; }
  const std::string& channel() const { return channel_; }

  // An appointment in the Calendar starting in `inMinutes`, with recipients; opened in an
  // inspector (the active one) when open is set.
  sim::SimObject* Appointment(const std::wstring& subject, long inMinutes = 60, long minutes = 60, bool open = true);
  // A booked cloud meeting in the Calendar: marked, with its conference id and the two attendees,
  // a meeting; opened in an inspector when open is set.
  sim::SimObject* BookedMeeting(const std::wstring& subject, const std::wstring& confId, bool open = true);
  // A user property of the item ("" when missing).
  std::wstring Property(sim::SimObject* item, const std::wstring& name);
  void SetProperty(sim::SimObject* item, const std::wstring& name, const std::wstring& value);

  // The client's log: every line so far; waits until a line holds text (false on time-out).
  std::vector<std::string> ClientLog();
  bool WaitClient(const std::string& text, DWORD timeoutMs = 15000);
  // The "recv type=N" lines, requests and cancels only (the ready message left out).
  std::vector<std::string> Received();
  // The type of each of them.
  std::vector<int> RequestTypes();
  // The texts of the boxes seen so far, in order.
  std::vector<std::wstring> BoxTexts() const;
  int Launches() const { return launches_; }
  // The pages and programs the add-in handed to the shell (ShellExecute), "verb file".
  std::vector<std::wstring> Shell() const { return hooks_->executed; }
  // Whether a waiting dialog was ended by the watchdog (a test that would have hung).
  bool WatchdogFired() const { return watchdogFired_; }
  // The add-in's log file of this process, as text.
  std::string AddinLog();
  // Outlook's main window (hidden at start): BringOutlookToFront shows it.
  HWND MainWindow() const { return main_; }
  // Runs action on this (the UI) thread inside the next box's modal loop, before the watcher
  // closes that box (as the user would act while it is shown). The action must show no box.
  void InsideNextBox(std::function<void()> action);

 private:
  struct Hooks : LauncherHooks {
    HINSTANCE Execute(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                      int show) override;
    BOOL SpecialFolder(int csidl, wchar_t* buffer) override;
    std::wstring profile;
    std::vector<std::wstring> executed;
  };
  static void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD);
  static LRESULT CALLBACK BoxActionProc(HWND, UINT, WPARAM, LPARAM);

  HarnessOptions options_;
  testsupport::RegistrySandbox sandbox_{true};
  testsupport::TempDir dir_{L"flow"};
  std::string channel_;
  std::wstring clientExe_, clientLog_, clientScript_;
  std::unique_ptr<Hooks> hooks_;
  LauncherHooks* previousHooks_ = nullptr;
  std::unique_ptr<sim::OutlookModel> model_;
  std::unique_ptr<sim::AddinHost> host_;
  sim::LoadedAddin* addin_ = nullptr;
  CConnect* connect_ = nullptr;  // the host holds it
  std::unique_ptr<sim::ModalSteps> steps_;
  std::unique_ptr<sim::BoxWatcher> boxes_;
  std::vector<HANDLE> clients_;
  int launches_ = 0;
  HWND main_ = nullptr;
  UINT_PTR watchdog_ = 0;
  HWND boxActionWindow_ = nullptr;      // a message-only window of the UI thread
  HANDLE boxActionDone_ = nullptr;
  std::mutex boxActionLock_;
  std::function<void()> boxAction_;
  static inline bool watchdogFired_ = false;
};

}  // namespace flowtest
