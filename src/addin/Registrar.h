// Applies a COM registry script (the resource "REGISTRY" 101) for registration and
// unregistration. The script language is the usual one of COM servers, as far as this
// module uses it:
//   root '{' key* '}'   with root HKCR, HKCU, HKLM, HKU (or the HKEY_... names)
//   key := [NoRemove | ForceRemove | Delete] name [= s 'text' | = d number] ['{' (key | val)* '}']
//   val := val name = (s 'text' | d number)
// Names and texts are bare words or 'quoted' ('' stands for one quote). %NAME% is replaced by
// a replacement value (a value's quotes are doubled, so a path can never end its string early);
// %% stands for one percent sign.
// Registration creates every key and value; ForceRemove deletes a key's old tree first;
// Delete removes the key. Unregistration deletes ForceRemove keys with everything below them,
// deletes ordinary keys that have no subkeys left after their own children are processed, and
// keeps NoRemove keys while processing their children.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>

namespace addin {

// Maps a root name of the script to an open key; null for an unknown root.
using RegistryRootResolver = std::function<HKEY(const std::wstring& rootName)>;
HKEY PredefinedRegistryRoot(const std::wstring& rootName);

// Runs the script. Returns S_OK, the registry error as an HRESULT, or DISP_E_EXCEPTION with
// *error describing a script that does not parse (nothing is written then).
HRESULT RunRegistryScript(const std::wstring& script, const std::map<std::wstring, std::wstring>& replacements,
                          bool doRegister, const RegistryRootResolver& roots = PredefinedRegistryRoot,
                          std::wstring* error = nullptr);

}  // namespace addin
