// Names from the update server (manifest paths, package entry names, the remote version) end
// up in paths the updater writes as LocalSystem. These checks keep every such path inside the
// folder it belongs to.
#pragma once
#include <string>

// A relative path made safe: one leading separator ("/" or "\") is dropped (the manifest's
// form), "/" becomes "\", and the result is refused (false) when it is empty, still starts with
// a separator (UNC, "\\?\", a root), holds ":" (a drive, a stream), a character Windows does not
// allow in names (< > " | ? * and controls), a component ".." or ".", a component ending in "."
// or " " (Windows drops them, so two names would meet), an empty component, a device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM/LPT with a superscript 1, 2 or 3, CONIN$, CONOUT$, with or without an extension), or
// a component equal to `reserved` (compared without regard to case) at its start.
// A name ending in a separator is a folder; *isFolder tells it (the separator is dropped).
bool MakeSafeRelativePath(const std::wstring& name, std::wstring* relative, bool* isFolder = nullptr,
                          const wchar_t* reserved = nullptr);

// True when a part of the path begins with "." (".DS_Store", "__MACOSX\._x", ".git\x").
bool HasDotPart(const std::wstring& relative);

// folder (ending in "\") + relative, as a full path, when that lies inside the folder.
bool JoinUnder(const std::wstring& folder, const std::wstring& relative, std::wstring* full);

// A remote version that may become part of a file name: not empty and without "\", "/", ":"
// or "..".
bool IsSafeVersionText(const std::wstring& version);
