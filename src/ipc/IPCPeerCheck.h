// Peer identity helpers for the channel's peer check.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace IPC {

// Whether the system offers the pipe's process-id queries (and PIPE_REJECT_REMOTE_CLIENTS):
// Windows Vista and later. Without them the channel skips the peer check.
bool PeerCheckSupported();

// The process id at the other end of a connected pipe (server: the client's, client: the
// server's); 0 when it cannot be read.
uint32_t GetPipePeerProcessId(HANDLE pipe, bool is_server);

// The full path of a process's program file; empty when it cannot be read.
std::wstring GetProcessImagePath(uint32_t pid);

// Whether the two paths name the same file (same volume serial number and file index), not
// merely equal texts. False when either file cannot be opened.
bool IsSameFile(const std::wstring& a, const std::wstring& b);

// Whether process pid runs the program file at image_path (compared by file identity).
bool IsProcessRunningImage(uint32_t pid, const std::wstring& image_path);

}  // namespace IPC
