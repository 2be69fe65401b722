// The add-in's own time on Outlook's UI thread for the events a user causes all day: a window
// opening (NewInspector and the first draw of its ribbon) for an ordinary appointment, a booked
// cloud meeting and a mail; a Write and a Send that pass without a request; a new explorer window
// with its command bar. The registered DLL runs in the simulated host, which sums the time the
// thread spends in the add-in's code (the model's own time left out). Each figure is the median
// of repeated runs, given as a ratio to 100 ms, the response time within which a click or an
// opened window feels immediate.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "AddinHost.h"
#include "OutlookModel.h"
#include "ScriptItems.h"
#include "RegisteredAddin.h"
#include "TestSupport.h"

using namespace sim;
using namespace testsupport;

namespace {

constexpr double kImmediateMs = 100;
constexpr double kTarget = 0.1;
constexpr int kRuns = 31;

// The add-in's time of one action.
double AddinMs(const std::function<void()>& action) {
  const double before = AddinTimeMs();
  action();
  return AddinTimeMs() - before;
}

}  // namespace

int main() {
  hosttest::RegisteredAddin registered;
  if (!registered.ok()) {
    std::printf("cannot register the add-in\n");
    return 1;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Figure {
    const char* what;
    std::vector<double> ms;
  };
  std::vector<Figure> figures = {{"NewInspector, ordinary appointment", {}},
                                 {"NewInspector, booked meeting", {}},
                                 {"NewInspector, mail", {}},
                                 {"Write without a request", {}},
                                 {"Send without a request", {}},
                                 {"NewExplorer with its bar", {}}};
  int failures = 0;
  {
    OutlookModel model;
    model.OpenExplorer(false);
    AddinHost host(model);
    if (host.LoadStartupAddins() != 1) ++failures;
    for (int run = 0; run < kRuns + 1; ++run) {
      SimObject* plain = model.NewAppointment(L"Plain", 46000.5 + run, 30);
      model.AddToFolder(office::olFolderCalendar, plain);
      SimObject* booked = model.NewAppointment(L"Booked", 46000.6 + run, 30);
      model.AddToFolder(office::olFolderCalendar, booked);
      SetUserProperty(booked, L"ZVTolvane", L"TOLVANE");
      SetUserProperty(booked, L"TolvaneConfId", L"55501");
      CallByName(booked, L"MeetingStatus", DISPATCH_PROPERTYPUT, {Var::Long(office::olMeeting)}, nullptr);
      SimObject* mail = model.NewMail(L"Hello");

      const double times[] = {
          AddinMs([&] { model.OpenInspector(plain); }),
          AddinMs([&] { model.OpenInspector(booked); }),
          AddinMs([&] { model.OpenInspector(mail); }),
          AddinMs([&] { model.Save(plain); }),
          AddinMs([&] { model.Send(plain); }),
          AddinMs([&] { model.OpenExplorer(); }),
      };
      model.CloseWindowOf(plain);
      model.CloseWindowOf(booked);
      model.CloseWindowOf(mail);
      model.CloseExplorer(model.explorers()->At(model.explorers()->Count()));
      if (run == 0) continue;  // the first run also loads pictures and code from disk
      for (size_t i = 0; i < figures.size(); ++i) figures[i].ms.push_back(times[i]);
    }
    host.Shutdown();
  }
  CoUninitialize();

  bool met = true;
  for (const Figure& f : figures) {
    const double median = Median(f.ms), ratio = median / kImmediateMs;
    met = met && ratio <= kTarget;
    std::printf("%-36s median %.3f ms of the add-in's own time, ratio to %.0f ms: %.4f\n", f.what, median,
                kImmediateMs, ratio);
  }
  std::printf("target: at most %.1f each (%s); failed connections: %d\n", kTarget, met ? "met" : "missed", failures);

  return failures == 0 ? 0 : 1;
}
