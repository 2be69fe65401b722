// The updater's rules for names and numbers, without any state or I/O: query letters and
// edition parameters, version texts and their comparison, the add-in DLL's name, ".old" names,
// the install folder from the updater's own path, and the account classification.
#pragma once
#include <windows.h>

#include <string>

// "1".."5" give "a".."e" (exact comparison); anything else the default letter.
std::wstring DeploymentLetter(const std::wstring& deploymentType, const wchar_t* defaultLetter);

// The version request's edition parameters: "&a=8&s=1&sk=1" for EditionType 0 to 3,
// "&a=10&s=1&sk=1" for 4 to 7, null for any other value (no request).
const wchar_t* EditionParameters(int editionType);

// EditionType from the "VKXversion" word (exact, case-sensitive), for an install folder that
// contains "ffice\" (the Office product) or not; an unknown word keeps `current`.
int EditionTypeFromWord(const std::wstring& installFolder, const std::wstring& word, int current);

// The part after the last "_" (all of it when there is none).
std::wstring VersionPart(const std::wstring& version);

// The comparison of the installed (local) and the server's (remote) version texts.
struct VersionComparison {
  bool same = false;       // equal without regard to case
  bool numbers = false;    // both parts gave 32-bit numbers
  int local = 0;
  int remote = 0;
  bool update = false;     // the remote one is newer
};
// Parts after the last "_", dots removed, the shorter padded with "0" at its end, each read as
// a 32-bit decimal number in the thread's ANSI code page (leading blanks and a sign accepted,
// stopping at the first other character). No digits or out of range: no update.
VersionComparison CompareVersionTexts(const std::wstring& local, const std::wstring& remote);
// The number reading of CompareVersionTexts; false without digits or outside 32 bits.
bool VersionNumber(const std::wstring& digits, int* value);

// True for scripts and installers, which a package may not bring: ".msi", ".js", ".jse",
// ".vbs", ".vbe", ".ps1", ".wsf", ".hta", ".bat", ".cmd", in any case.
bool IsScriptOrInstallerName(const std::wstring& name);

// True for an install folder of the Office product (it contains "ffice\").
bool IsOfficeInstallFolder(const std::wstring& installFolder);
// The Outlook add-in DLL's name stem for a per-user or machine-wide add-in, the edition and
// the Office bitness.
std::wstring OutlookDllStem(bool userAddin, int editionType, bool office32);
// The Office add-in's stem: `stem` followed by its suffix.
std::wstring GetOfficeDllSuffix(const std::wstring& stem, bool userAddin, int editionType, bool office32);
// installFolder + "bin\" + stem + version part + ".dll".
std::wstring NewAddinDllPath(const std::wstring& installFolder, const std::wstring& remoteVersion, bool userAddin,
                             int editionType, bool office32);

// installFolder + relative + "." + YYYYMMDDhhmmss + ".old", for a target that cannot be
// overwritten (relative without a leading separator, "\" as separator).
std::wstring OldFileName(const std::wstring& installFolder, const std::wstring& relative, const SYSTEMTIME& time);

// The install folder is the updater's own folder's parent when that folder is "Update\"
// (either case of its first letter): the path up to and with the separator before it. Empty
// when the updater does not live in an "Update" folder.
std::wstring InstallFolderFromModulePath(const std::wstring& modulePath);

// The first label of a host followed by "." ("meeting.tolvane.com" gives "meeting.").
std::wstring SiteMarker(const std::wstring& host);
// An e-mail-like account: [0-9a-zA-Z_.-&@]+ "@" [0-9a-zA-Z_.-&@]+ and a letter or digit last.
bool IsMailAccountName(const std::wstring& account);
// An 11-digit mobile number "1", one of "3|458", nine digits.
bool IsMobileAccountName(const std::wstring& account);
// LoginType: "2" when the site (any case) holds neither marker, else "1" for a mobile number
// that is not a mail address, "0" otherwise.
std::wstring AccountLoginType(const std::wstring& account, const std::wstring& site, const std::wstring& accountSiteHost,
                              const std::wstring& updateHost);
