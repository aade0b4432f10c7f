/*
 * Turns the machine's PCI description into a binary state file and gives processes shared access
 * to it. A registered initializer calls BuildPciState, which parses the description and has
 * WriteStateFile fill one record per function, link the records to their slots and move the
 * finished file into place. StateMapping::Open then maps that file and accepts it only if magic,
 * version and sizes match. StateLock guards the mapped contents through a mutex that lies in the
 * file itself.
 */
#include "pci_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"

namespace sim::pci {

namespace {

constexpr char kPciStateMagic[8] = {'S', 'I', 'M', 'P', 'C', 'I', 0, 0};

// Translates to the codes of the file format, so stored records do not depend on the numbering of
// PciBarKind.
uint8_t KindCode(const BarDescription& bar) {
  if (!bar.present) return kBarNone;
  switch (bar.kind) {
    case PciBarKind::kMemory32:
      return kBarMemory32;
    case PciBarKind::kMemory64:
      return kBarMemory64;
    case PciBarKind::kIo:
      return kBarIo;
  }
  return kBarNone;
}

void FillRecord(const Description& d, const FunctionDescription& f, FunctionRecord* r) {
  // The image holds four 4 KB arrays, so it is kept off the stack.
  auto image = std::make_unique<FunctionImage>();
  BuildFunctionImage(f, image.get());
  r->segment = f.location.segment;
  r->bus = f.location.bus;
  r->device = f.location.device;
  r->function = f.location.function;
  r->is_bridge = f.IsBridge();
  r->has_power_controller = f.slot.present && f.slot.power_controller;
  r->powered = 1;
  // A set control bit means power off. Slots without a controller, and functions without a slot,
  // remain powered.
  if (r->has_power_controller && image->pcie_offset) {
    uint16_t control = static_cast<uint16_t>(GetLe(&image->config[image->pcie_offset + 24], 2));
    r->powered = (control & pcicfg::kSlotCtlPowerControllerOff) ? 0 : 1;
  }
  r->flr = f.flr && image->pcie_offset;
  // A slot delay of 0 means that the machine-wide delay applies.
  r->power_delay_us = f.slot.power_delay_us ? f.slot.power_delay_us : d.slot_power_delay_us;
  r->pcie_offset = image->pcie_offset;
  r->sriov_offset = image->sriov_offset;
  // Only a placeholder: LinkSlotOwners fills it in once all records exist.
  r->slot_owner = -1;
  for (unsigned i = 0; i < 6; ++i) {
    r->bar_kind[i] = KindCode(f.bars[i]);
    r->bar_size[i] = f.bars[i].present ? f.bars[i].size : 0;
  }
  r->bar_kind[6] = f.rom.present ? kBarMemory32 : kBarNone;
  r->bar_size[6] = f.rom.present ? f.rom.size : 0;
  std::memcpy(r->config, image->config.data(), kConfigSize);
  std::memcpy(r->wmask, image->wmask.data(), kConfigSize);
  std::memcpy(r->w1c, image->w1c.data(), kConfigSize);
  std::memcpy(r->reset, image->reset.data(), kConfigSize);
}

// The nearest port above each function whose slot has a power controller: its power decides
// whether the function answers.
void LinkSlotOwners(const Description& d, FunctionRecord* records) {
  // Needs has_power_controller in every record, so it runs after the last FillRecord. A port owns
  // the buses from its secondary to its subordinate number, and among nested ports the highest
  // secondary bus is the nearest. With ports covering 1-5 and 3-3, a function on bus 3 belongs to
  // the second. A port's own bus lies outside its range, so it does not own itself.
  for (size_t i = 0; i < d.functions.size(); ++i) {
    const FunctionDescription& f = d.functions[i];
    int best = -1;
    for (size_t j = 0; j < d.functions.size(); ++j) {
      const FunctionDescription& port = d.functions[j];
      if (!records[j].has_power_controller || port.location.segment != f.location.segment) continue;
      if (f.location.bus < port.secondary_bus || f.location.bus > port.subordinate_bus) continue;
      if (best < 0 || port.secondary_bus > d.functions[best].secondary_bus)
        best = static_cast<int>(j);
    }
    records[i].slot_owner = best;
  }
}

}  // namespace

std::string StatePath(Machine& machine) {
  return machine.StatePath("pci.state");
}
std::string LockPath(Machine& machine) {
  return machine.StatePath("pci.lock");
}

void WriteStateFile(const std::string& path, const Description& d) {
  // Open demands exactly this size, so both calculations have to change together.
  size_t size = sizeof(StateHeader) + d.functions.size() * sizeof(FunctionRecord);
  // Built beside the target because rename replaces a file atomically only within one file system.
  std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + temp + ": " + std::strerror(errno));
  // The file grows with zero bytes, which gives the fields not written below, such as the address
  // latch and a pending power change, their starting value of 0.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot size " + temp + ": " + std::strerror(errno));
  }
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED)
    throw std::runtime_error("cannot map " + temp + ": " + std::strerror(errno));

  auto* header = static_cast<StateHeader*>(base);
  std::memcpy(header->magic, kPciStateMagic, sizeof kPciStateMagic);
  header->version = kStateVersion;
  header->function_count = static_cast<uint32_t>(d.functions.size());
  header->record_size = sizeof(FunctionRecord);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The mutex is used by every process that maps the file, so the default, private to one process,
  // would not do. The robust attribute lets the next locker learn that a holder died.
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&header->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);

  auto* records =
      reinterpret_cast<FunctionRecord*>(static_cast<uint8_t*>(base) + sizeof(StateHeader));
  for (size_t i = 0; i < d.functions.size(); ++i) FillRecord(d, d.functions[i], &records[i]);
  LinkSlotOwners(d, records);

  ::msync(base, size, MS_SYNC);
  ::munmap(base, size);
  // Until here readers find the previous file or none. A process that still maps the old file
  // keeps that one and does not see the new contents.
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot replace " + path + ": " + std::strerror(errno));
}

bool StateMapping::Open(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Checked before the header is read, as touching mapped pages beyond the end of the file would
  // raise SIGBUS.
  if (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < sizeof(StateHeader)) {
    ::close(fd);
    *error = path + " is too short";
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) {
    *error = "cannot map " + path + ": " + std::strerror(errno);
    return false;
  }
  auto* header = static_cast<StateHeader*>(base);
  // The exact size match ensures that each of the function_count records lies inside the mapping.
  // A changed record layout needs a new kStateVersion if its size stays the same.
  if (std::memcmp(header->magic, kPciStateMagic, sizeof kPciStateMagic) != 0 ||
      header->version != kStateVersion || header->record_size != sizeof(FunctionRecord) ||
      size != sizeof(StateHeader) + size_t(header->function_count) * sizeof(FunctionRecord)) {
    ::munmap(base, size);
    *error = path + " is not a PCI state file of this version";
    return false;
  }
  // Members are set only after all checks, so after a failed first Open count() is 0 and the
  // destructor has nothing to unmap.
  base_ = base;
  size_ = size;
  header_ = header;
  records_ = reinterpret_cast<FunctionRecord*>(static_cast<uint8_t*>(base) + sizeof(StateHeader));
  return true;
}

StateMapping::~StateMapping() {
  if (base_) ::munmap(base_, size_);
}

// Waits until the mutex is free. The mapping that holds the header has to outlive this object,
// since the destructor unlocks through it. On EOWNERDEAD the lock is already held; without the
// call that marks it consistent, the next unlock would make the mutex unusable for good.
StateLock::StateLock(StateHeader* header) : mutex_(&header->mutex) {
  int rc = pthread_mutex_lock(mutex_);
  // A process died while holding the lock: its last access may be half done, which a real bus
  // would not survive either; the state stays usable.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(mutex_);
}

StateLock::~StateLock() {
  pthread_mutex_unlock(mutex_);
}

}  // namespace sim::pci

namespace sim {

// Runs the same parser as BuildPciState but discards the result, so a description can be checked
// without touching the state file.
bool ValidatePciDescription(const Ini& description, std::string* error) {
  pci::Description d;
  return pci::ParseDescription(description, &d, error);
}

// The file lock covers parsing and writing, because concurrent builders would share the same
// temporary name. Parsing comes first, so a bad description throws before an existing state file
// is changed.
void BuildPciState(Machine& machine) {
  FileLock lock(pci::LockPath(machine), true);
  std::string error;
  pci::Description d;
  if (!pci::ParseDescription(machine.Description(), &d, &error))
    throw std::runtime_error("machine description: " + error);
  pci::WriteStateFile(pci::StatePath(machine), d);
}

namespace {
// The constant exists for its initializer, which registers the build step during static
// initialization.
const bool kPciStateRegistered =
    RegisterMachineInitializer(30, "pci", [](Machine& machine) { BuildPciState(machine); });
}  // namespace

}  // namespace sim
