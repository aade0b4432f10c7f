// Event sources: handles through which a program writes entries into the machine's event log.
#include <unistd.h>

#include <cctype>
#include <type_traits>

#include "core/object.h"
#include "core/platform_internal.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

namespace {

// The object behind an event source handle. It holds just the source name, which Report copies
// into the records written through the handle.
class EventSourceObject : public winplat::Object {
 public:
  explicit EventSourceObject(std::string name) : source(std::move(name)) {}
  const char* Kind() const override { return "EventSource"; }
  std::string source;
};

// Takes the name from the machine's description and asks the host only when that is empty. The
// result is in upper case whichever way it was found. The cast to unsigned char matters because
// toupper is undefined for negative char values.
std::string ComputerName() {
  std::string name = sim::Machine::Current().Description().Get("machine", "name", "");
  if (name.empty()) {
    // The array starts zeroed and gethostname gets one byte less than its size, so a name cut
    // short still ends in a null.
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    name = host;
  }
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Decides whether a server argument means this machine: empty, a dot, the machine's own name or
// localhost, the names in either case and with or without the leading backslashes.
bool IsLocal(const std::string& server) {
  if (server.empty() || server == "." || server == "\\\\.") return true;
  // Searching backwards from position 0 tests the prefix alone, so \\BOX becomes BOX while BOX
  // stays as it is.
  std::string bare = server.rfind("\\\\", 0) == 0 ? server.substr(2) : server;
  return sim::EqualsNoCase(bare, ComputerName()) || sim::EqualsNoCase(bare, "localhost");
}

// Common part of both RegisterEventSource forms, working in UTF-8. A null server means the local
// machine. The server is judged before the source name, so a remote server with an empty source
// reports the server error.
HANDLE Register(const char* server, const std::string& source) {
  if (server && !IsLocal(server)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (source.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return winplat::InsertHandle(std::make_shared<EventSourceObject>(source));
}

// Checks the handle, then the type, then the string and data arguments, and builds the record only
// after that, so a refused call appends nothing.
BOOL Report(HANDLE handle, WORD type, WORD category, DWORD event_id, WORD count, DWORD data_size,
            const std::vector<std::string>& strings, LPVOID data) {
  auto source = winplat::LookupHandleAs<EventSourceObject>(handle);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The types are single values and not flags to combine: error (1) with warning (2) gives 3,
  // which is refused.
  switch (type) {
    case EVENTLOG_SUCCESS:
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_INFORMATION_TYPE:
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // InsertionStrings stops at the first null entry, so the size comparison is what rejects a null
  // array or a gap. With a count of 3 and a null second entry, one string arrives and the call
  // fails.
  if ((data_size && !data) || strings.size() != count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::EventRecord r;
  r.type = type;
  r.category = category;
  r.event_id = event_id;
  r.source = source->source;
  r.computer = ComputerName();
  r.strings = strings;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (data_size) r.data.assign(bytes, bytes + data_size);
  // A nonzero result from the log is a Win32 error code and goes to the caller as the last error.
  if (uint32_t rc = sim::Machine::Current().Get<sim::EventLog>().Append(r)) {
    SetLastError(rc);
    return FALSE;
  }
  return TRUE;
}

// The caller's insertion strings as the log keeps them (wide ones in UTF-8), up to the first
// null one.
template <class Ch>
std::vector<std::string> InsertionStrings(const Ch* const* strings, WORD count) {
  std::vector<std::string> out;
  for (WORD i = 0; strings && i < count && strings[i]; ++i) {
    if constexpr (std::is_same_v<Ch, char>)
      out.push_back(strings[i]);
    else
      out.push_back(winplat::ToUtf8(strings[i]));
  }
  return out;
}

}  // namespace

HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  WINPLAT_FAULT_POINT("RegisterEventSourceW", nullptr);
  std::string server = winplat::ToUtf8(lpUNCServerName);
  // Whether a server was given is judged on the caller's pointer, since the converted string's
  // c_str() is not null for either case.
  return Register(lpUNCServerName ? server.c_str() : nullptr, winplat::ToUtf8(lpSourceName));
}

HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
  WINPLAT_FAULT_POINT("RegisterEventSourceA", nullptr);
  // A null source becomes an empty one, which Register refuses with ERROR_INVALID_PARAMETER.
  return Register(lpUNCServerName, lpSourceName ? lpSourceName : "");
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
  WINPLAT_FAULT_POINT("DeregisterEventSource", FALSE);
  // The type is tested before removal, so a valid handle of another kind fails here and stays
  // open.
  if (!winplat::LookupHandleAs<EventSourceObject>(hEventLog) || !winplat::RemoveHandle(hEventLog)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid,
                  WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData) {
  WINPLAT_FAULT_POINT("ReportEventW", FALSE);
  (void)lpUserSid;
  return Report(hEventLog, wType, wCategory, dwEventID, wNumStrings, dwDataSize,
                InsertionStrings(lpStrings, wNumStrings), lpRawData);
}

BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PVOID lpUserSid,
                  WORD wNumStrings, DWORD dwDataSize, LPCSTR* lpStrings, LPVOID lpRawData) {
  WINPLAT_FAULT_POINT("ReportEventA", FALSE);
  (void)lpUserSid;
  return Report(hEventLog, wType, wCategory, dwEventID, wNumStrings, dwDataSize,
                InsertionStrings(lpStrings, wNumStrings), lpRawData);
}
