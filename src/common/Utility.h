// Small shared utilities: text conversions between UTF-16 and the code pages the system
// meets (UTF-8, GBK 936, the ANSI code page), meeting-time parsing and comparison, the
// add-in's command-bar pictures, and a few helpers of the launchers' family (browser paths,
// the e-mail address check, an ordinal text comparison, the Office ribbon text).
// No function here keeps state; none lets an exception reach its caller.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstdint>
#include <string>

// ---- Conversions. Outputs are always terminated; nothing is written past the size given;
// a failure leaves the output empty (first unit zero) when the output has room for it.

// Narrow text in codePage -> wide. FALSE for a null text, an empty text, or a buffer
// (length in characters) that cannot hold the converted text and its terminator.
BOOL MultiByteToWide(const char* text, wchar_t* buffer, int bufferLength, UINT codePage);
// Wide -> narrow in codePage; the same rules, bufferSize in bytes.
BOOL WideToMultiByte(const wchar_t* text, char* buffer, int bufferSize, UINT codePage);
// UTF-8 -> wide. *bufferSize is in bytes: 0 asks for the size needed
// ((characters with terminator) * 2 + 2), answered in *bufferSize with TRUE; a smaller size
// gives FALSE; otherwise converts and terminates.
BOOL Utf8ToWide(const char* text, wchar_t* buffer, int* bufferSize);
// UTF-8 -> GBK (code page 936) through UTF-16.
BOOL Utf8ToGbk(const char* text, char* buffer, int bufferSize);
// Wide -> UTF-8 followed by three zero bytes. -1 for null arguments or a buffer smaller than
// the UTF-8 length plus 3; otherwise the UTF-8 length (without the zeros).
int WideToUtf8(const wchar_t* text, char* buffer, int bufferSize);
// Heap copy (new[]) of a non-empty text, freed by the caller with delete[]; null otherwise.
wchar_t* DuplicateWideText(const wchar_t* text);
// A reversible encoding of the program's own: each GBK byte becomes two characters of a
// 41-character alphabet (byte % 41, then byte / 41). The buffer must hold 4 * length + 1
// characters (encoding) or length + 1 (decoding); the GBK form may need at most 511 bytes
// (encoding) or 1023 (decoding).
BOOL EncodeText41(BSTR text, wchar_t* buffer, int bufferLength);
BOOL DecodeText41(BSTR text, wchar_t* buffer, int bufferLength);

// ---- Time.

// "YYYY-MM-DD hh:mm:ss" (blanks anywhere are ignored) into year..second of *time; the day of
// week and the milliseconds stay as the caller set them. Fields that do not parse become 0.
// FALSE only for a null text or time.
BOOL StringToSystemTime(const wchar_t* text, SYSTEMTIME* time);
// TRUE when the local time lies before the current local time. A time that does not
// convert (never read, out of range) also counts as earlier, so the start-in-the-past check
// refuses it instead of sending it on.
BOOL IsEarlierThanNow(const SYSTEMTIME& localTime);
int64_t FileTimeToUnixSeconds(const FILETIME& fileTime);

// ---- Pictures.

// The command-bar picture of an image id (0..10) from "<install>Resources\...", or its mask
// ("_mask" before the last dot). kind 1 = Outlook, other = Office. Null when missing.
IPictureDisp* GetRibbonImagePath(int imageId, BOOL mask, int kind);
// File name of an image id below the install folder ("" for unknown ids).
std::wstring RibbonImageFileName(int imageId, BOOL mask);
// The whole file as an OLE picture (caller releases); null for a missing, unreadable or empty
// file; a file the decoder refuses is logged at level 2.
IPictureDisp* LoadPictureFile(const wchar_t* path);

// ---- Utilities of the launchers' family.

// A string value (REG_SZ or REG_EXPAND_SZ only, unexpanded) of at most maxChars - 1
// characters; always terminated, never read past maxChars. Empty when missing, of another
// type, or longer.
std::wstring ReadRegText(HKEY root, const wchar_t* key, const wchar_t* value, DWORD maxChars, REGSAM view = 0);

// String value of root\key\value (REG_SZ or REG_EXPAND_SZ only, at most 299 characters);
// empty when missing.
std::wstring GetDefaultBrowserPath(HKEY root, const wchar_t* key, const wchar_t* value);
// flag != 0: Internet Explorer's program path from its App Paths "Path" value (its trailing
// separator replaced by "\IEXPLORE.EXE"); 0: the default browser's open command (HKCU
// Software\Classes\http\shell\open\command). Empty when missing.
std::wstring GetInternetExplorerPath(int flag);
// Trims blanks at both ends of *mail in place, then checks it; shows "WrongMail" or
// "IllegalWord" (section Messages) and returns FALSE on a bad address.
BOOL ValidateMailAddress(std::wstring* mail);
// The check alone, without a message: 0 valid, 1 WrongMail, 2 IllegalWord.
int CheckMailAddress(const std::wstring& mail);
// '&', '-', '.', '0'-'9', '@', 'A'-'Z', '_', 'a'-'z'.
BOOL IsMailAddressChar(wchar_t c);
// Ordinal comparison by UTF-16 unit: -1, 0 or 1. A null text sorts before any other.
int CompareWideText(const wchar_t* a, const wchar_t* b);
// The Office add-in's ribbon document for an edition word; a new BSTR the caller frees.
BSTR GetOfficeCustomUI(const wchar_t* edition);
