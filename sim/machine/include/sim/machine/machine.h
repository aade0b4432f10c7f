// A simulated server: a directory holding its description (machine.ini) and its state.
//
//   <dir>/machine.ini   what the server is: identity, OS profile, clock, devices, memory, firmware
//   <dir>/machine.d/    more description files (*.ini), read after machine.ini in name order
//   <dir>/state/        what it has become: registry, services, event log, physical memory, ...
//   <dir>/fs/C/         the C: drive
//
// Programs find their machine through SIM_MACHINE; without it they use (and create once) a copy of
// the default machine under the build folder. Several processes may work on one machine at once.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "sim/machine/ini.h"

namespace sim {

// Per-machine state of one part of the simulation, created on first use and dropped with the
// machine.
class MachineComponent {
 public:
  virtual ~MachineComponent() = default;
};

class Machine {
 public:
  // The machine of this process: opened on first use from SIM_MACHINE or the default copy.
  static Machine& Current();
  // Opens `dir` as this process's machine (dropping the previous one and its components) and
  // points SIM_MACHINE at it for child processes. Only while no other thread uses the machine.
  static Machine& Open(const std::string& dir);
  // Copies a machine description folder (at least machine.ini) into a new machine folder.
  static void CreateFrom(const std::string& template_dir, const std::string& target_dir);
  // Writes a new machine folder from description text.
  static void CreateWithDescription(const std::string& target_dir, const std::string& ini_text);
  static std::string DefaultTemplateDir();
  static std::string DefaultInstanceDir();

  const std::string& Dir() const { return dir_; }
  std::string StatePath(const std::string& relative) const { return dir_ + "/state/" + relative; }
  std::string FsRoot() const { return dir_ + "/fs"; }
  const Ini& Description() const { return description_; }
  // A number that no other machine opened in this process had: what caches of a machine's
  // components keep to know that the machine they were taken from is still the open one.
  uint64_t Serial() const { return serial_; }

  // Per-machine component of type T, constructed as T(Machine&) on first use. A component's
  // constructor may itself get other components (the lock is recursive and map entries stay put).
  //
  // Components stay until the machine goes, so a component that exists is found without a lock
  // (an atomic slot per component type): register accesses and other hot paths get theirs at the
  // cost of one load, and code that holds a lock of its own may get an existing component without
  // joining the construction lock's order. Constructing one takes the machine's component lock,
  // which comes before every other lock of the simulation.
  template <class T>
  T& Get() {
    static const size_t slot = NextComponentSlot();
    if (slot < kFastSlots) {
      if (MachineComponent* c = fast_[slot].load(std::memory_order_acquire))
        return static_cast<T&>(*c);
    }
    MachineComponent& c = GetOrCreate(
        typeid(T),
        [](Machine& m) -> std::unique_ptr<MachineComponent> { return std::make_unique<T>(m); });
    if (slot < kFastSlots) fast_[slot].store(&c, std::memory_order_release);
    return static_cast<T&>(c);
  }

  ~Machine();

 private:
  explicit Machine(std::string dir);
  void InitialiseStateOnce();
  void JoinUsers();

  // Component types are numbered once per process; the first kFastSlots have a lock-free slot.
  static constexpr size_t kFastSlots = 128;
  static size_t NextComponentSlot();
  using Factory = std::unique_ptr<MachineComponent> (*)(Machine&);
  MachineComponent& GetOrCreate(const std::type_info& type, Factory make);

  std::string dir_;
  uint64_t serial_ = 0;
  Ini description_;
  std::recursive_mutex components_mutex_;
  std::unordered_map<std::type_index, std::unique_ptr<MachineComponent>> components_;
  std::atomic<MachineComponent*> fast_[kFastSlots] = {};
  // Held shared while the machine is open in this process (state/users.lock): the machine host
  // learns from it when the last process has gone.
  int users_fd_ = -1;
};

// Builders of a machine's first state (registry hives, firmware memory, file system) run once per
// machine folder, in ascending order, the first time any process opens it.
using MachineInitializer = std::function<void(Machine&)>;
bool RegisterMachineInitializer(int order, const char* name, MachineInitializer fn);

// What runs when a process opens a machine (Machine::Open, after the machine's first state
// exists), in ascending order: the device models attach to its physical memory (order 10,
// sim/hw/device_models.h), the machine host starts if the machine needs one and none runs (order
// 100, sim/machine/machine_host.h). A hook handles its own failures (it reports them on standard
// error; the machine opens all the same). A hook may use the machine, not open another.
bool RegisterMachineOpenHook(int order, const char* name, MachineInitializer fn);

// Process-wide hooks run just before a machine is dropped (tests switching machines).
bool RegisterMachineCloseHook(std::function<void()> fn);

// An advisory lock on a file of the machine's state, held for the object's lifetime.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace sim
