// How long the add-in's OnConnection and OnDisconnection take in the simulated host, as medians
// of repeated load and unload cycles of the registered DLL, against the budgets after which
// Outlook reports an add-in as slow (about 1000 ms to load, 500 ms to shut down).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "AddinHost.h"
#include "OutlookModel.h"
#include "RegisteredAddin.h"
#include "TestSupport.h"

using namespace sim;
using namespace testsupport;

namespace {

constexpr double kLoadBudgetMs = 1000;
constexpr double kShutdownBudgetMs = 500;
constexpr int kRuns = 15;

}  // namespace

int main() {
  hosttest::RegisteredAddin registered;
  if (!registered.ok()) {
    std::printf("cannot register the add-in\n");
    return 1;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<double> connect, disconnect;
  int failures = 0;
  for (int i = 0; i < kRuns + 1; ++i) {
    OutlookModel model;
    model.OpenExplorer(false);
    AddinHost host(model);
    AddinKey key;
    for (const AddinKey& k : AddinHost::ReadAddinKeys()) {
      if (k.progId == L"Pelorin.Connect") key = k;
    }
    LoadedAddin* a = host.Load(key);
    if (a->connectHr != S_OK) ++failures;
    host.Unload(a);
    if (i == 0) continue;  // the first run also loads the DLL from disk
    connect.push_back(a->connectMs);
    disconnect.push_back(a->disconnectMs);
  }
  CoUninitialize();

  const double c = Median(connect), d = Median(disconnect);
  std::printf("OnConnection median %.3f ms, ratio to the %.0f ms load budget: %.4f\n", c, kLoadBudgetMs, c / kLoadBudgetMs);
  std::printf("OnDisconnection median %.3f ms, ratio to the %.0f ms shutdown budget: %.4f\n", d, kShutdownBudgetMs,
              d / kShutdownBudgetMs);
  std::printf("target: at most 0.005 each; failed connections: %d\n", failures);

  return failures == 0 ? 0 : 1;
}
