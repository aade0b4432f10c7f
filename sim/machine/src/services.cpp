// The service control manager: configuration in the registry, status records, handles, deletion
// and controls. Starting services is in services_start.cpp.
#include "sim/machine/services.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "services_internal.h"
#include "services_manager.h"
#include "sim/machine/ini.h"
#include "sim/machine/registry_store.h"
#include "winerror.h"

namespace sim {

namespace {

// The managers of the machines open in this process. Never destroyed: machines may be dropped by
// static destructors after this file's statics would be gone.
std::mutex& LiveMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<ServiceManager*>& Live() {
  static std::set<ServiceManager*>* live = new std::set<ServiceManager*>;
  return *live;
}

bool ValidName(const std::string& name) {
  // KeyPath appends the name to a backslash-separated registry path, so a backslash inside it
  // would reach into another key.
  return !name.empty() && name.size() <= 256 && name.find('\\') == std::string::npos &&
         name.find('/') == std::string::npos;
}

bool IsDriver(uint32_t type) {
  return (type & (kServiceKernelDriver | kServiceFileSystemDriver)) != 0;
}

// The controls-accepted bit a control needs, 0 when every running service takes it.
uint32_t AcceptBit(uint32_t control) {
  // A service that reported controls_accepted 0x5 takes stop (0x1) and shutdown (0x4), but Control
  // refuses it a pause (0x2) with ERROR_INVALID_SERVICE_CONTROL.
  switch (control) {
    case kControlStop:
      return 0x1;
    case kControlPause:
    case kControlContinue:
      return 0x2;
    case kControlShutdown:
      return 0x4;
    case kControlParamChange:
      return 0x8;
    case 7:
    case 8:
    case 9:
    case 10:
      return 0x10;  // network binding changes
    case kControlPowerEvent:
      return 0x40;
    case 14:
      return 0x80;  // session change
    case 15:
      return 0x100;  // pre-shutdown
    case 16:
      return 0x200;  // time change
    default:
      // Interrogate and the codes 128 to 255 end here, so Control skips the accept check for them.
      return 0;
  }
}

// Code 5 and the codes 11 to 127 are left out; they pass only when Control is called with
// from_client false, as SendServiceControl does.
bool ClientMaySend(uint32_t control) {
  return (control >= kControlStop && control <= kControlInterrogate) ||
         (control >= 6 && control <= 10) || (control >= 128 && control <= 255);
}

// Control sends nothing to a service in one of these states and answers
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
bool Pending(uint32_t state) {
  return state == kServiceStartPending || state == kServiceStopPending ||
         state == kServiceContinuePending || state == kServicePausePending;
}

}  // namespace

ServiceManager::ServiceManager(Machine& machine) : impl_(std::make_unique<Impl>(machine)) {
  // impl_ is already built here, so a manager that ReleaseServiceHandle finds in the set has its
  // directory ready.
  std::lock_guard<std::mutex> lock(LiveMutex());
  Live().insert(this);
}

ServiceManager::~ServiceManager() {
  // ReleaseServiceHandle keeps this mutex while it uses a manager it found, so this waits for such
  // a call to finish before the members are destroyed.
  std::lock_guard<std::mutex> lock(LiveMutex());
  Live().erase(this);
}

ServiceManager::Impl::Impl(Machine& m) : machine(m), dir(m.Dir()) {}

RegistryStore& ServiceManager::Impl::Registry() {
  return machine.Get<RegistryStore>();
}

int ServiceManager::Impl::TimeoutMs() {
  // The configured timeout counts in the machine's time and is divided by the clock speed: 30000
  // at speed 10 gives 3000 real milliseconds. A speed that is zero, negative or not a number
  // counts as 1. The lower bound of 1 matters at high speeds, where the quotient would truncate to
  // 0 and the wait for an answer would end at once.
  const Ini& d = machine.Description();
  double timeout = static_cast<double>(d.GetNumber("services", "start timeout", 30000));
  double speed = std::atof(d.Get("clock", "speed", "1").c_str());
  if (speed <= 0) speed = 1;
  return std::max(1, static_cast<int>(timeout / speed));
}

const std::string& ServiceManager::MachineDir() const {
  return impl_->dir;
}

// With an empty name the path ends in a backslash; callers pass that form to SubkeyNames to list
// the services.
std::string ServiceManager::KeyPath(const std::string& name) {
  return "HKLM\\System\\CurrentControlSet\\Services\\" + name;
}

// Matches without regard to case and hands back the key's own spelling, which callers then use for
// paths and records. `spelled` may be null and is set only on success.
uint32_t ServiceManager::Impl::FindLocked(const std::string& name, std::string* spelled) {
  if (!ValidName(name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  std::string folded = RegFoldCase(name);
  for (const auto& key : Registry().SubkeyNames(KeyPath(""))) {
    if (RegFoldCase(key) != folded) continue;
    // A key without a Type value is not a service; ServiceNames applies the same rule.
    if (!Registry().GetValue(KeyPath(key), "Type")) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (spelled) *spelled = key;
    return ERROR_SUCCESS;
  }
  return ERROR_SERVICE_DOES_NOT_EXIST;
}

// Builds the result in a local and moves it out at the end, so *config is untouched when the
// service is not found. Missing values get defaults; a missing display name becomes the service
// name.
uint32_t ServiceManager::Impl::ReadConfig(const std::string& name, ServiceConfig* config) {
  std::string spelled;
  if (uint32_t rc = FindLocked(name, &spelled)) return rc;
  const std::string key = KeyPath(spelled);
  ServiceConfig c;
  c.name = spelled;
  RegistryStore& reg = Registry();
  c.type = reg.GetDword(key, "Type").value_or(0);
  c.start = reg.GetDword(key, "Start").value_or(3);
  c.error_control = reg.GetDword(key, "ErrorControl").value_or(1);
  c.image_path = reg.GetString(key, "ImagePath").value_or("");
  c.display_name = reg.GetString(key, "DisplayName").value_or(spelled);
  c.object_name = reg.GetString(key, "ObjectName").value_or("");
  c.description = reg.GetString(key, "Description").value_or("");
  c.group = reg.GetString(key, "Group").value_or("");
  if (auto deps = reg.GetValue(key, "DependOnService"))
    c.dependencies = RegDataToMultiString(deps->data);
  // A marked service still reads successfully, so callers that must refuse it have to test
  // delete_flag themselves.
  c.delete_flag = reg.GetDword(key, "DeleteFlag").value_or(0) != 0;
  *config = std::move(c);
  return ERROR_SUCCESS;
}

// c.name must be the spelling of the key, since it is used for the path without a lookup;
// SetConfig puts in the stored name for that reason.
uint32_t ServiceManager::Impl::WriteConfig(const ServiceConfig& c, bool create) {
  const std::string key = KeyPath(c.name);
  RegistryBatch batch;
  batch.SetDword(key, "Type", c.type);
  batch.SetDword(key, "Start", c.start);
  batch.SetDword(key, "ErrorControl", c.error_control);
  batch.SetString(key, "ImagePath", c.image_path, kRegExpandSz);
  batch.SetString(key, "DisplayName", c.display_name.empty() ? c.name : c.display_name);
  if (!c.object_name.empty()) batch.SetString(key, "ObjectName", c.object_name);
  if (!c.description.empty()) batch.SetString(key, "Description", c.description);
  if (!c.group.empty()) batch.SetString(key, "Group", c.group);
  if (!c.dependencies.empty()) batch.SetMultiString(key, "DependOnService", c.dependencies);
  if (create) batch.SetValue(key, "DeleteFlag", kRegDword, RegDwordData(0));
  // Returning here when the batch fails leaves the old optional values in place, because the
  // deletions below have not run yet.
  if (uint32_t rc = Registry().Apply(batch)) return rc;
  // Optional values that are now empty go.
  for (const auto& [name, empty] :
       {std::pair<const char*, bool>{"Description", c.description.empty()},
        {"Group", c.group.empty()},
        {"DependOnService", c.dependencies.empty()},
        {"ObjectName", c.object_name.empty()}})
    if (empty) Registry().DeleteValue(RegKeyRef{key}, name);
  // A finished new key carries no DeleteFlag; ReadConfig treats a missing flag like 0.
  if (create) Registry().DeleteValue(RegKeyRef{key}, "DeleteFlag");
  return ERROR_SUCCESS;
}

// The record as it really is: a service whose process has ended without reporting is stopped.
services::Record ServiceManager::Impl::Effective(const std::string& name) {
  // This may rewrite the record, so the caller must hold the service lock for changes. A record
  // that says running with a pid whose process is gone becomes stopped with ERROR_PROCESS_ABORTED.
  // A record with pid 0 is left as it is: a running driver whose hooks name no process looks like
  // that.
  services::Record r = services::ReadRecord(dir, name);
  if (r.status.state != kServiceStopped && r.process.pid != 0 &&
      !services::ProcessAlive(r.process)) {
    r.status.state = kServiceStopped;
    r.status.controls_accepted = 0;
    r.status.check_point = r.status.wait_hint = 0;
    r.status.win32_exit_code = ERROR_PROCESS_ABORTED;
    r.status.process_id = 0;
    r.process = {};
    r.channel.clear();
    // Saving the correction lets later readers see the stop too, even if they call ReadRecord
    // directly.
    services::WriteRecord(dir, name, r);
  }
  return r;
}

// Removes a service marked for deletion once it is stopped and nobody holds a handle to it.
void ServiceManager::Impl::TryRemove(const std::string& name) {
  // Does nothing unless every condition holds, so it can be called after any event that may have
  // met the last one: a stop, a released handle, a new mark or just a lookup.
  ServiceConfig c;
  if (ReadConfig(name, &c) || !c.delete_flag) return;
  services::Record r = Effective(name);
  // Holders that ended without releasing are dropped before the count, or a crashed client would
  // keep the service from ever going away.
  if (r.PruneHandles()) services::WriteRecord(dir, name, r);
  if (r.status.state != kServiceStopped || r.OpenHandles() != 0) return;
  Registry().DeleteTree(KeyPath(c.name));
  services::RemoveRecord(dir, c.name);
}

// Holds the lock from the first check to the last write, so two processes cannot both create the
// same name.
uint32_t ServiceManager::Create(const ServiceConfig& config) {
  if (!ValidName(config.name)) return ERROR_INVALID_NAME;
  FileLock lock(services::LockFile(impl_->dir), true);
  ServiceConfig existing;
  if (impl_->ReadConfig(config.name, &existing) == ERROR_SUCCESS) {
    // A marked service may be waiting only for a process that has since ended. Trying the removal
    // here frees its name; if the key survives, the flag decides which error the caller gets.
    impl_->TryRemove(config.name);
    if (impl_->ReadConfig(config.name, &existing) == ERROR_SUCCESS)
      return existing.delete_flag ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
  }
  const std::string display = config.display_name.empty() ? config.name : config.display_name;
  for (const auto& other : impl_->Registry().SubkeyNames(KeyPath(""))) {
    ServiceConfig c;
    if (impl_->ReadConfig(other, &c)) continue;
    // Names and display names share one space. If a service has the display name "Print Queue", a
    // new one may use that neither as its display name nor as its own name.
    if (EqualsNoCase(display, c.name) || EqualsNoCase(display, c.display_name) ||
        EqualsNoCase(config.name, c.display_name))
      return ERROR_DUPLICATE_SERVICE_NAME;
  }
  ServiceConfig c = config;
  c.display_name = display;
  if (uint32_t rc = impl_->WriteConfig(c, true)) return rc;
  // The fresh record replaces one left under the same name, so no old handles or exit codes carry
  // over.
  services::Record r;
  r.status.type = c.type;
  r.status.win32_exit_code = ERROR_SERVICE_NEVER_STARTED;
  services::WriteRecord(impl_->dir, c.name, r);
  return ERROR_SUCCESS;
}

// Removal is tried first, so a marked service that is stopped and unheld is no longer found, while
// one still running or held is.
uint32_t ServiceManager::Find(const std::string& name, std::string* spelled) {
  FileLock lock(services::LockFile(impl_->dir), true);
  impl_->TryRemove(name);
  return impl_->FindLocked(name, spelled);
}

// Reads without trying a removal, so it can return a service with delete_flag set.
uint32_t ServiceManager::GetConfig(const std::string& name, ServiceConfig* config) {
  FileLock lock(services::LockFile(impl_->dir), false);
  return impl_->ReadConfig(name, config);
}

// Replaces the whole configuration: an optional field left empty in `config` deletes the stored
// value. To change one field, callers should start from what GetConfig returned.
uint32_t ServiceManager::SetConfig(const ServiceConfig& config) {
  FileLock lock(services::LockFile(impl_->dir), true);
  ServiceConfig current;
  if (uint32_t rc = impl_->ReadConfig(config.name, &current)) return rc;
  if (current.delete_flag) return ERROR_SERVICE_MARKED_FOR_DELETE;
  // An empty display name falls back to the service name, not to the display name stored before.
  const std::string display = config.display_name.empty() ? current.name : config.display_name;
  for (const auto& other : impl_->Registry().SubkeyNames(KeyPath(""))) {
    ServiceConfig c;
    // The service itself is skipped, or keeping its present display name would count as a clash.
    if (impl_->ReadConfig(other, &c) || EqualsNoCase(c.name, current.name)) continue;
    if (EqualsNoCase(display, c.name) || EqualsNoCase(display, c.display_name))
      return ERROR_DUPLICATE_SERVICE_NAME;
  }
  ServiceConfig c = config;
  c.name = current.name;
  c.display_name = display;
  return impl_->WriteConfig(c, false);
}

// Services marked for deletion are listed until their key is gone.
std::vector<std::string> ServiceManager::ServiceNames() {
  FileLock lock(services::LockFile(impl_->dir), false);
  std::vector<std::string> names;
  for (const auto& key : impl_->Registry().SubkeyNames(KeyPath("")))
    if (impl_->Registry().GetValue(KeyPath(key), "Type")) names.push_back(key);
  return names;
}

// The mark is final here: SetConfig and a second MarkForDelete refuse the service from now on.
uint32_t ServiceManager::MarkForDelete(const std::string& name) {
  FileLock lock(services::LockFile(impl_->dir), true);
  ServiceConfig c;
  if (uint32_t rc = impl_->ReadConfig(name, &c)) return rc;
  if (c.delete_flag) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (uint32_t rc = impl_->Registry().SetDword(KeyPath(c.name), "DeleteFlag", 1)) return rc;
  // Removes the service at once only if it is stopped and unheld. Otherwise a later ReleaseHandle,
  // ReportStatus or query finishes the job, and the caller gets success either way.
  impl_->TryRemove(c.name);
  return ERROR_SUCCESS;
}

uint32_t ServiceManager::QueryStatus(const std::string& name, ServiceStatus* status) {
  FileLock lock(services::LockFile(impl_->dir), true);
  ServiceConfig c;
  if (uint32_t rc = impl_->ReadConfig(name, &c)) return rc;
  services::Record r = impl_->Effective(c.name);
  r.status.type = c.type;
  // The status is copied before the removal below, so the query that makes a service disappear
  // still reports its last state.
  if (status) *status = r.status;
  if (c.delete_flag) impl_->TryRemove(c.name);
  return ERROR_SUCCESS;
}

// Each process has one holder entry with a count: three handles in one process are one entry with
// count 3. The name is not checked against the registry, so callers look the service up first.
void ServiceManager::AddHandle(const std::string& name) {
  FileLock lock(services::LockFile(impl_->dir), true);
  services::Record r = services::ReadRecord(impl_->dir, name);
  r.PruneHandles();
  const services::ProcessId self = services::SelfProcess();
  auto it =
      std::find_if(r.handles.begin(), r.handles.end(), [&](const services::Record::Holder& h) {
        return h.process.pid == self.pid && h.process.start_time == self.start_time;
      });
  if (it == r.handles.end())
    r.handles.push_back({self, 1});
  else
    ++it->count;
  services::WriteRecord(impl_->dir, name, r);
}

// Both steps run under one lock, so the release of the last handle also completes a pending
// deletion.
void ServiceManager::ReleaseHandle(const std::string& name) {
  FileLock lock(services::LockFile(impl_->dir), true);
  impl_->ReleaseHandleLocked(name);
  impl_->TryRemove(name);
}

// Needs only the directory, not an open machine, so ReleaseServiceHandle can use it after the
// manager is gone. The caller holds the service lock.
void ServiceManager::Impl::ReleaseHandleIn(const std::string& dir, const std::string& name) {
  services::Record r = services::ReadRecord(dir, name);
  const services::ProcessId self = services::SelfProcess();
  // The test of h.count keeps a surplus release from wrapping the unsigned count around;
  // PruneHandles then drops an entry that reached 0.
  for (auto& h : r.handles)
    if (h.process.pid == self.pid && h.process.start_time == self.start_time && h.count) --h.count;
  r.PruneHandles();
  // The record may already have been removed with its service; writing it then would leave a
  // status file for a service that does not exist.
  if (std::ifstream(services::RecordFile(dir, name)).good()) services::WriteRecord(dir, name, r);
}

// Only the status is replaced; process, channel, image identity and handles stay from the record.
// Type and process id come from the configuration and the record, whatever the caller put there.
uint32_t ServiceManager::ReportStatus(const std::string& name, const ServiceStatus& status) {
  FileLock lock(services::LockFile(impl_->dir), true);
  ServiceConfig c;
  if (uint32_t rc = impl_->ReadConfig(name, &c)) return rc;
  services::Record r = services::ReadRecord(impl_->dir, c.name);
  r.status = status;
  r.status.type = c.type;
  // The process and channel are cleared on a stop, so Effective no longer checks the old pid.
  if (status.state == kServiceStopped) {
    r.process = {};
    r.channel.clear();
  }
  r.status.process_id =
      r.status.state == kServiceStopped ? 0 : static_cast<uint32_t>(r.process.pid);
  services::WriteRecord(impl_->dir, c.name, r);
  if (status.state == kServiceStopped) impl_->TryRemove(c.name);
  return ERROR_SUCCESS;
}

uint32_t ServiceManager::Control(const std::string& name, uint32_t control, uint32_t event_type,
                                 ServiceStatus* status, bool from_client) {
  // Checked before the lookup, so a client sending a forbidden code gets this error even for an
  // unknown service.
  if (from_client && !ClientMaySend(control)) return ERROR_INVALID_PARAMETER;
  ServiceConfig c;
  std::string channel;
  {
    // The lock covers only the checks and is released before the request is sent. A handler that
    // calls ReportStatus needs the same lock and would otherwise block until the request timed
    // out.
    FileLock lock(services::LockFile(impl_->dir), true);
    if (uint32_t rc = impl_->ReadConfig(name, &c)) return rc;
    services::Record r = impl_->Effective(c.name);
    r.status.type = c.type;
    // Filled before the refusals below, so the caller sees the state that caused them.
    if (status) *status = r.status;
    if (r.status.state == kServiceStopped) return ERROR_SERVICE_NOT_ACTIVE;
    if (Pending(r.status.state)) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    uint32_t bit = AcceptBit(control);
    if (bit && !(r.status.controls_accepted & bit)) return ERROR_INVALID_SERVICE_CONTROL;
    // Drivers have no channel: interrogate is answered from the record, stop goes to StopDriver,
    // and other controls are refused.
    if (IsDriver(c.type)) {
      if (control == kControlInterrogate) return ERROR_SUCCESS;
      if (control != kControlStop) return ERROR_INVALID_SERVICE_CONTROL;
    } else {
      channel = r.channel;
    }
  }
  // Must stay outside the block above, because StopDriver takes the service lock itself.
  if (IsDriver(c.type)) return impl_->StopDriver(c, status);

  service_channel::Request request;
  request.kind = service_channel::Request::kControl;
  request.control = control;
  request.event_type = event_type;
  uint32_t result = 0;
  uint32_t rc;
  switch (services::SendRequest(channel, request, impl_->TimeoutMs(), &result)) {
    case services::ChannelResult::kAnswered:
      rc = result;
      break;
    case services::ChannelResult::kTimeout:
      rc = ERROR_SERVICE_REQUEST_TIMEOUT;
      break;
    default:
      rc = ERROR_SERVICE_NOT_ACTIVE;
      break;  // the process has gone (or is going) away
  }
  ServiceStatus after;
  // The handler may have changed the state, so it is read again; this also notices a process that
  // died while handling the control.
  if (QueryStatus(c.name, &after) == ERROR_SUCCESS && status) *status = after;
  // A broken connection alone does not prove a stop. If the service still counts as running, for
  // example because it closed the connection unanswered, the caller gets a timeout instead of "not
  // active".
  if (rc == ERROR_SERVICE_NOT_ACTIVE && after.state != kServiceStopped)
    rc = ERROR_SERVICE_REQUEST_TIMEOUT;
  return rc;
}

// Passing false for from_client lets through codes a client may not send, such as shutdown; the
// state and accept checks still apply.
uint32_t SendServiceControl(const std::string& name, uint32_t control, uint32_t event_type,
                            ServiceStatus* status) {
  return Machine::Current().Get<ServiceManager>().Control(name, control, event_type, status, false);
}

void ReleaseServiceHandle(const std::string& machine_dir, const std::string& name) {
  {
    // Handles can outlive their machine, so the manager is looked up by directory. An open one
    // does the full release, including a pending removal.
    std::lock_guard<std::mutex> lock(LiveMutex());
    for (ServiceManager* m : Live()) {
      if (m->MachineDir() == machine_dir) {
        m->ReleaseHandle(name);
        return;
      }
    }
  }
  // The machine is no longer open here: only its handle count changes; the next process that looks
  // at the service removes it if it was waiting for this.
  FileLock lock(services::LockFile(machine_dir), true);
  ServiceManager::Impl::ReleaseHandleIn(machine_dir, name);
}

}  // namespace sim
