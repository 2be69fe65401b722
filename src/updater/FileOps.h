// Small file-system helpers of the updater (wide paths throughout).
#pragma once
#include <string>
#include <vector>

bool IsExistingFile(const std::wstring& path);
bool IsExistingFolder(const std::wstring& path);
// The folder part of a path (without its last separator); empty when there is none.
std::wstring ParentFolder(const std::wstring& path);
// Creates the folder and every missing parent. Each folder made now is appended to *created
// (outermost first), so a caller can remove exactly those again.
bool CreateFolders(const std::wstring& folder, std::vector<std::wstring>* created = nullptr);
// Clears a read-only mark, then deletes the file; true when it is gone.
bool RemoveFile(const std::wstring& path);
