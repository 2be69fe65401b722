#include "Manifest.h"

#include <windows.h>

#include <pugixml.hpp>

#include "StrUtil.h"

bool LoadVersionManifest(const std::wstring& path, VersionManifest* manifest) {
  *manifest = VersionManifest{};
  pugi::xml_document document;
  if (!document.load_file(path.c_str())) return false;
  const pugi::xml_node root = document.document_element();
  manifest->rootName = ToWide(root.name(), CP_UTF8);
  manifest->version = ToWide(root.attribute("version").value(), CP_UTF8);
  for (pugi::xml_node file = root.child("file"); file; file = file.next_sibling("file")) {
    const std::wstring filePath = ToWide(file.attribute("path").value(), CP_UTF8);
    if (filePath.empty()) break;
    manifest->paths.push_back(filePath);
  }
  return true;
}
