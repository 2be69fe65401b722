// The version manifest "Config.xml": root "release" with the attribute "version", and child
// elements "file" whose "path" attributes name the package's files. Read with pugixml's
// wide-path load, so install folders with any characters work.
#pragma once
#include <string>
#include <vector>

struct VersionManifest {
  std::wstring rootName;
  std::wstring version;
  // The "path" of each "file" child in document order, up to the first empty or missing one.
  std::vector<std::wstring> paths;
};

// False when the file does not load as XML (missing, unreadable, not well-formed).
bool LoadVersionManifest(const std::wstring& path, VersionManifest* manifest);
