// The built add-in DLL carries the dialog templates next to its own resources, and its
// pictures lie beside it in "Resources", as the installer lays them out.
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace testsupport;

TEST(AddinModule, CarriesTheDialogTemplatesAndHasItsPictures) {
  const std::wstring dll = ExeDir() + (Is64BitProcess() ? L"Pelorin64.dll" : L"Pelorin.dll");
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(nullptr, module) << Narrow(dll);
  for (int id : {217, 228, 229, 230}) {
    EXPECT_NE(nullptr, FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG)) << "dialog " << id;
  }
  EXPECT_NE(nullptr, FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB")) << "the DLL's own resources stay";
  FreeLibrary(module);

  for (const wchar_t* picture : {L"ok.bmp", L"cancelBtn_no.bmp", L"goDownload.bmp", L"cancelBtn.bmp", L"Logo.bmp",
                                 L"loading\\1.bmp", L"loading\\6.bmp"}) {
    const std::wstring path = ExeDir() + L"Resources\\" + picture;
    HANDLE bitmap = LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    EXPECT_NE(nullptr, bitmap) << Narrow(path);
    if (bitmap) DeleteObject(bitmap);
  }
}
