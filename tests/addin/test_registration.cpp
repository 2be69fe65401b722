// regsvr32 registers the add-in DLL of this test's bitness with every key and value of its
// registry script in this bitness's registry view, and unregisters it again keeping the
// parent keys that other programs own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t kClsidKey[] = L"CLSID\\{305204C8-8F85-4E76-AB5B-4447703AA878}";
const wchar_t kTypeLibKey[] = L"TypeLib\\{B8FD5398-917C-46EB-B940-71EF17DE05BF}";
const wchar_t kAddinKey[] = L"Software\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect";
const wchar_t kAddinsKey[] = L"Software\\Microsoft\\Office\\Outlook\\Addins";
// IUnknown's interface key: the type library describes IUnknown too, and its registration must
// never take that key over or remove it.
const wchar_t kIUnknownKey[] = L"Interface\\{00000000-0000-0000-C000-000000000046}";

std::wstring DllPath() { return ExeDir() + PELORIN_DLL; }

DWORD RunRegsvr32(const std::wstring& args, const std::wstring& dll = DllPath()) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring exe = std::wstring(system) + L"\\regsvr32.exe";
  ChildResult r = RunChild(exe, L"\"" + exe + L"\" " + args + L" \"" + dll + L"\"", 60000);
  EXPECT_TRUE(r.finished);
  return r.exitCode;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value), type = 0;
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, value, &size) == ERROR_SUCCESS && type == REG_DWORD;
}

bool HasValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

struct Expected {
  HKEY root;
  std::wstring key;
  const wchar_t* name;  // nullptr: the default value
  std::wstring value;
};

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(DllPath()));
    iunknownBefore_ = GetRegString(HKEY_CLASSES_ROOT, kIUnknownKey, L"");
  }
  std::wstring iunknownBefore_;
};

TEST_F(Registration, RegistersEveryKeyOfTheScriptAndRemovesThemAgain) {
  ASSERT_EQ(0u, RunRegsvr32(L"/s"));

  const std::wstring clsid = L"{305204C8-8F85-4E76-AB5B-4447703AA878}";
  const Expected expected[] = {
      {HKEY_CLASSES_ROOT, L"Pelorin.Connect.1", nullptr, L"Connect Class"},
      {HKEY_CLASSES_ROOT, L"Pelorin.Connect.1\\CLSID", nullptr, clsid},
      {HKEY_CLASSES_ROOT, L"Pelorin.Connect", nullptr, L"Connect Class"},
      {HKEY_CLASSES_ROOT, L"Pelorin.Connect\\CLSID", nullptr, clsid},
      {HKEY_CLASSES_ROOT, L"Pelorin.Connect\\CurVer", nullptr, L"Pelorin.Connect.1"},
      {HKEY_CLASSES_ROOT, kClsidKey, nullptr, L"Connect Class"},
      {HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\ProgID", nullptr, L"Pelorin.Connect.1"},
      {HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\VersionIndependentProgID", nullptr, L"Pelorin.Connect"},
      {HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32", nullptr, DllPath()},
      {HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\TypeLib", nullptr, L"{B8FD5398-917C-46EB-B940-71EF17DE05BF}"},
      {HKEY_CLASSES_ROOT, std::wstring(kTypeLibKey) + L"\\1.0", nullptr, L"Pelorin 1.0 Type Library"},
      {HKEY_LOCAL_MACHINE, kAddinKey, L"Description", L"Velmar Brivon"},
      {HKEY_LOCAL_MACHINE, kAddinKey, L"FriendlyName", L"Velmar Brivon"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(Narrow(e.value), Narrow(GetRegString(e.root, e.key, e.name ? e.name : L"")))
        << Narrow(e.key) << " " << (e.name ? Narrow(e.name) : "(default)");
  }
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\Programmable"));
  DWORD loadBehavior = 0;
  EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", &loadBehavior));
  EXPECT_EQ(3u, loadBehavior);

  // The type library points at this DLL for this bitness.
  const wchar_t* platform = Is64BitProcess() ? L"win64" : L"win32";
  EXPECT_EQ(Narrow(DllPath()),
            Narrow(GetRegString(HKEY_CLASSES_ROOT, std::wstring(kTypeLibKey) + L"\\1.0\\409\\" + platform, L"")));
  // The callback interface is known to COM, marshalled through the type library.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Interface\\{F8474E21-F3E9-4576-8D59-4611D165D174}"));
  EXPECT_EQ(Narrow(iunknownBefore_), Narrow(GetRegString(HKEY_CLASSES_ROOT, kIUnknownKey, L"")));

  // Registering again over an existing registration succeeds and changes nothing.
  ASSERT_EQ(0u, RunRegsvr32(L"/s"));
  EXPECT_EQ(Narrow(DllPath()), Narrow(GetRegString(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32", L"")));

  ASSERT_EQ(0u, RunRegsvr32(L"/s /u"));
  for (const wchar_t* gone : {L"Pelorin.Connect.1", L"Pelorin.Connect", kClsidKey}) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, gone)) << Narrow(gone);
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(kTypeLibKey) + L"\\1.0\\409\\" + platform));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Interface\\{F8474E21-F3E9-4576-8D59-4611D165D174}"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddinKey));
  // Parents stay.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddinsKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kIUnknownKey));
  EXPECT_EQ(Narrow(iunknownBefore_), Narrow(GetRegString(HKEY_CLASSES_ROOT, kIUnknownKey, L"")));
}

TEST_F(Registration, UnregistrationKeepsWhatOthersAddedBelowTheParents) {
  ASSERT_EQ(0u, RunRegsvr32(L"/s"));
  // Another add-in registered beside this one.
  const std::wstring other = std::wstring(kAddinsKey) + L"\\Other.Connect";
  ASSERT_TRUE(SetRegDword(HKEY_LOCAL_MACHINE, other, L"LoadBehavior", 3));
  ASSERT_EQ(0u, RunRegsvr32(L"/s /u"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddinKey));
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, other, L"LoadBehavior"));
  DeleteRegTree(HKEY_LOCAL_MACHINE, other);
  // Unregistering what is not registered is no failure.
  EXPECT_EQ(0u, RunRegsvr32(L"/s /u"));
}

TEST_F(Registration, DllInAChineseFolderRegistersItsOwnPath) {
  // A per-user install lies under the user's profile, which often has a Chinese name.
  TempDir dir(kChineseName);
  const std::wstring dll = dir / PELORIN_DLL;
  ASSERT_TRUE(CopyFileW(DllPath().c_str(), dll.c_str(), FALSE)) << "error " << GetLastError();
  ASSERT_EQ(0u, RunRegsvr32(L"/s", dll));
  const wchar_t* platform = Is64BitProcess() ? L"win64" : L"win32";
  EXPECT_EQ(dll, GetRegString(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32", L""));
  EXPECT_EQ(dll, GetRegString(HKEY_CLASSES_ROOT, std::wstring(kTypeLibKey) + L"\\1.0\\409\\" + platform, L""));
  // The registered class loads from there.
  CLSID clsid;
  ASSERT_EQ(S_OK, CLSIDFromProgID(L"Pelorin.Connect", &clsid));
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  IUnknown* object = nullptr;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)));
  if (object) object->Release();
  CoUninitialize();
  ASSERT_EQ(0u, RunRegsvr32(L"/s /u", dll));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
}

TEST_F(Registration, InProcessRegistrationRestoresTheThreadLocale) {
  HMODULE dll = LoadLibraryW(DllPath().c_str());
  ASSERT_NE(nullptr, dll);
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto reg = reinterpret_cast<Entry>(GetProcAddress(dll, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Entry>(GetProcAddress(dll, "DllUnregisterServer"));
  ASSERT_NE(nullptr, reg);
  ASSERT_NE(nullptr, unreg);
  const LCID before = GetThreadLocale();
  const LCID japanese = MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT);
  ASSERT_TRUE(SetThreadLocale(japanese));
  EXPECT_EQ(S_OK, reg());
  EXPECT_EQ(japanese, GetThreadLocale());
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddinKey));
  EXPECT_EQ(S_OK, unreg());
  EXPECT_EQ(japanese, GetThreadLocale());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddinKey));
  SetThreadLocale(before);
  FreeLibrary(dll);
}

}  // namespace
