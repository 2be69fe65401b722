// The stand-in meeting client's script: how it answers each request.
//
// A small INI-style text file (UTF-8, optional BOM; ';' or '#' start a comment line):
//
//   [client]
//   log=C:\path\received.log   ; where every received message is written (default: beside the exe)
//   exitAfter=3                ; end after answering this many requests (default: never)
//
//   [reply]                    ; the answer to every request without a section of its own
//   [reply.type3]              ; the answer to every request of type 3 (0 to 3) without a numbered one
//   [reply.2]                  ; the answer to the 2nd request received (counted over connections)
//   code=0                     ; result code
//   type=9                     ; result type to send (default: the one that answers the request)
//   conf= info= subject= template= location= language= start= end= error=
//                              ; result fields (narrow ones go out in the thread's ANSI code page)
//   templateSize=100000        ; a generated template of this many UTF-16 units instead
//   templateFile=C:\t.html      ; the template read from this UTF-8 file instead (relative to the
//                              ; script's folder); "{conf}" in it becomes the conference id
//   before=11,10,12            ; empty messages of these types sent before the result
//   delay=500                  ; milliseconds before the result goes out (and the "before" messages)
//   pause=300                  ; milliseconds between the "before" messages and the rest
//   answer=0                   ; send no result at all
//   repeat=2                   ; send the result this many times
//   drop=before                ; drop the pipe instead of answering ("after": after answering)
//   split=7                    ; write the result in pieces of this many bytes
//   truncate=6                 ; cut the result's payload to this many bytes (the header agrees)
//   ignoreCancel=1             ; a type 4 does not withdraw this answer (a late result)
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct Reply {
  bool answer = true;
  int32_t code = 0;
  int64_t type = -1;  // -1: by request
  std::map<std::string, std::wstring> fields;
  int templateSize = -1;
  std::wstring templateFile;
  std::vector<uint32_t> before;
  int delayMs = 0;
  int pauseMs = 0;
  int repeat = 1;
  std::string drop;  // "", "before", "after"
  int split = 0;
  int truncate = -1;
  bool ignoreCancel = false;
};

struct Script {
  std::wstring logPath;
  int exitAfter = 0;
  std::wstring folder;  // the script's folder, with a trailing backslash
  Reply defaultReply;
  std::map<int, Reply> byType;
  std::map<int, Reply> numbered;

  // The numbered section of the request, else its type's, else the default.
  const Reply& ReplyFor(int requestNumber, uint32_t requestType) const {
    auto it = numbered.find(requestNumber);
    if (it != numbered.end()) return it->second;
    auto type = byType.find(static_cast<int>(requestType));
    return type == byType.end() ? defaultReply : type->second;
  }
};

// False when the file cannot be read; an empty path gives the default script.
bool LoadScript(const std::wstring& path, Script* script, std::wstring* error);

// A UTF-8 file's text (a BOM is dropped); false when it cannot be read.
bool ReadUtf8File(const std::wstring& path, std::wstring* text);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace sim
