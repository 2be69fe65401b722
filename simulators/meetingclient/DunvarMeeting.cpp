// Stand-in for the service's desktop meeting client: a test peer for the add-in's channel.
//
//   DunvarMeeting.exe [outlook] [--script FILE] [--log FILE] [--channel NAME] [--quit]
//
// Plays the client's side of the pipe: opens "\\.\pipe\ipc.<channel>" as client, or creates it
// (one instance) when the add-in has not; sends its hello first; answers every request as its
// script says (Script.h); after the pipe drops it opens it again, until it is told to end
// (--quit from a second start, or the script's exitAfter). One instance per channel: a second
// start leaves the first serving the pipe and does not touch it. Every message it receives is
// written, decoded, to its log file (UTF-8, one line each).
//
// Without --script it reads "DunvarMeeting.script" beside the program when present; without a
// log path (option or script) it writes "DunvarMeeting.log" beside the program.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "IPCFraming.h"
#include "IPCMessage.h"
#include "MsgCodec.h"
#include "MsgCodecText.h"
#include "Script.h"

using namespace outlookIPC;

namespace {

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  size_t slash = p.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class LogFile {
 public:
  bool Open(const std::wstring& path) {
    file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
  }
  void Line(const std::string& text) {
    std::string line = text + "\r\n";
    DWORD written = 0;
    if (file_ != INVALID_HANDLE_VALUE) WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  ~LogFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

LogFile g_log;

std::string U8(const std::wstring& s) { return sim::WideToUtf8(s); }
std::string U8Ansi(const std::string& s) { return sim::WideToUtf8(FromThreadAnsi(s)); }
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Describe(const IPC::Message& m) {
  char head[64];
  snprintf(head, sizeof head, "recv type=%u %s", m.type(), MessageTypeName(m.type()));
  std::string out = head;
  if (m.type() > k_OutLookCancleMeeting) {
    if (m.payload_size() != 0) out += " payload=" + std::to_string(m.payload_size());
    return out;
  }
  MeetingRequest q;
  if (!DecodeRequest(m, &q)) return out + " undecodable payload=" + std::to_string(m.payload_size());
  const MeetingFields& f = q.fields;
  if (q.type != k_OutLookAppointMeeting) out += " conf=" + Quoted(U8Ansi(q.conferenceId));
  if (q.type == k_OutLookUpdateMeeting || q.type == k_OutLookSaveMeeting) out += " info=" + Quoted(U8(q.meetingInfo));
  out += " start=" + Quoted(U8Ansi(f.start));
  if (q.type != k_OutLookCancleMeeting) out += " duration=" + Quoted(U8Ansi(f.duration));
  out += " occurrence=" + Quoted(U8Ansi(f.occurrence)) + " recurrenceEnd=" + Quoted(U8Ansi(f.recurrenceEnd)) +
         " timeZone=" + Quoted(U8(f.timeZone));
  if (q.type != k_OutLookCancleMeeting) {
    out += " subject=" + Quoted(U8(f.subject)) + " recipients=" + Quoted(U8(f.recipients));
  }
  out += " noEndDate=" + Quoted(U8Ansi(f.noEndDate)) + " recurring=" + std::to_string(f.recurring);
  return out;
}

struct Options {
  std::wstring script;
  std::wstring log;
  std::string channel = kMeetingChannelName;
  bool quit = false;
};

Options ParseOptions() {
  Options o;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--script" && i + 1 < argc) o.script = argv[++i];
    else if (a == L"--log" && i + 1 < argc) o.log = argv[++i];
    else if (a == L"--channel" && i + 1 < argc) o.channel = sim::WideToUtf8(argv[++i]);
    else if (a == L"--quit") o.quit = true;
    // "outlook" (the add-in's start) and anything else: serve the pipe
  }
  LocalFree(argv);
  return o;
}

// A request that waits for its scripted answer.
struct Pending {
  int number = 0;
  MeetingRequest request;
  sim::Reply reply;
  ULONGLONG due = 0;
};

class Client {
 public:
  Client(const sim::Script& script, const std::string& channel, HANDLE quit)
      : script_(script), pipeName_(L"\\\\.\\pipe\\ipc." + sim::Utf8ToWide(channel)), quit_(quit) {
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    connectEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }

  void Run() {
    while (!Quitting()) {
      bool server = false;
      pipe_ = OpenPipe(&server);
      if (pipe_ == INVALID_HANDLE_VALUE) break;
      g_log.Line(server ? "connected role=server" : "connected role=client");
      Session();
      CancelIo(pipe_);
      if (server) DisconnectNamedPipe(pipe_);
      CloseHandle(pipe_);
      pipe_ = INVALID_HANDLE_VALUE;
      pending_.clear();
      input_.clear();
      g_log.Line("dropped");
    }
    g_log.Line("end");
  }

 private:
  bool Quitting() { return WaitForSingleObject(quit_, 0) == WAIT_OBJECT_0; }
  // A short pause that ends early when the client is told to quit.
  void Pause(DWORD ms) { WaitForSingleObject(quit_, ms); }

  HANDLE OpenPipe(bool* server) {
    while (!Quitting()) {
      HANDLE h = CreateFileW(pipeName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        *server = false;
        return h;
      }
      if (GetLastError() == ERROR_PIPE_BUSY) {  // someone else holds the add-in's one instance
        Pause(50);
        continue;
      }
      h = CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096,
                           5000, nullptr);
      if (h == INVALID_HANDLE_VALUE) {  // the add-in created it meanwhile: open it next round
        Pause(20);
        continue;
      }
      OVERLAPPED ov = {};
      ov.hEvent = connectEvent_;
      ResetEvent(connectEvent_);
      BOOL ok = ConnectNamedPipe(h, &ov);
      DWORD err = ok ? ERROR_SUCCESS : GetLastError();
      if (!ok && err == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connectEvent_, quit_};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIo(h);
          DWORD dummy;
          GetOverlappedResult(h, &ov, &dummy, TRUE);
          CloseHandle(h);
          return INVALID_HANDLE_VALUE;
        }
        DWORD dummy;
        err = GetOverlappedResult(h, &ov, &dummy, FALSE) ? ERROR_SUCCESS : GetLastError();
      }
      if (err == ERROR_SUCCESS || err == ERROR_PIPE_CONNECTED) {
        *server = true;
        return h;
      }
      CloseHandle(h);  // a client that came and went: listen again
    }
    return INVALID_HANDLE_VALUE;
  }

  bool WriteAll(const char* data, size_t size) {
    OVERLAPPED ov = {};
    ov.hEvent = writeEvent_;
    ResetEvent(writeEvent_);
    DWORD written = 0;
    if (!WriteFile(pipe_, data, static_cast<DWORD>(size), nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    return GetOverlappedResult(pipe_, &ov, &written, TRUE) && written == size;
  }

  bool SendMessageBytes(const std::string& bytes, int split) {
    if (split <= 0) return WriteAll(bytes.data(), bytes.size());
    for (size_t pos = 0; pos < bytes.size(); pos += split) {
      size_t n = std::min(bytes.size() - pos, static_cast<size_t>(split));
      if (!WriteAll(bytes.data() + pos, n)) return false;
      // Let the peer take each piece on its own before the next one goes out.
      FlushFileBuffers(pipe_);
    }
    return true;
  }

  bool SendEmpty(uint32_t type) {
    scoped_ref_ptr<IPC::Message> m = NewProtocolMessage(type);
    return m && WriteAll(m->data(), m->size());
  }

  // The template file's text with "{conf}" replaced by the conference id; a file that cannot be
  // read gives a template that says so (the add-in then shows it, and the test sees why).
  std::wstring TemplateFromFile(const std::wstring& name, const std::wstring& conf) {
    const bool absolute = name.size() > 1 && (name[1] == L':' || name[0] == L'\\');
    std::wstring text;
    if (!sim::ReadUtf8File(absolute ? name : script_.folder + name, &text)) {
      g_log.Line("cannot read the template file " + sim::WideToUtf8(name));
      return L"<p>\u25cf template file missing</p>";
    }
    for (size_t at = text.find(L"{conf}"); at != std::wstring::npos; at = text.find(L"{conf}", at + conf.size()))
      text.replace(at, 6, conf);
    return text;
  }

  // The times a client books when its script gives none: those the request asked for. The start
  // travels as the add-in's start text (the UTC+8 wall clock read back by mktime and carried as
  // a 32-bit count, wrapped after 2038), the duration in minutes. Result times are the local
  // wall clock. Empty when the request carries no start that converts (the add-in then keeps
  // the item's times).
  static void RequestedTimes(const MeetingRequest& q, std::wstring* start, std::wstring* end) {
    start->clear();
    end->clear();
    const std::string& text = q.fields.start;
    char* stop = nullptr;
    const long long value = text.empty() ? 0 : strtoll(text.c_str(), &stop, 10);
    if (text.empty() || !stop || *stop != 0 || value == 0) return;
    const __time64_t seconds = value < 0 ? value + (1LL << 32) : value;
    struct tm f = {};
    if (_localtime64_s(&f, &seconds) != 0) return;
    SYSTEMTIME utc8 = {};
    utc8.wYear = static_cast<WORD>(f.tm_year + 1900);
    utc8.wMonth = static_cast<WORD>(f.tm_mon + 1);
    utc8.wDay = static_cast<WORD>(f.tm_mday);
    utc8.wHour = static_cast<WORD>(f.tm_hour);
    utc8.wMinute = static_cast<WORD>(f.tm_min);
    utc8.wSecond = static_cast<WORD>(f.tm_sec);
    FILETIME ft;
    if (!SystemTimeToFileTime(&utc8, &ft)) return;
    constexpr long long kMinute = 60LL * 10000000LL;
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    ticks.QuadPart -= 8 * 60 * kMinute;  // UTC+8 -> UTC
    FILETIME utc = {ticks.LowPart, ticks.HighPart}, local;
    if (!FileTimeToLocalFileTime(&utc, &local)) return;
    const long minutes = atol(q.fields.duration.c_str());
    ticks.LowPart = local.dwLowDateTime;
    ticks.HighPart = local.dwHighDateTime;
    ticks.QuadPart += static_cast<unsigned long long>(std::max(0L, minutes)) * kMinute;
    FILETIME localEnd = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME a, b;
    if (!FileTimeToSystemTime(&local, &a) || !FileTimeToSystemTime(&localEnd, &b)) return;
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%04u-%02u-%02u %02u:%02u:%02u", a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond);
    *start = buffer;
    swprintf(buffer, 32, L"%04u-%02u-%02u %02u:%02u:%02u", b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
    *end = buffer;
  }

  std::wstring Field(const sim::Reply& r, const char* key, const std::wstring& fallback) {
    auto it = r.fields.find(key);
    return it == r.fields.end() ? fallback : it->second;
  }

  // Builds the scripted result for a request; false when the pipe failed.
  bool Answer(const Pending& p) {
    const sim::Reply& r = p.reply;
    for (uint32_t type : r.before) {
      if (!SendEmpty(type)) return false;
      g_log.Line("sent type=" + std::to_string(type));
    }
    if (r.pauseMs > 0) Pause(static_cast<DWORD>(r.pauseMs));
    if (r.drop == "before") return false;
    if (r.answer) {
      MeetingResult res;
      res.code = r.code;
      std::wstring conf = p.request.conferenceId.empty() ? L"100200300" : FromThreadAnsi(p.request.conferenceId);
      res.conferenceId = ToThreadAnsi(Field(r, "conf", conf));
      res.meetingInfo = Field(r, "info", L"Meeting ID " + conf);
      res.subject = Field(r, "subject", p.request.fields.subject);
      res.invitationTemplate = r.templateSize >= 0 ? std::wstring(static_cast<size_t>(r.templateSize), L'\u4f1a')
                                                   : Field(r, "template", L"<p>\u25cf Tolvane meeting " + conf + L"</p>");
      if (!r.templateFile.empty()) res.invitationTemplate = TemplateFromFile(r.templateFile, Field(r, "conf", conf));
      res.location = ToThreadAnsi(Field(r, "location", L"https://meet.example/" + conf));
      res.language = _wtoi(Field(r, "language", L"1").c_str());
      std::wstring start, end;
      RequestedTimes(p.request, &start, &end);
      res.start = ToThreadAnsi(Field(r, "start", start));
      res.end = ToThreadAnsi(Field(r, "end", end));
      res.errorText = Field(r, "error", L"scripted failure");
      uint32_t type = r.type >= 0 ? static_cast<uint32_t>(r.type) : ResultTypeOf(ResultKindForRequest(p.request.type));
      scoped_ref_ptr<IPC::Message> m = NewProtocolMessage(type);
      if (!m) return false;
      if (ResultKindOf(type) != ResultKind::kNone) EncodeResult(m.get(), ResultKindOf(type), res);
      else m->WriteInt(res.code);
      std::string bytes(m->data(), m->size());
      if (r.truncate >= 0 && static_cast<uint32_t>(r.truncate) < m->payload_size()) {
        uint32_t size = static_cast<uint32_t>(r.truncate);
        bytes.resize(IPC::Message::kHeaderSize + size);
        memcpy(bytes.data() + 12, &size, 4);
      }
      for (int i = 0; i < std::max(1, r.repeat); ++i) {
        // The moment of the write on the machine's performance counter (shared by every
        // process): a benchmark compares it with when the add-in's flow returned.
        LARGE_INTEGER writeAt;
        QueryPerformanceCounter(&writeAt);
        if (!SendMessageBytes(bytes, r.split)) return false;
        g_log.Line("sent type=" + std::to_string(type) + " code=" + std::to_string(res.code) +
                   " bytes=" + std::to_string(bytes.size()) + " qpc=" + std::to_string(writeAt.QuadPart));
      }
    }
    ++answered_;
    if (script_.exitAfter > 0 && answered_ >= script_.exitAfter) SetEvent(quit_);
    return r.drop != "after";
  }

  // False when the session must end.
  bool Handle(const IPC::Message& m) {
    if (IPC::IsHelloMessage(m)) {
      int32_t pid = 0;
      IPC::ParseHelloMessage(m, &pid);
      g_log.Line("hello pid=" + std::to_string(pid));
      return true;
    }
    g_log.Line(Describe(m));
    const uint32_t type = m.type();
    if (type <= k_OutLookCancleMeeting) {
      Pending p;
      p.number = ++requests_;
      DecodeRequest(m, &p.request);
      p.request.type = type;
      p.reply = script_.ReplyFor(p.number, type);
      p.due = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, p.reply.delayMs));
      pending_.push_back(p);
    } else if (type == k_OutLookCancleLoadingDialog) {
      // The add-in's wait is over: the current request gets no answer.
      for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (!it->reply.ignoreCancel) {
          g_log.Line("withdrawn request=" + std::to_string(it->number));
          pending_.erase(std::next(it).base());
          break;
        }
      }
    }
    return true;
  }

  bool AnswerDue() {
    ULONGLONG now = GetTickCount64();
    while (!pending_.empty() && pending_.front().due <= now) {
      Pending p = pending_.front();
      pending_.pop_front();
      if (!Answer(p)) return false;
      if (Quitting()) return false;
    }
    return true;
  }

  void Session() {
    scoped_ref_ptr<IPC::Message> hello(IPC::CreateHelloMessage(GetCurrentProcessId()));
    if (!hello || !WriteAll(hello->data(), hello->size())) return;
    std::vector<char> buffer(65536);
    OVERLAPPED ov = {};
    bool reading = false;
    for (;;) {
      if (!reading) {
        ov = {};
        ov.hEvent = readEvent_;
        ResetEvent(readEvent_);
        if (!ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING) {
          return;
        }
        reading = true;
      }
      DWORD timeout = INFINITE;
      if (!pending_.empty()) {
        ULONGLONG now = GetTickCount64();
        ULONGLONG due = pending_.front().due;
        timeout = due <= now ? 0 : static_cast<DWORD>(due - now);
      }
      HANDLE waits[2] = {readEvent_, quit_};
      DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeout);
      if (w == WAIT_OBJECT_0 + 1) return;
      if (w == WAIT_TIMEOUT) {
        if (!AnswerDue()) return;
        continue;
      }
      DWORD got = 0;
      reading = false;
      if (!GetOverlappedResult(pipe_, &ov, &got, FALSE) || got == 0) return;
      input_.append(buffer.data(), got);
      const char* start = input_.data();
      const char* end = start + input_.size();
      while (const char* next = IPC::FindNextMessage(start, end)) {
        IPC::Message view(start, static_cast<size_t>(next - start));
        if (!Handle(view)) return;
        start = next;
      }
      input_.erase(0, static_cast<size_t>(start - input_.data()));
      if (!AnswerDue()) return;
    }
  }

  const sim::Script& script_;
  std::wstring pipeName_;
  HANDLE quit_;
  HANDLE readEvent_, writeEvent_, connectEvent_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::deque<Pending> pending_;
  std::string input_;
  int requests_ = 0;
  int answered_ = 0;
};

}  // namespace

int wmain() {
  // The C library misreads zone names in TZ (which Wine hands it) as UTC; the Windows zone,
  // which TZ has already set, is the one that counts, as in the add-in.
  if (getenv("TZ")) {
    _putenv("TZ=");
    _tzset();
  }
  Options o = ParseOptions();
  std::wstring channelW = sim::Utf8ToWide(o.channel);
  std::wstring quitName = L"Local\\DunvarMeeting.quit." + channelW;
  if (o.quit) {
    HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE, quitName.c_str());
    if (!quit) return 1;
    SetEvent(quit);
    CloseHandle(quit);
    return 0;
  }
  // One client per channel: a second start leaves the first one serving the pipe.
  HANDLE single = CreateMutexW(nullptr, FALSE, (L"Local\\DunvarMeeting.instance." + channelW).c_str());
  if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(single);
    return 0;
  }
  const std::wstring folder = ExeFolder();
  if (o.script.empty() && FileExists(folder + L"DunvarMeeting.script")) o.script = folder + L"DunvarMeeting.script";
  sim::Script script;
  std::wstring error;
  if (!sim::LoadScript(o.script, &script, &error)) {
    fwprintf(stderr, L"DunvarMeeting: %ls\n", error.c_str());
    return 2;
  }
  std::wstring logPath = !o.log.empty() ? o.log : !script.logPath.empty() ? script.logPath : folder + L"DunvarMeeting.log";
  if (!g_log.Open(logPath)) {
    fwprintf(stderr, L"DunvarMeeting: cannot open the log %ls\n", logPath.c_str());
    return 3;
  }
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, quitName.c_str());
  g_log.Line("start pid=" + std::to_string(GetCurrentProcessId()));
  Client client(script, o.channel, quit);
  client.Run();
  CloseHandle(quit);
  CloseHandle(single);
  return 0;
}
