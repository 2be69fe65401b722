#include "ScriptItems.h"

#include <cstdio>
#include <cwchar>

#include "OutlookModel.h"

namespace sim {

namespace {

HRESULT Put(SimObject* item, const wchar_t* member, Var value) {
  return CallByName(item, member, DISPATCH_PROPERTYPUT, {std::move(value)}, nullptr);
}

bool ParseLong(const std::wstring& text, long* value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  *value = wcstol(text.c_str(), &end, 10);
  return end && *end == 0;
}

}  // namespace

bool ParseWhen(const std::wstring& text, DATE* date) {
  if (!text.empty() && text[0] == L'+') {
    long minutes = 0;
    if (!ParseLong(text.substr(1), &minutes)) return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wSecond = 0;
    now.wMilliseconds = 0;
    DATE base = 0;
    if (!SystemTimeToVariantTime(&now, &base)) return false;
    *date = base + minutes / 1440.0;
    return true;
  }
  SYSTEMTIME st = {};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const int n = swscanf(text.c_str(), L"%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (n < 5) return false;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(n == 6 ? s : 0);
  FILETIME ft;
  return SystemTimeToFileTime(&st, &ft) && SystemTimeToVariantTime(&st, date);
}

std::wstring DateText(DATE date) {
  SYSTEMTIME st = {};
  if (!VariantTimeToSystemTime(date, &st)) return L"?";
  wchar_t text[32];
  _snwprintf(text, 32, L"%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
  text[31] = 0;
  return text;
}

HRESULT SetItemField(SimObject* item, const std::wstring& field, const std::wstring& value) {
  if (!item) return E_POINTER;
  long number = 0;
  DATE date = 0;
  if (field == L"subject") return Put(item, L"Subject", Var::Str(value));
  if (field == L"location") return Put(item, L"Location", Var::Str(value));
  if (field == L"body") return Put(item, L"Body", Var::Str(value));
  if (field == L"start" || field == L"end") {
    if (!ParseWhen(value, &date)) return E_INVALIDARG;
    return Put(item, field == L"start" ? L"Start" : L"End", Var::Date(date));
  }
  if (!ParseLong(value, &number)) return E_INVALIDARG;
  if (field == L"duration") return Put(item, L"Duration", Var::Long(number));
  if (field == L"alldayevent") return Put(item, L"AllDayEvent", Var::Bool(number != 0));
  if (field == L"meetingstatus") return Put(item, L"MeetingStatus", Var::Long(number));
  return E_INVALIDARG;
}

HRESULT SetUserProperty(SimObject* item, const std::wstring& name, const std::wstring& value) {
  if (!item) return E_POINTER;
  Var props, prop;
  HRESULT hr = CallByName(item, L"UserProperties", DISPATCH_PROPERTYGET, {}, props.get());
  if (FAILED(hr) || !props.AsDisp()) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = CallByName(props.AsDisp(), L"Add", DISPATCH_METHOD, {Var::Str(name), Var::Long(1)}, prop.get());
  if (FAILED(hr) || !prop.AsDisp()) return FAILED(hr) ? hr : E_NOINTERFACE;
  return CallByName(prop.AsDisp(), L"Value", DISPATCH_PROPERTYPUT, {Var::Str(value)}, nullptr);
}

std::vector<std::wstring> DescribeAppointment(SimObject* item) {
  std::vector<std::wstring> lines;
  if (!item) return lines;
  lines.push_back(L"subject: " + item->Value(L"Subject").AsString());
  lines.push_back(L"start: " + DateText(item->Value(L"Start").AsDouble()));
  lines.push_back(L"end: " + DateText(item->Value(L"End").AsDouble()));
  lines.push_back(L"location: " + item->Value(L"Location").AsString());
  lines.push_back(L"body:");
  std::wstring body = item->Value(L"Body").AsString();
  size_t pos = 0;
  while (pos < body.size()) {
    size_t eol = body.find_first_of(L"\r\n", pos);
    std::wstring line = body.substr(pos, eol == std::wstring::npos ? std::wstring::npos : eol - pos);
    if (!line.empty()) lines.push_back(L"  | " + line);
    if (eol == std::wstring::npos) break;
    pos = eol + ((body[eol] == L'\r' && eol + 1 < body.size() && body[eol + 1] == L'\n') ? 2 : 1);
  }
  auto* props = static_cast<SimCollection*>(item->Value(L"UserProperties").AsDisp());
  for (long i = 1; props && i <= props->Count(); ++i) {
    SimObject* p = props->At(i);
    lines.push_back(L"property " + p->Value(L"Name").AsString() + L" = \"" + p->Value(L"Value").AsString() + L"\"");
  }
  return lines;
}

}  // namespace sim
