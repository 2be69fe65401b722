// The per-user account settings store: "<profile>\TolvanePlugin\Setting.ini", shared with the
// settings program, and the two account files of earlier releases beside it
// ("OutlookAccount.ini", "OfficeAccount.ini"). Free functions without a cache: every call builds
// the path, opens a CIni, reads or writes one group of keys and drops it, so each call sees
// what another process wrote last. Failures a user should see are shown through
// ZVLangManager::ShowMessage (keys BuildItemFail, OpenItemFail, WriteTextFail of [Messages]).
//
// Every setter reads what it wrote back and reports TRUE only when the file holds it as given:
// a Setting.ini that the profile functions create is in the ANSI code page, which cannot hold
// every name or site (the lost key is logged, and write-reported setters show WriteTextFail).
//
// Secret-bearing values (passwords, scrambled account names, mail addresses, the phone) are
// stored in the scrambled form of ScramblePassword. That form holds one byte per character, so
// every setter that scrambles refuses a text with a character above U+00FF (FALSE, nothing
// written). No account name, password or address is written to the log.
//
// The same unit holds the small product-registry readers by value index and GetTokenByName.
// Output arguments are pointers and may be null: a null password output is not unscrambled.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// ---- Settings ----

// Path of the console user's Setting.ini, set by the updater before its worker thread starts;
// read by GetDeploymentTypeOfLoggedOnUser. Empty at process start.
extern std::wstring ConsoleUserSettingFile;

// The service's site hosts (UserSite of migrated entries, the access-number link).
const wchar_t* AccountSiteHost();    // accounts of OutlookAccount.ini without a site
const wchar_t* UnchangedSiteHost();  // kind 1; the same host as the update server
const wchar_t* UniteSiteHost();      // kind 2
const wchar_t* MeetSiteHost();       // kind 3; the same host as the meet server
// "https://<Unchanged site host>/demo/conference/access_number/6/1907289".
std::wstring DefaultAccessNumberLink();

// The initial key every accessor passes to the scrambler. A setting, so it can follow the
// settings program: REG_DWORD "AccountKey" (0 to 65535) under HKEY_LOCAL_MACHINE
// "SOFTWARE\Tolvane\OutlookAddins", else under "SOFTWARE\Tolvane\OfficeAddins" (the 32-bit
// registry view, where the installer writes the product keys); kDefaultAccountKey otherwise.
inline constexpr WORD kDefaultAccountKey = 0x6C3A;
WORD AccountScrambleKey();

// Where the settings folder lives, replaceable so tests can use a folder of their own (Wine
// ignores USERPROFILE). The default asks the shell.
class SettingsFolders {
 public:
  virtual ~SettingsFolders() = default;
  // The calling thread's user profile folder (CSIDL_PROFILE); empty when the shell gives none.
  virtual std::wstring CurrentUserProfile();
  // The profile folder of the token's user; empty when it cannot be found.
  virtual std::wstring TokenUserProfile(HANDLE token);
};
SettingsFolders& CurrentSettingsFolders();
// nullptr restores the shell one. Returns the previous one.
SettingsFolders* SetSettingsFolders(SettingsFolders* folders);

// "<profile>\TolvanePlugin\" of the calling user (empty when there is no profile folder).
std::wstring GetSettingsFolder();

// ---- Scrambler ----
// Each character's low byte, combined with a running 16-bit key, becomes two capital letters.
std::wstring ScramblePassword(const std::wstring& text, WORD initialKey);
std::wstring UnscramblePassword(const std::wstring& scrambled, WORD initialKey);
// TRUE when every character survives scrambling (none above U+00FF).
BOOL IsScramblable(const wchar_t* text);

// ---- Account and per-site accounts ----
// Site kinds: 1 "UnchangedAccount", 2 "UniteAccount", 3 "MeetAccount".
BOOL GetAccountInfo(int unused, std::wstring* account, std::wstring* password, std::wstring* userSite,
                    std::wstring* countryCode);
BOOL SetAccountInfo(int unused, const wchar_t* account, const wchar_t* password, const wchar_t* userSite,
                    const wchar_t* countryCode = nullptr);
BOOL DeleteAccountKey(const wchar_t* key);
BOOL GetSiteAccount(int unused, int kind, std::wstring* account, std::wstring* password, std::wstring* site);
BOOL SetSiteAccount(int unused, int kind, const wchar_t* account, const wchar_t* password, const wchar_t* site);
BOOL GetOldUserPwdInfo(int unused1, int unused2, std::wstring* account, std::wstring* password, std::wstring* site);
BOOL GetOfficeUnchangedAccount(int unused, std::wstring* account, std::wstring* password);
BOOL GetOfficeUniteAccount(int unused, std::wstring* account, std::wstring* password);
BOOL SetOfficeUnchangedAccount(int unused, const wchar_t* account, const wchar_t* password);
BOOL SetOfficeUniteAccount(int unused, const wchar_t* account, const wchar_t* password);
// Merges OutlookAccount.ini and OfficeAccount.ini into a new Setting.ini (scrambled values are
// copied as stored) and deletes each once Setting.ini exists and every value moved out of it
// reads back; a file whose text the new Setting.ini could not hold stays (its key is logged).
// FALSE when Setting.ini existed before, nothing was written or a file had to stay.
BOOL MigrateAccountFiles();

// ---- Deployment, template flags, login type ----
// "4" for a missing, empty or "0" value and after a failure.
std::wstring GetDeploymentType(const wchar_t* profileFolder = nullptr);
std::wstring GetDeploymentTypeOfLoggedOnUser();
BOOL SetDeploymentType(const wchar_t* type);
BOOL GetTemplateInt(int* value, const wchar_t* key, const wchar_t* profileFolder);
BOOL SetTemplateInt(int value, const wchar_t* key, const wchar_t* profileFolder);
BOOL WriteUserLoginType(const wchar_t* loginType);
std::wstring GetLoginType();

// ---- The other settings ----
std::wstring GetAccessNumberLink();
BOOL SetAccessNumberLink(const wchar_t* link);
BOOL GetAccountType(int* type);
BOOL SetAccountType(int type);
std::wstring GetAttendeePwd();
BOOL SetAttendeePwd(const wchar_t* password);
std::wstring GetEmceePwd();
BOOL SetEmceePwd(const wchar_t* password);
UINT GetHasBox();
BOOL SetHasBox(UINT hasBox);
std::wstring GetCodeType();
BOOL SetCodeType(const wchar_t* codeType);
BOOL GetLang(int unused1, int unused2, std::wstring* lang);
BOOL SetLang(const wchar_t* lang);
std::wstring GetProductType();
BOOL SetProductType(const wchar_t* productType);
std::wstring GetUserID();
BOOL SetUserID(const wchar_t* userId);
BOOL GetIdentity(std::wstring* identity);
BOOL SetIdentity(const wchar_t* identity);
BOOL GetAccountMail(std::wstring* mail);
BOOL SetAccountMail(const wchar_t* mail);
BOOL GetSelfName(std::wstring* name);
BOOL SetSelfName(const wchar_t* name);
BOOL GetPhone(std::wstring* phone);
BOOL SetPhone(const wchar_t* phone);
BOOL GetUserSite(std::wstring* site);
BOOL GetLastCode(std::wstring* code);
BOOL SetLastCode(const wchar_t* code);
BOOL GetTemplateFileName(std::wstring* fileName);
BOOL SetTemplateFileName(const wchar_t* fileName);
BOOL GetTemplateUrlAndCode(std::wstring* url, std::wstring* code);
BOOL SetTemplateUrlAndCode(const wchar_t* url, const wchar_t* code);
// At most kMaxAutoAccounts entries are read, whatever Count says.
inline constexpr int kMaxAutoAccounts = 1000;
BOOL GetAutoAccounts(std::vector<std::wstring>* accounts);
BOOL SetAutoAccounts(const std::vector<std::wstring>& accounts);
BOOL GetCurrentAutoAccount(std::wstring* account);
BOOL SetCurrentAutoAccount(const wchar_t* account);
BOOL IsAutoSetAccount(int* autoSet);
BOOL SetAutoSetAccount(BOOL autoSet);
BOOL GetCustomerMail(std::wstring* mail);
BOOL SetCustomerMail(const wchar_t* mail);
BOOL GetTrialAccountType(int* type);
BOOL GetIsApplied(int* value);
BOOL GetIsCustomer(int* value);
BOOL GetIsIntegrated(int* value);
BOOL GetIsMultiAccounts(int* value);
BOOL GetIsNeedApprove(int* value);
BOOL GetIsEnableAutoReg(int* value);
BOOL SetCustomerFlags(int isCustomer, int isIntegrated, int isMultiAccounts, int trialAccountType, int isApplied,
                      int isNeedApprove, int isEnableAutoReg);

// ---- Product-registry readers by value index ----
// 0 "InstallPath", 1 "Langid", 2 "Version", 3 "Site", 4 "UnchSite", 5 "UnitSite", 6 "Account",
// 7 "UnchAccount", 8 "UnitAccount", 9 "Password", 10..13 "Password1".."Password4"; else "".
const wchar_t* GetRegValueName(int index);
// REG_SZ or REG_EXPAND_SZ (unexpanded) of at most 259 characters; empty otherwise.
std::wstring GetRegValueCU(int index, const wchar_t* subKey);
std::wstring GetRegValueLM(int index, const wchar_t* subKey);
DWORD GetRegDwordLM(int index, const wchar_t* subKey);
void SetRegValue(int index, const wchar_t* value, const wchar_t* subKey);

// The token (TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE) of the first process of that
// file name (any case) that runs in the console session; the caller closes it. FALSE, *token
// untouched, when there is none.
BOOL GetTokenByName(HANDLE* token, const wchar_t* programName);
