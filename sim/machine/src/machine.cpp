/*
 * Keeps one simulated machine open per process, built from a folder that holds its description,
 * state and file system. Static registrations fill the hook lists first; Current then opens a
 * machine on demand, and Open replaces the one already there. Opening reads the description,
 * initialises the state once per folder under a file lock, joins the machine's users and then runs
 * the open hooks. Components are made on first request and belong to their machine.
 */
#include "sim/machine/machine.h"

#include "sim/machine/machine_host.h"
#include "sim/machine/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace sim {

namespace {

// Shared by both ordered lists: lower orders run first, and the name takes no part in the sorting.
struct Initializer {
  int order;
  std::string name;
  MachineInitializer fn;
};

// A function-local static, so registrations made by static initialisers elsewhere find the list
// constructed whatever the link order.
std::vector<Initializer>& Initializers() {
  static std::vector<Initializer> list;
  return list;
}

std::vector<Initializer>& OpenHooks() {
  static std::vector<Initializer> list;
  return list;
}

std::vector<std::function<void()>>& CloseHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

std::mutex& CurrentMutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<Machine>& CurrentSlot() {
  static std::unique_ptr<Machine> current;
  return current;
}

// The open machine, read without the lock on every call into the simulation; it changes only in
// Open, which runs while no other thread uses the machine.
std::atomic<Machine*> g_current{nullptr};

}  // namespace

// Returns true so that a namespace-scope constant can do the registering. A machine whose state is
// already initialised never runs initialisers added later.
bool RegisterMachineInitializer(int order, const char* name, MachineInitializer fn) {
  Initializers().push_back({order, name, std::move(fn)});
  return true;
}

bool RegisterMachineOpenHook(int order, const char* name, MachineInitializer fn) {
  OpenHooks().push_back({order, name, std::move(fn)});
  return true;
}

// Runs in registration order, and only when Open replaces a machine; process exit does not call
// it.
bool RegisterMachineCloseHook(std::function<void()> fn) {
  CloseHooks().push_back(std::move(fn));
  return true;
}

// Blocks until the lock is granted. A signal can interrupt the wait, so EINTR tries again.
FileLock::FileLock(const std::string& path, bool exclusive) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open lock file " + path);
  while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) throw std::runtime_error("cannot lock " + path);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::string Machine::DefaultTemplateDir() {
  return std::string(SIM_SOURCE_DIR) + "/sim/machines/default";
}
std::string Machine::DefaultInstanceDir() {
  return std::string(SIM_BINARY_DIR) + "/machines/default";
}

Machine& Machine::Current() {
  if (Machine* m = g_current.load(std::memory_order_acquire)) return *m;
  {
    // A thread arriving while Open works waits here and gets the finished machine. The block ends
    // before Open is called, because Open takes this same non-recursive mutex.
    std::lock_guard<std::mutex> lock(CurrentMutex());
    if (CurrentSlot()) return *CurrentSlot();
  }
  const char* env = std::getenv("SIM_MACHINE");
  std::string dir = env && *env ? env : DefaultInstanceDir();
  // Only the default instance is created on demand; a folder named by SIM_MACHINE must already
  // hold a machine.ini.
  if (!(env && *env) && !fs::exists(dir + "/machine.ini")) CreateFrom(DefaultTemplateDir(), dir);
  return Open(dir);
}

// Invalidates references to the previous machine. If the constructor throws, no machine is open
// and SIM_MACHINE keeps its former value.
Machine& Machine::Open(const std::string& dir) {
  std::lock_guard<std::mutex> lock(CurrentMutex());
  if (CurrentSlot()) {
    // Close hooks run while the old machine is still current, so they may call Current.
    for (auto& hook : CloseHooks()) hook();
    g_current.store(nullptr, std::memory_order_release);
    CurrentSlot().reset();
  }
  // One spelling per folder: "/a/b/../m/" becomes "/a/m/", then "/a/m". The root "/" keeps its
  // slash.
  std::string absolute = fs::absolute(dir).lexically_normal().string();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  CurrentSlot().reset(new Machine(absolute));
  ::setenv("SIM_MACHINE", absolute.c_str(), 1);
  // Published before the open hooks run: a hook calling Current returns early instead of locking
  // the mutex held here.
  g_current.store(CurrentSlot().get(), std::memory_order_release);
  auto hooks = OpenHooks();
  std::stable_sort(hooks.begin(), hooks.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  for (auto& hook : hooks) hook.fn(*CurrentSlot());
  return *CurrentSlot();
}

// Files of the same name are overwritten; others already in the target stay.
void Machine::CreateFrom(const std::string& template_dir, const std::string& target_dir) {
  fs::create_directories(target_dir);
  fs::copy(template_dir, target_dir,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void Machine::CreateWithDescription(const std::string& target_dir, const std::string& ini_text) {
  fs::create_directories(target_dir);
  std::ofstream(target_dir + "/machine.ini") << ini_text;
}

// Runs under Open's mutex before the machine is published, so initialisers must use the Machine
// they are given, not Current.
Machine::Machine(std::string dir) : dir_(std::move(dir)) {
  static std::atomic<uint64_t> serials{0};
  // Serials start at 1, which leaves 0 free to mean no machine, as the debug log uses it.
  serial_ = serials.fetch_add(1, std::memory_order_relaxed) + 1;
  std::string error;
  if (!fs::exists(dir_ + "/machine.ini"))
    throw std::runtime_error("not a simulated machine (no machine.ini): " + dir_);
  // machine.ini, then every machine.d/*.ini in name order, read as one description.
  std::vector<std::string> files{dir_ + "/machine.ini"};
  std::vector<std::string> extra;
  if (fs::is_directory(dir_ + "/machine.d"))
    for (const auto& e : fs::directory_iterator(dir_ + "/machine.d"))
      if (e.path().extension() == ".ini") extra.push_back(e.path().string());
  // Directory iteration has no set order. Paths compare as text, so "10-a.ini" comes before
  // "9-b.ini".
  std::sort(extra.begin(), extra.end());
  files.insert(files.end(), extra.begin(), extra.end());
  std::string text;
  for (const auto& f : files) {
    std::ifstream in(f);
    if (!in) throw std::runtime_error("cannot read " + f);
    // The added line break keeps a file's unterminated last line from running into the next file's
    // first.
    text += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
  }
  description_ = Ini::Parse(text, &error);
  if (!error.empty()) throw std::runtime_error("machine description: " + error);
  fs::create_directories(dir_ + "/state");
  fs::create_directories(dir_ + "/fs/C");
  // The Windows folder's Temp, which the environment's TEMP and TMP name, exists as on Windows.
  if (auto temp = MapWindowsPath(*this, WindowsDirectory(*this) + "\\Temp")) {
    std::error_code ignored;
    fs::create_directories(*temp, ignored);
  }
  InitialiseStateOnce();
  // The host must not join: its own shared lock would defeat the exclusive one it tries for to
  // learn that no users remain.
  if (!IsMachineHostProcess()) JoinUsers();
}

Machine::~Machine() {
  // Components go with the map; none is found through a slot while they do.
  for (auto& slot : fast_) slot.store(nullptr, std::memory_order_relaxed);
  if (users_fd_ >= 0) ::close(users_fd_);
}

// The shared lock is held as long as the machine is open. A host that is stopping holds it
// exclusively, so this waits until that host no longer serves; the open hook, which runs later,
// can then start another.
void Machine::JoinUsers() {
  users_fd_ = ::open(StatePath("users.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (users_fd_ < 0) return;  // the host then sees no user and ends: nothing is lost
  while (::flock(users_fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
}

// Numbers are handed out once per process, from 0, and are not tied to one machine.
size_t Machine::NextComponentSlot() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The mutex is recursive because a component's constructor may ask for other components on the
// same thread.
MachineComponent& Machine::GetOrCreate(const std::type_info& type, Factory make) {
  std::lock_guard<std::recursive_mutex> lock(components_mutex_);
  const std::type_index key(type);
  if (auto it = components_.find(key); it != components_.end() && it->second) return *it->second;
  // Built before it joins the map: a constructor that throws leaves no empty entry, and one that
  // (through others) got this type already keeps the first.
  std::unique_ptr<MachineComponent> made = make(*this);
  auto& slot = components_[key];
  if (!slot) slot = std::move(made);
  return *slot;
}

// The marker is checked under the exclusive lock, so of two processes opening a new machine
// together, the second waits, finds it and returns.
void Machine::InitialiseStateOnce() {
  FileLock lock(StatePath("machine.lock"), true);
  if (fs::exists(StatePath("initialised"))) return;
  auto list = Initializers();
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  for (auto& init : list) init.fn(*this);
  // Written last: if an initialiser throws, there is no marker and the next opening runs the whole
  // list again, over whatever state was left.
  std::ofstream(StatePath("initialised")) << "1\n";
}

}  // namespace sim
