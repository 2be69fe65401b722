// The box watcher as the meeting tests and the host's script mode use it: real boxes of the
// process, found on the screen, recorded with their caption and text and closed by a click.
#include <gtest/gtest.h>

#include <thread>

#include "BoxWatcher.h"
#include "VelmarMessageBox.h"

using sim::BoxRecord;
using sim::BoxWatcher;

TEST(BoxWatcher, RecordsAndClosesMessageBoxesOfAnyThreadAndTheAddinsOwnBox) {
  BoxWatcher watcher;

  // A MessageBoxW box on a thread of its own, as the add-in's checks show it.
  int answer = 0;
  DWORD boxThread = 0;
  std::thread other([&] {
    boxThread = GetCurrentThreadId();
    answer = MessageBoxW(nullptr, L"\u4F1A\u8BAE\u65F6\u957F\u4E0D\u80FD\u4E3A0", L"Caption here",
                         MB_ICONERROR | MB_SYSTEMMODAL);
  });
  other.join();  // returns only once the watcher has clicked OK
  EXPECT_EQ(IDOK, answer);

  // The add-in's own box, modal on this thread.
  CVelmarMessageBox velmar(L"Velmar text");
  EXPECT_EQ(1, velmar.DoModal(nullptr));

  ASSERT_TRUE(watcher.WaitForCount(2));
  const std::vector<BoxRecord> boxes = watcher.Take();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(BoxRecord::Kind::MessageBox, boxes[0].kind);
  EXPECT_EQ(L"Caption here", boxes[0].caption);
  EXPECT_EQ(L"\u4F1A\u8BAE\u65F6\u957F\u4E0D\u80FD\u4E3A0", boxes[0].text);
  EXPECT_EQ(boxThread, boxes[0].threadId);
  EXPECT_TRUE(boxes[0].topmost);  // MB_SYSTEMMODAL
  EXPECT_EQ(IDOK, boxes[0].pressed);

  EXPECT_EQ(BoxRecord::Kind::VelmarMessageBox, boxes[1].kind);
  EXPECT_EQ(L"Velmar text", boxes[1].text);
  EXPECT_EQ(L"", boxes[1].caption);
  EXPECT_EQ(GetCurrentThreadId(), boxes[1].threadId);
  EXPECT_EQ(0u, watcher.Count());
}

TEST(BoxWatcher, AnswersWithTheChosenButtonAndLeavesIgnoredDialogsOpen) {
  BoxWatcher::Options options;
  options.answer = [](const BoxRecord& box) { return box.caption == L"Choose" ? IDNO : 0; };
  std::vector<std::wstring> shown;
  options.onShown = [&shown](const BoxRecord& box, HWND hwnd) { shown.push_back(box.caption); };
  options.ignoreControlIds = {IDCANCEL};  // boxes with a Cancel button are someone else's
  BoxWatcher watcher(options);

  EXPECT_EQ(IDNO, MessageBoxW(nullptr, L"Yes or no?", L"Choose", MB_YESNO));
  // A box with Cancel is not the watcher's: it stays open until the test closes it.
  HWND ignored = nullptr;
  std::thread closer([&] {
    for (int i = 0; i < 500 && !ignored; ++i) {
      ignored = FindWindowW(L"#32770", L"Ignored");
      if (!ignored) Sleep(10);
    }
    Sleep(200);  // the watcher has had many chances to take it
    PostMessageW(ignored, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(IDCANCEL, MessageBoxW(nullptr, L"Stays", L"Ignored", MB_OKCANCEL));
  closer.join();
  EXPECT_NE(nullptr, ignored);
  const std::vector<BoxRecord> boxes = watcher.Boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(IDNO, boxes[0].pressed);
  EXPECT_EQ(std::vector<std::wstring>{L"Choose"}, shown);
}
