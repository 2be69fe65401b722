// The registry script runner against private roots: what registration writes, what
// unregistration removes and keeps, replacements, and scripts that must not write anything.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Registrar.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

class Registrar : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = L"Software\\BrivonTests\\registrar_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\A").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &a_, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\B").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &b_, nullptr));
  }
  void TearDown() override {
    RegCloseKey(a_);
    RegCloseKey(b_);
    DeleteRegTree(HKEY_CURRENT_USER, base_);
  }
  HRESULT Run(const std::wstring& script, bool reg, std::wstring* error = nullptr,
              const std::map<std::wstring, std::wstring>& repl = {}) {
    return addin::RunRegistryScript(
        script, repl, reg,
        [this](const std::wstring& root) -> HKEY {
          if (root == L"HKCR") return a_;
          if (root == L"HKLM") return b_;
          return nullptr;
        },
        error);
  }
  std::wstring A(const std::wstring& key) const { return base_ + L"\\A\\" + key; }
  std::wstring B(const std::wstring& key) const { return base_ + L"\\B\\" + key; }
  bool Exists(const std::wstring& key) const {
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
  DWORD Dword(const std::wstring& key, const wchar_t* name) const {
    DWORD v = 0, size = sizeof(v);
    RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
  }

  std::wstring base_;
  HKEY a_ = nullptr;
  HKEY b_ = nullptr;
};

const wchar_t kScript[] = LR"(
HKCR
{
	Prog.Id.1 = s 'Connect Class'
	{
		CLSID = s '{1234}'
	}
	NoRemove CLSID
	{
		ForceRemove {1234} = s 'Connect Class'
		{
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
HKLM
{
	NoRemove 'Software'
	{
		'My Add-in'
		{
			val 'Friendly Name' = s 'It''s mine'
			val LoadBehavior = d 3
			val Mask = d 0x10
		}
	}
}
)";

TEST_F(Registrar, RegistersAndUnregistersAsTheScriptSays) {
  const std::map<std::wstring, std::wstring> repl = {{L"MODULE", L"C:\\Program Files\\O'Brien\\x.dll"}};
  std::wstring error;
  ASSERT_EQ(S_OK, Run(kScript, true, &error, repl)) << Narrow(error);
  EXPECT_EQ("Connect Class", Narrow(GetRegString(HKEY_CURRENT_USER, A(L"Prog.Id.1"), L"")));
  EXPECT_EQ("{1234}", Narrow(GetRegString(HKEY_CURRENT_USER, A(L"Prog.Id.1\\CLSID"), L"")));
  EXPECT_EQ("Connect Class", Narrow(GetRegString(HKEY_CURRENT_USER, A(L"CLSID\\{1234}"), L"")));
  EXPECT_TRUE(Exists(A(L"CLSID\\{1234}\\Programmable")));
  // A replacement holding a quote lands whole: it cannot end the quoted text early.
  EXPECT_EQ("C:\\Program Files\\O'Brien\\x.dll",
            Narrow(GetRegString(HKEY_CURRENT_USER, A(L"CLSID\\{1234}\\InprocServer32"), L"")));
  EXPECT_EQ("Apartment", Narrow(GetRegString(HKEY_CURRENT_USER, A(L"CLSID\\{1234}\\InprocServer32"), L"ThreadingModel")));
  EXPECT_EQ("It's mine", Narrow(GetRegString(HKEY_CURRENT_USER, B(L"Software\\My Add-in"), L"Friendly Name")));
  EXPECT_EQ(3u, Dword(B(L"Software\\My Add-in"), L"LoadBehavior"));
  EXPECT_EQ(16u, Dword(B(L"Software\\My Add-in"), L"Mask"));

  // ForceRemove clears what an older registration left below the key.
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, A(L"CLSID\\{1234}\\Stale"), L"", L"old"));
  ASSERT_EQ(S_OK, Run(kScript, true, nullptr, repl));
  EXPECT_FALSE(Exists(A(L"CLSID\\{1234}\\Stale")));

  // Others' keys beside and below ours.
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, A(L"CLSID\\{9999}"), L"", L"other"));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, A(L"Prog.Id.1\\Extra"), L"", L"other"));

  ASSERT_EQ(S_OK, Run(kScript, false, nullptr, repl));
  EXPECT_FALSE(Exists(A(L"CLSID\\{1234}")));
  EXPECT_FALSE(Exists(B(L"Software\\My Add-in")));
  EXPECT_TRUE(Exists(A(L"CLSID\\{9999}")));
  EXPECT_TRUE(Exists(B(L"Software")));
  // A key that still holds others' subkeys stays, without our subkeys.
  EXPECT_TRUE(Exists(A(L"Prog.Id.1\\Extra")));
  EXPECT_FALSE(Exists(A(L"Prog.Id.1\\CLSID")));

  // Unregistering twice finds nothing to remove and succeeds.
  EXPECT_EQ(S_OK, Run(kScript, false, nullptr, repl));
}

TEST_F(Registrar, BadScriptsWriteNothing) {
  const struct {
    const char* what;
    const wchar_t* script;
  } cases[] = {
      {"unknown root", L"HKXX { Key = s 'v' }"},
      {"unterminated quote", L"HKCR { Key = s 'v }"},
      {"missing brace", L"HKCR { Key = s 'v'"},
      {"unknown value type", L"HKCR { Key = q 'v' }"},
      {"bad number", L"HKCR { Key { val N = d 12x } }"},
      {"unknown replacement", L"HKCR { Key = s '%NOPE%' }"},
      {"value outside a key", L"HKCR { val N = s 'v' }"},
      {"key path with backslash", L"HKCR { 'A\\B' = s 'v' }"},
      // the second root fails: the first one must not have been written either
      {"late failure", L"HKCR { Written = s 'v' } HKLM { Key = x 'v' }"},
  };
  for (const auto& c : cases) {
    std::wstring error;
    EXPECT_EQ(DISP_E_EXCEPTION, Run(c.script, true, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_FALSE(Exists(A(L"Key"))) << c.what;
    EXPECT_FALSE(Exists(A(L"Written"))) << c.what;
  }
}

TEST_F(Registrar, ARegistryFailureIsReturnedAsItsHresult) {
  // A root that cannot be written to (here: a handle that names no key).
  HRESULT hr = addin::RunRegistryScript(L"HKLM { NoRemove Software { Key { val N = d 3 } } }", {}, true,
                                        [](const std::wstring&) { return reinterpret_cast<HKEY>(0x7FFFFFF0); });
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), hr);
}

TEST_F(Registrar, PercentPercentIsOnePercentSign) {
  ASSERT_EQ(S_OK, Run(L"HKCR { Key = s '100%% sure' }", true));
  EXPECT_EQ("100% sure", Narrow(GetRegString(HKEY_CURRENT_USER, A(L"Key"), L"")));
}

}  // namespace
