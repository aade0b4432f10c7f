// The kernel as a service of the machine host (sim/machine/kernel_host.h): it listens on the
// machine's kernel socket, loads and unloads driver images for the service manager of any
// process, and serves each connection of a process as one open file of a kernel device. A
// connection that closes (the file's last handle closed, or its process gone) has its pending
// requests cancelled and the file closed. When the host ends, the drivers it loaded unload.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "io_internal.h"
#include "user_mappings.h"
#include "sim/machine/clock.h"
#include "sim/machine/kernel_host.h"
#include "sim/machine/machine_host.h"
#include "winerror.h"
#include "winplat/kernel_host.h"

namespace winkernel {

namespace {

using sim::kernel_wire::Message;

// One accepted connection: its socket, written by its own thread and by completions.
struct HostConnection {
  int fd = -1;
  std::mutex send_mutex;
  bool closed = false;  // guarded by send_mutex: completions after the close are dropped

  void Send(uint32_t kind, uint32_t id, uint32_t code, uint32_t value, uint32_t value2,
            const std::string& payload) {
    std::lock_guard<std::mutex> lock(send_mutex);
    if (closed) return;
    Message m{sim::kernel_wire::kMagic,
              kind,
              id,
              code,
              value,
              value2,
              static_cast<uint32_t>(payload.size()),
              0};
    sim::kernel_wire::SendMessage(fd, m, payload.data());
  }
  bool SendWithFd(const Message& m, int attached) {
    std::lock_guard<std::mutex> lock(send_mutex);
    return !closed && sim::kernel_wire::SendMessageWithFd(fd, m, attached);
  }
  void Close() {
    std::lock_guard<std::mutex> lock(send_mutex);
    closed = true;
    ::close(fd);
    fd = -1;
  }
};

// A request's buffers, kept until it completes.
struct HostRequestBuffers {
  std::string in;
  std::string out;
  std::atomic<bool> answered{false};
};

// A file's connection is served by two threads that take turns: the one whose turn it is reads,
// and serves what it reads itself when no request is being served, keeping its turn meanwhile.
// Only when the request it serves is about to wait does it hand the reading to the other thread,
// so that a cancellation or the connection's end is read even while a dispatch routine blocks,
// and a request served without waiting costs no thread switch. Requests that arrive meanwhile
// wait here and are served in order by the thread serving; answers to mappings wait for the
// mapper.
struct FileInbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<Message, std::string>> requests;
  std::map<uint32_t, Message> mapped;    // by mapping number
  std::map<uint32_t, Message> referenced;  // answers to handle references, by number
  std::map<uint32_t, uint32_t> cancels;  // cancellations so far, by requesting thread
  bool reading = false;  // a thread has the turn to read the connection
  bool held = false;     // ... and serves meanwhile, not reading
  bool serving = false;  // a thread serves requests
  bool ended = false;    // the connection has closed
};

// The thread serving gives up its turn to read (held), so that the other thread reads.
void HandOffReading(void* context) {
  auto& inbox = *static_cast<FileInbox*>(context);
  std::lock_guard<std::mutex> lock(inbox.mutex);
  if (!inbox.held) return;
  inbox.held = false;
  inbox.reading = false;
  inbox.changed.notify_all();
}

// While the thread serves a request with the turn to read, its first wait hands the reading on.
class HandOffBeforeWaiting {
 public:
  HandOffBeforeWaiting(FileInbox& inbox, bool held) {
    if (held) sim::CallBeforeNextBlock(HandOffReading, &inbox);
  }
  ~HandOffBeforeWaiting() { sim::CallBeforeNextBlock(nullptr, nullptr); }
  HandOffBeforeWaiting(const HandOffBeforeWaiting&) = delete;
  HandOffBeforeWaiting& operator=(const HandOffBeforeWaiting&) = delete;
};

// An event of the process at the other end of a connection, referenced by a driver.
class ProcessObject : public UserObjectReference {
 public:
  ProcessObject(std::shared_ptr<HostConnection> connection, uint64_t token)
      : connection_(std::move(connection)), token_(token) {}
  ~ProcessObject() override { Tell(sim::kernel_wire::kReleaseObject); }
  void Signal() override { Tell(sim::kernel_wire::kSignalObject); }

 private:
  void Tell(uint32_t kind) {
    connection_->Send(kind, 0, 0, static_cast<uint32_t>(token_),
                      static_cast<uint32_t>(token_ >> 32), {});
  }
  std::shared_ptr<HostConnection> connection_;
  const uint64_t token_;
};

// The process at the other end of a file's connection, as the kernel's user mappings reach it:
// while a driver maps pages for the request being served, the serving thread waits for the
// process's answer, which the reading thread hands over.
class ConnectionProcess : public UserProcessLink, public UserHandleLink {
 public:
  ConnectionProcess(std::shared_ptr<HostConnection> connection, FileInbox& inbox,
                    uint32_t process)
      : connection_(std::move(connection)), inbox_(inbox), process_(process) {}
  uint32_t ProcessId() const override { return process_; }
  // Whether the thread's requests were cancelled since `before`.
  bool CancelledSince(uint32_t thread, uint32_t before) {
    std::lock_guard<std::mutex> lock(inbox_.mutex);
    return inbox_.cancels[thread] != before;
  }
  uint64_t Map(int fd, size_t bytes) override {
    const uint32_t number = ++mappings_;
    Message m{sim::kernel_wire::kMagic,
              sim::kernel_wire::kMapUser,
              number,
              0,
              static_cast<uint32_t>(bytes),
              0,
              0,
              0};
    if (bytes > UINT32_MAX || !connection_->SendWithFd(m, fd)) return 0;
    HandOffReading(&inbox_);  // the answer comes on the connection
    std::unique_lock<std::mutex> lock(inbox_.mutex);
    for (;;) {
      auto it = inbox_.mapped.find(number);
      if (it != inbox_.mapped.end()) {
        Message answer = it->second;
        inbox_.mapped.erase(it);
        return answer.code == 0 ? (uint64_t{answer.value2} << 32 | answer.value) : 0;
      }
      if (inbox_.ended) return 0;  // the process has gone
      inbox_.changed.wait(lock);
    }
  }
  // One of the process's handles, referenced in the process: its event is then set and let go by
  // messages to it, which end with the connection.
  NTSTATUS Reference(uint64_t handle, const std::string& type, uint32_t access,
                     std::unique_ptr<UserObjectReference>* reference) override {
    const uint32_t number = ++references_;
    connection_->Send(sim::kernel_wire::kReferenceHandle, number, access,
                      static_cast<uint32_t>(handle), static_cast<uint32_t>(handle >> 32), type);
    HandOffReading(&inbox_);  // the answer comes on the connection
    std::unique_lock<std::mutex> lock(inbox_.mutex);
    for (;;) {
      auto it = inbox_.referenced.find(number);
      if (it != inbox_.referenced.end()) {
        Message answer = it->second;
        inbox_.referenced.erase(it);
        if (answer.code != 0) return static_cast<NTSTATUS>(answer.code);
        *reference = std::make_unique<ProcessObject>(
            connection_, uint64_t{answer.value2} << 32 | answer.value);
        return STATUS_SUCCESS;
      }
      if (inbox_.ended) return STATUS_INVALID_HANDLE;  // the process has gone
      inbox_.changed.wait(lock);
    }
  }
  void Unmap(uint64_t address, size_t) override {
    connection_->Send(sim::kernel_wire::kUnmapUser, 0, 0, static_cast<uint32_t>(address),
                     static_cast<uint32_t>(address >> 32), {});
  }

 private:
  std::shared_ptr<HostConnection> connection_;
  FileInbox& inbox_;
  const uint32_t process_;
  uint32_t mappings_ = 0;
  uint32_t references_ = 0;
};

sim::Account AccountOf(uint32_t value) {
  switch (value) {
    case static_cast<uint32_t>(sim::Account::kSystem):
      return sim::Account::kSystem;
    case static_cast<uint32_t>(sim::Account::kAdministrator):
      return sim::Account::kAdministrator;
    case static_cast<uint32_t>(sim::Account::kFilteredAdministrator):
      return sim::Account::kFilteredAdministrator;
    default:
      return sim::Account::kUser;  // an account it does not know gets the least rights
  }
}

// One request of the file, dispatched on the calling thread for the requesting process's thread.
void ServeRequest(const std::shared_ptr<HostConnection>& connection, ConnectionProcess& requestor,
                  PFILE_OBJECT file, uint32_t process, Message m, std::string payload,
                  uint32_t cancels) {
  const uint32_t id = m.id;
  RequestorScope ids({process, m.thread});
  auto buffers = std::make_shared<HostRequestBuffers>();
  const bool neither = m.kind == sim::kernel_wire::kIoControl && (m.code & 3) == METHOD_NEITHER;
  auto done = [connection, buffers, id, neither](NTSTATUS status, ULONG_PTR information) {
    uint32_t returned = static_cast<uint32_t>(information);
    std::string answer = buffers->out.substr(0, std::min<size_t>(returned, buffers->out.size()));
    uint32_t in_back = 0;
    if (neither) {  // the driver may answer in place in the caller's input
      answer += buffers->in;
      in_back = static_cast<uint32_t>(buffers->in.size());
    }
    connection->Send(sim::kernel_wire::kAnswer, id, Win32ErrorOf(status), returned, in_back,
                     answer);
    buffers->answered.store(true);
  };
  NTSTATUS status;
  switch (m.kind) {
    case sim::kernel_wire::kIoControl:
      buffers->in = std::move(payload);
      buffers->out.assign(m.value, '\0');
      status = SendIoControl(file, m.code, buffers->in.empty() ? nullptr : buffers->in.data(),
                             static_cast<ULONG>(buffers->in.size()),
                             buffers->out.empty() ? nullptr : buffers->out.data(),
                             static_cast<ULONG>(buffers->out.size()), done);
      break;
    case sim::kernel_wire::kRead:
      buffers->out.assign(m.value, '\0');
      status =
          SendReadWrite(file, IRP_MJ_READ, buffers->out.empty() ? nullptr : buffers->out.data(),
                        static_cast<ULONG>(buffers->out.size()), done);
      break;
    case sim::kernel_wire::kWrite:
      buffers->in = std::move(payload);
      status = SendReadWrite(file, IRP_MJ_WRITE, buffers->in.empty() ? nullptr : buffers->in.data(),
                             static_cast<ULONG>(buffers->in.size()), done);
      break;
    default:
      connection->Send(sim::kernel_wire::kAnswer, id, ERROR_INVALID_FUNCTION, 0, 0, {});
      return;
  }
  // The caller that goes on while its request pends hears that it does; one that waits for the
  // answer, or whose request has completed meanwhile, needs no note (a late one is ignored).
  if (status == STATUS_PENDING && (m.value2 & sim::kernel_wire::kNotePending) &&
      !buffers->answered.load())
    connection->Send(sim::kernel_wire::kPending, id, 0, 0, 0, {});
  // A cancellation that came while the request was on its way into the kernel missed it.
  if (status == STATUS_PENDING && requestor.CancelledSince(m.thread, cancels))
    CancelFileRequests(file, m.thread);
}

// A cancellation (CancelIo: the requests of the thread named) acts at once: on the requests in
// the kernel, and on those still waiting to be served, which are answered aborted.
void CancelRequests(HostConnection& connection, FileInbox& inbox, PFILE_OBJECT file,
                    uint32_t thread) {
  std::vector<uint32_t> aborted;
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    inbox.cancels[thread]++;
    auto& q = inbox.requests;
    for (auto it = q.begin(); it != q.end();) {
      if (it->first.thread == thread) {
        aborted.push_back(it->first.id);
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (uint32_t id : aborted)
    connection.Send(sim::kernel_wire::kAnswer, id, ERROR_OPERATION_ABORTED, 0, 0, {});
  CancelFileRequests(file, thread);
}

// One of the file's two threads: reads in its turn, serves what it reads when nobody serves. At
// the connection's end every request in the kernel is cancelled; what was read is still served.
void RunFileThread(const std::shared_ptr<HostConnection>& connection,
                   sim::kernel_wire::MessageReader& incoming, FileInbox& inbox,
                   ConnectionProcess& requestor, PFILE_OBJECT file, uint32_t process) {
  UserProcessScope scope(&requestor);  // the driver's calls are made for that process
  UserHandleScope handles(&requestor);
  std::unique_lock<std::mutex> lock(inbox.mutex);
  for (;;) {
    while (inbox.reading && !inbox.ended) inbox.changed.wait(lock);
    if (inbox.ended) return;
    inbox.reading = true;
    // Reads while it has the turn.
    for (;;) {
      lock.unlock();
      Message m{};
      std::string payload;
      const bool received = incoming.Receive(&m, &payload);
      if (received && m.kind == sim::kernel_wire::kCancel)
        CancelRequests(*connection, inbox, file, m.thread);
      lock.lock();
      if (!received) {
        inbox.reading = false;
        inbox.ended = true;
        inbox.changed.notify_all();
        lock.unlock();
        CancelFileRequests(file);
        lock.lock();
        return;
      }
      if (m.kind == sim::kernel_wire::kCancel) continue;
      if (m.kind == sim::kernel_wire::kMapped) {
        inbox.mapped[m.id] = m;
        inbox.changed.notify_all();
        continue;
      }
      if (m.kind == sim::kernel_wire::kHandleReferenced) {
        inbox.referenced[m.id] = m;
        inbox.changed.notify_all();
        continue;
      }
      inbox.requests.emplace_back(m, std::move(payload));
      if (inbox.serving) continue;  // served in turn by the thread serving
      inbox.serving = true;
      inbox.held = true;
      while (!inbox.requests.empty()) {
        auto next = std::move(inbox.requests.front());
        inbox.requests.pop_front();
        const uint32_t cancels = inbox.cancels[next.first.thread];
        const bool held = inbox.held;
        lock.unlock();
        {
          HandOffBeforeWaiting hand_off(inbox, held);
          ServeRequest(connection, requestor, file, process, next.first, std::move(next.second),
                       cancels);
        }
        lock.lock();
      }
      inbox.serving = false;
      // Still its turn unless it handed the reading on while it served.
      const bool kept = inbox.held;
      inbox.held = false;
      if (!kept) break;
    }
  }
}

// Serves the requests on an open file until the connection closes.
void ServeFile(const std::shared_ptr<HostConnection>& connection,
               sim::kernel_wire::MessageReader& incoming, PFILE_OBJECT file, uint32_t process) {
  FileInbox inbox;
  ConnectionProcess requestor(connection, inbox, process);
  std::thread other([&] { RunFileThread(connection, incoming, inbox, requestor, file, process); });
  RunFileThread(connection, incoming, inbox, requestor, file, process);
  other.join();
  CloseFile(file);  // pending requests are cancelled first; their answers still go out
}

void ServeConnection(const std::shared_ptr<HostConnection>& connection) {
  Message m{};
  std::string payload;
  sim::kernel_wire::MessageReader incoming(connection->fd);
  if (!incoming.Receive(&m, &payload)) return;
  switch (m.kind) {
    case sim::kernel_wire::kStartDriver: {
      uint32_t rc = StartDriverImage(payload);
      connection->Send(sim::kernel_wire::kAnswer, 0, rc, static_cast<uint32_t>(::getpid()), 0, {});
      return;
    }
    case sim::kernel_wire::kStopDriver:
      StopDriverImage(payload);
      connection->Send(sim::kernel_wire::kAnswer, 0, ERROR_SUCCESS, 0, 0, {});
      return;
    case sim::kernel_wire::kControl: {
      std::string data;
      NTSTATUS status = RunKernelControl(payload, &data);
      connection->Send(sim::kernel_wire::kAnswer, 0, static_cast<uint32_t>(status), 0, 0, data);
      return;
    }
    case sim::kernel_wire::kOpen: {
      std::u16string name(payload.size() / sizeof(char16_t), u'\0');
      std::memcpy(name.data(), payload.data(), name.size() * sizeof(char16_t));
      std::u16string remainder;
      PDEVICE_OBJECT device = FindDevice(name, &remainder);
      PFILE_OBJECT file = nullptr;
      NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
      if (device) {
        RequestorScope ids({m.value2, m.thread});
        status = OpenDevice(device, AccountOf(m.value), m.value2, m.code, remainder, &file);
      }
      connection->Send(sim::kernel_wire::kAnswer, 0, Win32ErrorOf(status), 0, 0, {});
      if (NT_SUCCESS(status)) ServeFile(connection, incoming, file, m.value2);
      return;
    }
    default:
      return;
  }
}

struct HostComponent {
  std::string name;
  KernelHostComponent body;
};
std::mutex& ComponentsMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<HostComponent>& Components() {
  static auto* components = new std::vector<HostComponent>;
  return *components;
}

struct HostThread {
  std::shared_ptr<HostConnection> connection;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

void RunKernelHost(sim::Machine& machine, const std::atomic<bool>& stop) {
  // On virtual time the kernel's timers keep to the time the machine's processes reach.
  sim::Clock::FollowMachineVirtualTime();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string channel = sim::KernelHostChannel(machine.Dir());
  size_t n = std::min(channel.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, channel.data(), n);
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
      ::listen(listener, 64) != 0) {
    std::fprintf(stderr, "kernel host: cannot listen on the machine's kernel socket: %s\n",
                 std::strerror(errno));
    ::close(listener);
    return;
  }
  std::vector<std::thread> components;
  {
    std::lock_guard<std::mutex> lock(ComponentsMutex());
    for (const HostComponent& c : Components())
      components.emplace_back([&machine, &stop, c] {
        try {
          c.body(machine, stop);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "kernel host: %s: %s\n", c.name.c_str(), e.what());
        }
      });
  }
  std::list<HostThread> threads;
  while (!stop.load()) {
    pollfd p{listener, POLLIN, 0};
    int rc = ::poll(&p, 1, 200);
    // Threads whose connection has ended are joined as they go.
    for (auto it = threads.begin(); it != threads.end();) {
      if (it->finished->load()) {
        it->thread.join();
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
    if (rc <= 0 || !(p.revents & POLLIN)) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    HostThread t;
    t.connection = std::make_shared<HostConnection>();
    t.connection->fd = fd;
    t.finished = std::make_shared<std::atomic<bool>>(false);
    t.thread = std::thread([c = t.connection, finished = t.finished] {
      ServeConnection(c);
      c->Close();
      finished->store(true);
    });
    threads.push_back(std::move(t));
  }
  ::close(listener);
  // Every open file closes (its connection ends), then every driver the host loaded unloads.
  for (auto& t : threads) {
    std::lock_guard<std::mutex> lock(t.connection->send_mutex);
    if (t.connection->fd >= 0) ::shutdown(t.connection->fd, SHUT_RDWR);
  }
  for (auto& t : threads) t.thread.join();
  // The components let go of the drivers' devices before the drivers go.
  for (auto& t : components) t.join();
  for (const std::string& image : LoadedDriverImages()) StopDriverImage(image);
}

// Wanted by the machine host process alone: processes that load drivers themselves (tests) keep
// their kernel in-process and start no host for it.
const bool g_kernel_host_registered = sim::RegisterMachineHostService(
    {"kernel", [](sim::Machine&) { return sim::IsMachineHostProcess(); }, RunKernelHost});

}  // namespace

bool KernelHostServiceRegistered() {
  return g_kernel_host_registered;
}

bool RegisterKernelHostComponent(const std::string& name, KernelHostComponent body) {
  std::lock_guard<std::mutex> lock(ComponentsMutex());
  Components().push_back({name, std::move(body)});
  return true;
}

}  // namespace winkernel
