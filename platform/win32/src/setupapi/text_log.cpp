// The setup text log: setupapi.dev.log and setupapi.app.log in the Windows\INF folder, and the
// SetupAPI.dll exports that programs and co-installers look up by name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <string>

#include "core/platform_internal.h"
#include "crt/format.h"
#include "files/paths.h"
#include "modules/system_modules.h"
#include "setupapi.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "text/system_messages.h"
#include "winplat/strings.h"

namespace {

// Kept for callers only: the write functions use the token they are passed and do not look here. A
// thread that never set one gets LOGTOKEN_UNSPECIFIED, which LogFile sends to the app log.
thread_local SP_LOG_TOKEN t_token = LOGTOKEN_UNSPECIFIED;
// The indent depth belongs to the thread and not to a log, so entries written with different
// tokens share it.
thread_local int t_depth = 0;

const char* CategoryTag(DWORD category) {
  struct Tag {
    DWORD bit;
    const char* tag;
  };
  static const Tag kTags[] = {
      {TXTLOG_VENDOR, "vnd"},   {TXTLOG_DEVINST, "dvi"},      {TXTLOG_INF, "inf"},
      {TXTLOG_FILEQ, "flq"},    {TXTLOG_COPYFILES, "cpy"},    {TXTLOG_SIGVERIF, "sig"},
      {TXTLOG_BACKUP, "bak"},   {TXTLOG_UI, "ui "},           {TXTLOG_UTIL, "utl"},
      {TXTLOG_INFDB, "idb"},    {TXTLOG_POLICY, "pol"},       {TXTLOG_NEWDEV, "ndv"},
      {TXTLOG_UMPNPMGR, "ump"}, {TXTLOG_DRIVER_STORE, "sto"}, {TXTLOG_SETUP, "set"},
      {TXTLOG_CMI, "cmi"},      {TXTLOG_DEVMGR, "dvm"},       {TXTLOG_INSTALLER, "ins"},
  };
  // The order of the table decides when several bits are set: TXTLOG_DEVINST | TXTLOG_INF gives
  // dvi. No match gives three blanks, which keeps the columns aligned.
  for (const Tag& t : kTags)
    if (category & t.bit) return t.tag;
  return "   ";
}

// The host file of the log a token writes to, its folder created; empty when it writes nowhere.
std::string LogFile(SP_LOG_TOKEN token) {
  if (token == LOGTOKEN_NO_LOG) return {};
  // A token other than these two, even an unknown one, goes to the dev log.
  const bool app = token == LOGTOKEN_UNSPECIFIED || token == LOGTOKEN_SETUPAPI_APPLOG;
  std::u16string folder =
      winplat::ToUtf16(sim::WindowsDirectory(sim::Machine::Current())) + u"\\INF";
  winplat::ResolvedPath resolved;
  // The folder is resolved on its own first because mkdir needs its host path. The result of mkdir
  // is ignored: the folder usually exists, and a real failure shows when the file cannot be
  // opened.
  if (winplat::ResolvePath(folder, &resolved) != 0) return {};
  ::mkdir(resolved.host.c_str(), 0755);
  if (winplat::ResolvePath(folder + (app ? u"\\setupapi.app.log" : u"\\setupapi.dev.log"),
                           &resolved) != 0)
    return {};
  return resolved.host;
}

void AppendLines(SP_LOG_TOKEN token, const std::string& lines) {
  std::string file = LogFile(token);
  // An entry that cannot be written is dropped without a sign to the caller. Its depth change
  // stays, since LogEntryLines ran before this function was entered.
  if (file.empty()) return;
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per entry: appends of several processes do not interleave within it.
  ssize_t written = ::write(fd, lines.data(), lines.size());
  (void)written;
  ::close(fd);
}

// Builds one line and moves t_depth as it does so: a decrease counts before the line, an increase
// after it. From depth 0, a line with TXTLOG_DEPTH_INCR has no indent, the next has 5 spaces, and
// one with TXTLOG_DEPTH_DECR has none again, level with the opener. Surplus decreases stop at 0.
std::string LogEntryLines(DWORD category, DWORD flags, const std::string& text) {
  if (flags & TXTLOG_DEPTH_DECR) t_depth = t_depth > 0 ? t_depth - 1 : 0;
  // The low four bits are the level, the higher ones flags. The markers are all five characters
  // wide, so the tags line up.
  const DWORD level = flags & 0xF;
  const char* marker = level == TXTLOG_ERROR     ? "!!!  "
                       : level == TXTLOG_WARNING ? "!    "
                                                 : "     ";
  std::string line = std::string(marker) + CategoryTag(category) + ": " +
                     std::string(5 * static_cast<size_t>(t_depth), ' ') + text + "\r\n";
  if (flags & TXTLOG_DEPTH_INCR) ++t_depth;
  return line;
}

std::string ErrorText(DWORD error) {
  char number[16];
  // Small codes read better in decimal, HRESULT-like ones in hex: 5 gives "Error 5:", 0x80070005
  // gives "Error 0x80070005:". The longest form, 10 characters and a terminator, fits the buffer.
  if (error < 0x10000)
    std::snprintf(number, sizeof(number), "%u", static_cast<unsigned>(error));
  else
    std::snprintf(number, sizeof(number), "0x%08X", static_cast<unsigned>(error));
  std::string text = std::string("Error ") + number + ":";
  if (const char* message = winplat::SystemMessage(error)) text += std::string(" ") + message;
  return text;
}

}  // namespace

SP_LOG_TOKEN SetupGetThreadLogToken(void) {
  return t_token;
}

void SetupSetThreadLogToken(SP_LOG_TOKEN LogToken) {
  t_token = LogToken;
}

void SetupWriteTextLog(SP_LOG_TOKEN LogToken, DWORD Category, DWORD Flags, PCSTR MessageStr, ...) {
  // Returns before LogEntryLines, so a null message also leaves the depth alone, whatever the
  // flags say.
  if (MessageStr == nullptr) return;
  va_list args;
  va_start(args, MessageStr);
  std::string text = winplat::FormatNarrow(MessageStr, args);
  va_end(args);
  AppendLines(LogToken, LogEntryLines(Category, Flags, text));
}

void SetupWriteTextLogError(SP_LOG_TOKEN LogToken, DWORD Category, DWORD LogFlags, DWORD Error,
                            PCSTR MessageStr, ...) {
  if (MessageStr == nullptr) return;
  va_list args;
  va_start(args, MessageStr);
  std::string text = winplat::FormatNarrow(MessageStr, args);
  va_end(args);
  // The error line stays at the message's depth.
  std::string lines =
      LogEntryLines(Category, LogFlags & ~static_cast<DWORD>(TXTLOG_DEPTH_INCR), text);
  // The flags are split so that each depth change happens once: the decrease with the first line,
  // the increase after the second. At depth 1 with both flags set, both lines stand at depth 0 and
  // the depth ends at 1 again.
  lines +=
      LogEntryLines(Category, (LogFlags & 0xF) | (LogFlags & TXTLOG_DEPTH_INCR), ErrorText(Error));
  // Both lines go in one call and so in one write, which keeps another process's entry from
  // landing between them.
  AppendLines(LogToken, lines);
}

namespace {

// The variable exists for its initializer, which registers the table during static initialization.
// A function missing from the list is not found by name under this module, even if it is defined.
const bool kSetupApiExports = winplat::RegisterSystemExports(
    u"SetupAPI.dll",
    {{"SetupGetThreadLogToken", reinterpret_cast<FARPROC>(&SetupGetThreadLogToken)},
     {"SetupSetThreadLogToken", reinterpret_cast<FARPROC>(&SetupSetThreadLogToken)},
     {"SetupWriteTextLog", reinterpret_cast<FARPROC>(&SetupWriteTextLog)},
     {"SetupWriteTextLogError", reinterpret_cast<FARPROC>(&SetupWriteTextLogError)},
     {"SetupGetInfPublishedNameW", reinterpret_cast<FARPROC>(&SetupGetInfPublishedNameW)},
     {"SetupUninstallOEMInfW", reinterpret_cast<FARPROC>(&SetupUninstallOEMInfW)}});

}  // namespace
