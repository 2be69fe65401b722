#include "UpdateNames.h"

#include <climits>

#include "StrUtil.h"

namespace {

bool IsAsciiAlnum(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsMailChar(wchar_t c) {
  return IsAsciiAlnum(c) || c == L'_' || c == L'.' || c == L'-' || c == L'&' || c == L'@';
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace

std::wstring DeploymentLetter(const std::wstring& deploymentType, const wchar_t* defaultLetter) {
  static const wchar_t* const kLetters[] = {L"a", L"b", L"c", L"d", L"e"};
  if (deploymentType.size() == 1 && deploymentType[0] >= L'1' && deploymentType[0] <= L'5') {
    return kLetters[deploymentType[0] - L'1'];
  }
  return defaultLetter ? defaultLetter : L"";
}

const wchar_t* EditionParameters(int editionType) {
  if (editionType >= 0 && editionType <= 3) return L"&a=8&s=1&sk=1";
  if (editionType >= 4 && editionType <= 7) return L"&a=10&s=1&sk=1";
  return nullptr;
}

bool IsOfficeInstallFolder(const std::wstring& installFolder) {
  return installFolder.find(L"ffice\\") != std::wstring::npos;
}

int EditionTypeFromWord(const std::wstring& installFolder, const std::wstring& word, int current) {
  if (IsOfficeInstallFolder(installFolder)) {
    if (word == L"fastness") return 0;
    if (word == L"unit") return 1;
    if (word == L"meet") return 2;
    return current;
  }
  if (word == L"fastness") return 4;
  if (word == L"unit") return 5;
  if (word == L"meet") return 7;
  if (word == L"appoint") return 6;
  return current;
}

std::wstring VersionPart(const std::wstring& version) {
  const size_t underscore = version.rfind(L'_');
  return underscore == std::wstring::npos ? version : version.substr(underscore + 1);
}

bool VersionNumber(const std::wstring& digits, int* value) {
  // Read as the C runtime would read the text converted to the ANSI code page.
  const std::string text = FromWide(digits, CP_THREAD_ACP);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long number = 0;
  size_t start = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    if (number > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (i == start) return false;
  if (negative) number = -number;
  if (number > INT_MAX || number < INT_MIN) return false;
  *value = static_cast<int>(number);
  return true;
}

VersionComparison CompareVersionTexts(const std::wstring& local, const std::wstring& remote) {
  VersionComparison result;
  if (CompareStringOrdinal(local.c_str(), static_cast<int>(local.size()), remote.c_str(),
                           static_cast<int>(remote.size()), TRUE) == CSTR_EQUAL) {
    result.same = true;
    return result;
  }
  auto digits = [](const std::wstring& version) {
    std::wstring part = VersionPart(version);
    std::wstring out;
    for (wchar_t c : part) {
      if (c != L'.') out += c;
    }
    return out;
  };
  std::wstring l = digits(local);
  std::wstring r = digits(remote);
  if (l.size() < r.size()) l.append(r.size() - l.size(), L'0');
  if (r.size() < l.size()) r.append(l.size() - r.size(), L'0');
  if (!VersionNumber(l, &result.local) || !VersionNumber(r, &result.remote)) return result;
  result.numbers = true;
  result.update = result.local < result.remote;
  return result;
}

std::wstring OutlookDllStem(bool userAddin, int editionType, bool office32) {
  const wchar_t* base = office32 ? L"Pelorin" : L"Pelorin64";
  if (editionType == 7) return std::wstring(base) + L"_Outlook_Meet_";
  if (editionType == 6) return std::wstring(base) + (userAddin ? L"_User_Outlook_Appoint_" : L"_Outlook_Appoint_");
  return std::wstring(base) + (userAddin ? L"_User_" : L"_");
}

std::wstring GetOfficeDllSuffix(const std::wstring& stem, bool userAddin, int editionType, bool office32) {
  std::wstring suffix = office32 ? L"_" : L"64_";
  if (userAddin) suffix += L"User_";
  suffix += L"Office_";
  if (editionType == 0) {
    suffix += L"Fastness_";
  } else if (editionType == 2) {
    suffix += L"Meet_";
  } else {
    suffix += L"Unit_";
  }
  std::wstring name = stem + suffix;
  if (name.size() > MAX_PATH - 1) name.resize(MAX_PATH - 1);
  return name;
}

std::wstring NewAddinDllPath(const std::wstring& installFolder, const std::wstring& remoteVersion, bool userAddin,
                             int editionType, bool office32) {
  const std::wstring stem = IsOfficeInstallFolder(installFolder)
                                ? GetOfficeDllSuffix(L"Dovrel", userAddin, editionType, office32)
                                : OutlookDllStem(userAddin, editionType, office32);
  return installFolder + L"bin\\" + stem + VersionPart(remoteVersion) + L".dll";
}

std::wstring OldFileName(const std::wstring& installFolder, const std::wstring& relative, const SYSTEMTIME& time) {
  return StrFormat(L"%s%s.%04d%02d%02d%02d%02d%02d%s", installFolder.c_str(), relative.c_str(), time.wYear,
                   time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, L".old");
}

std::wstring InstallFolderFromModulePath(const std::wstring& modulePath) {
  const size_t file = modulePath.find_last_of(L"\\/");
  if (file == std::wstring::npos) return {};
  const std::wstring folder = modulePath.substr(0, file);  // without its separator
  const size_t parent = folder.find_last_of(L"\\/");
  if (parent == std::wstring::npos) return {};
  const std::wstring name = folder.substr(parent + 1);
  if (name != L"Update" && name != L"update") return {};
  return folder.substr(0, parent + 1);
}

std::wstring SiteMarker(const std::wstring& host) {
  const size_t dot = host.find(L'.');
  return Lower(host.substr(0, dot)) + L".";
}

bool IsMailAccountName(const std::wstring& account) {
  // [class]+ "@" [class]+ [alnum]: the class holds "@", so any "@" with at least one character
  // before it and two after it will do.
  if (account.size() < 4) return false;
  for (wchar_t c : account) {
    if (!IsMailChar(c)) return false;
  }
  if (!IsAsciiAlnum(account.back())) return false;
  for (size_t i = 1; i + 2 < account.size(); ++i) {
    if (account[i] == L'@') return true;
  }
  return false;
}

bool IsMobileAccountName(const std::wstring& account) {
  if (account.size() != 11 || account[0] != L'1') return false;
  if (!wcschr(L"3|458", account[1])) return false;
  for (size_t i = 2; i < account.size(); ++i) {
    if (account[i] < L'0' || account[i] > L'9') return false;
  }
  return true;
}

std::wstring AccountLoginType(const std::wstring& account, const std::wstring& site, const std::wstring& accountSiteHost,
                              const std::wstring& updateHost) {
  const std::wstring lowered = Lower(site);
  if (lowered.find(SiteMarker(accountSiteHost)) == std::wstring::npos &&
      lowered.find(SiteMarker(updateHost)) == std::wstring::npos) {
    return L"2";
  }
  if (IsMailAccountName(account)) return L"0";
  return IsMobileAccountName(account) ? L"1" : L"0";
}

bool IsScriptOrInstallerName(const std::wstring& name) {
  static const wchar_t* const kKinds[] = {L".msi", L".js", L".jse", L".vbs", L".vbe",
                                          L".ps1", L".wsf", L".hta", L".bat", L".cmd"};
  for (const wchar_t* kind : kKinds) {
    const size_t n = wcslen(kind);
    if (name.size() >= n && CompareStringOrdinal(name.c_str() + name.size() - n, static_cast<int>(n), kind,
                                                 static_cast<int>(n), TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}
