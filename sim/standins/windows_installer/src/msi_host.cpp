// The custom-action host's sessions and action runs.
#include "sim/standins/msi_host.h"

#include <dlfcn.h>

#include <mutex>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"

namespace sim {
namespace msi {
namespace {

// Keeps the open sessions, each a number paired with a copy of its properties, and runs custom
// actions from shared libraries against them. RunCustomAction maps the library's path, loads it,
// looks up the entry, opens a session, hands its number to the entry and then closes both. The
// session table is shared by the whole process, and its lock is held just for one lookup or change
// at a time, so a running action can read its properties without a deadlock.
struct Sessions {
  std::mutex mutex;
  std::map<uint32_t, PropertyMap> open;
  uint32_t next = 1;
};

// The table is allocated once and not deleted, so it stays usable while static objects are
// destroyed at exit.
Sessions& SessionTable() {
  static Sessions* sessions = new Sessions;
  return *sessions;
}

}  // namespace

uint32_t OpenSession(const PropertyMap& properties) {
  Sessions& sessions = SessionTable();
  std::lock_guard<std::mutex> lock(sessions.mutex);
  uint32_t handle = sessions.next++;
  // After 0xFFFFFFFF the counter wraps to 0, which is skipped so that 0 is never given out as a
  // handle.
  if (sessions.next == 0) sessions.next = 1;
  sessions.open[handle] = properties;
  return handle;
}

bool CloseSession(uint32_t handle) {
  Sessions& sessions = SessionTable();
  std::lock_guard<std::mutex> lock(sessions.mutex);
  return sessions.open.erase(handle) != 0;
}

bool SessionExists(uint32_t handle) {
  Sessions& sessions = SessionTable();
  std::lock_guard<std::mutex> lock(sessions.mutex);
  return sessions.open.count(handle) != 0;
}

std::optional<std::string> GetProperty(uint32_t handle, const std::string& name) {
  Sessions& sessions = SessionTable();
  std::lock_guard<std::mutex> lock(sessions.mutex);
  auto session = sessions.open.find(handle);
  if (session == sessions.open.end()) return std::nullopt;
  auto property = session->second.find(name);
  if (property == session->second.end()) return std::nullopt;
  return property->second;
}

ActionRun RunCustomAction(const std::string& library_path, const std::string& entry,
                          const PropertyMap& properties) {
  ActionRun run;
  auto host = MapWindowsPath(Machine::Current(), library_path);
  if (!host) {
    run.error = "not a path of the machine: " + library_path;
    return run;
  }
  void* library = ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message once read and may answer null, so it is called a single time and
    // the result kept.
    const char* why = ::dlerror();
    run.error = "cannot load " + library_path + (why ? std::string(": ") + why : std::string());
    return run;
  }
  using Action = uint32_t (*)(uint32_t);
  auto action = reinterpret_cast<Action>(::dlsym(library, entry.c_str()));
  if (action == nullptr) {
    run.error = library_path + " has no entry " + entry;
    ::dlclose(library);
    return run;
  }
  uint32_t session = OpenSession(properties);
  run.result = action(session);
  run.ran = true;
  CloseSession(session);
  ::dlclose(library);
  return run;
}

}  // namespace msi
}  // namespace sim
