// Saves a picture of each of the add-in's dialogs as a person sees it on the screen, one BMP
// file per dialog, in the folder given (made when missing). Run through
// scripts/dialog-screenshots.sh, which provides the display and the test install.
//   addin_dialog_shots.exe <output folder>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "GoDownLoading.h"
#include "VelmarMessageBox.h"
#include "ZVLangManager.h"

namespace {

bool Shoot(const std::wstring& file, std::function<INT_PTR(HWND)> run) {
  dlgtest::ModalRun modal(std::move(run));
  HWND dialog = modal.WaitPainted();
  if (!dialog) {
    fwprintf(stderr, L"shots: %ls did not show\n", file.c_str());
    return false;
  }
  modal.RaiseToTop();
  modal.Settle();
  RECT window;
  GetWindowRect(dialog, &window);
  bool saved = dlgtest::SaveBmp(dlgtest::CaptureScreen(window), file);
  modal.CloseBox();
  INT_PTR result = 0;
  modal.Finished(5000, &result);
  fwprintf(stdout, L"shots: %ls %ls\n", file.c_str(), saved ? L"saved" : L"NOT saved");
  return saved;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: addin_dialog_shots <output folder>\n");
    return 2;
  }
  std::wstring folder = argv[1];
  if (folder.back() != L'\\') folder += L'\\';
  CreateDirectoryW(folder.c_str(), nullptr);
  ZVLangManager::GetInstance()->Init(1);

  bool ok = true;
  ok &= Shoot(folder + L"messagebox.bmp", [](HWND owner) {
    // The account message the add-in shows most.
    CVelmarMessageBox box(L"\x60A8\x7684\x5E10\x53F7\x4E0D\x6B63\x786E\xFF0C\x8BF7\x91CD\x65B0\x767B\x9646\x540E"
                          L"\x518D\x64CD\x4F5C");
    return box.DoModal(owner);
  });
  ok &= Shoot(folder + L"messagebox-long.bmp", [](HWND owner) {
    CVelmarMessageBox box(L"The meeting could not be saved to the cloud because the connection to the meeting "
                          L"client was lost. Please try again in a moment; your appointment is unchanged.");
    return box.DoModal(owner);
  });
  CGoDownLoading download;
  ok &= Shoot(folder + L"download.bmp", [&download](HWND owner) { return download.DoModal(owner); });
  ok &= Shoot(folder + L"about.bmp", [](HWND owner) {
    CAboutDlg about(L"1.0.0.1");
    return about.DoModal(owner);
  });
  return ok ? 0 : 1;
}
