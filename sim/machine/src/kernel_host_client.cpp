// A process's side of the kernel host (kernel_host.h): the socket, its framing, and the device
// files whose requests the host's kernel answers.
#include "sim/machine/kernel_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "sim/machine/clock.h"
#include "sim/machine/machine_host.h"
#include "sim/machine/user_objects.h"
#include "winerror.h"

namespace sim {

namespace kernel_wire {

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool SendMessage(int fd, const Message& header, const void* payload) {
  // One buffer, one send: concurrent writers hold their own lock, and small messages go whole
  // (from the stack: no allocation on the common path).
  char small[512];
  const size_t size = sizeof(Message) + header.length;
  std::string large;
  char* buffer = small;
  if (size > sizeof small) {
    large.resize(size);
    buffer = large.data();
  }
  std::memcpy(buffer, &header, sizeof(Message));
  if (header.length) std::memcpy(buffer + sizeof(Message), payload, header.length);
  return WriteAll(fd, buffer, size);
}

bool ReceiveMessage(int fd, Message* header, std::string* payload) {
  if (!ReadAll(fd, header, sizeof(Message))) return false;
  if (header->magic != kMagic || header->length > kMaxPayload) return false;
  payload->resize(header->length);
  return header->length == 0 || ReadAll(fd, payload->data(), header->length);
}

bool SendMessageWithFd(int fd, const Message& header, int attached) {
  iovec part{const_cast<Message*>(&header), sizeof(Message)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &attached, sizeof(int));
  for (;;) {
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The descriptor went with the first byte; the rest of the header follows plainly.
    return static_cast<size_t>(n) == sizeof(Message) ||
           WriteAll(fd, reinterpret_cast<const char*>(&header) + n,
                    sizeof(Message) - static_cast<size_t>(n));
  }
}

MessageReader::~MessageReader() {
  for (int fd : fds_) ::close(fd);
}

int MessageReader::TakeFd() {
  if (fds_.empty()) return -1;
  int fd = fds_.front();
  fds_.pop_front();
  return fd;
}

bool MessageReader::Fill(size_t bytes) {
  if (end_ - start_ >= bytes) return true;
  if (start_ > 0) {  // what is left moves to the front
    buffer_.erase(0, start_);
    end_ -= start_;
    start_ = 0;
  }
  constexpr size_t kChunk = 4096;
  if (buffer_.size() < std::max(bytes, kChunk)) buffer_.resize(std::max(bytes, kChunk));
  while (end_ < bytes) {
    // Descriptors the peer attaches arrive beside the bytes: kept until their message asks.
    iovec part{buffer_.data() + end_, buffer_.size() - end_};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &part;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing yet: wait for data alone. A reader asleep in the receive itself is also woken
      // each time the peer reads a message this side sent (the room it frees is announced on the
      // same wait), which costs both sides a switch for nothing on every request.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n < 0) return false;  // the control buffer holds nothing to take
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        fds_.push_back(received);
      }
    }
    if (n <= 0) return false;
    end_ += static_cast<size_t>(n);
  }
  return true;
}

bool MessageReader::Receive(Message* header, std::string* payload) {
  if (!Fill(sizeof(Message))) return false;
  std::memcpy(header, buffer_.data() + start_, sizeof(Message));
  if (header->magic != kMagic || header->length > kMaxPayload) return false;
  if (!Fill(sizeof(Message) + header->length)) return false;
  payload->assign(buffer_.data() + start_ + sizeof(Message), header->length);
  start_ += sizeof(Message) + header->length;
  if (start_ == end_) start_ = end_ = 0;
  return true;
}

}  // namespace kernel_wire

namespace {

using kernel_wire::Message;

socklen_t KernelHostAddress(const std::string& channel, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  size_t n = std::min(channel.size(), sizeof(addr->sun_path) - 1);
  std::memcpy(addr->sun_path + 1, channel.data(), n);  // sun_path[0] = 0: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// The thread a request comes from, as the host's kernel tells it to the driver.
uint32_t CallingThread() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// Whether a host serves the machine (one that has stopped serving may still be ending).
bool HostRuns(Machine& machine) {
  int fd = ::open(machine.StatePath("serve.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Kernel pages the host's drivers mapped into this process, by address: only those are unmapped
// on the host's word. They belong to the process, not to the file whose request made them.
struct HostMappedPages {
  std::mutex mutex;
  std::map<uint64_t, size_t> views;
};

HostMappedPages& MappedPages() {
  static auto* pages = new HostMappedPages;
  return *pages;
}

// Maps the pages the host attached; the address, or 0 with *error set.
uint64_t MapHostPages(int fd, size_t bytes, uint32_t* error) {
  *error = ERROR_SUCCESS;
  if (fd < 0 || bytes == 0) {
    *error = ERROR_INVALID_PARAMETER;
    if (fd >= 0) ::close(fd);
    return 0;
  }
  void* view = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  const auto address = reinterpret_cast<uintptr_t>(view);
  std::lock_guard<std::mutex> lock(MappedPages().mutex);
  MappedPages().views[address] = bytes;
  return address;
}

void UnmapHostPages(uint64_t address) {
  size_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(MappedPages().mutex);
    auto it = MappedPages().views.find(address);
    if (it == MappedPages().views.end()) return;
    bytes = it->second;
    MappedPages().views.erase(it);
  }
  ::munmap(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes);
}

// An opened file of a device of the host's kernel. The host answers each request with its
// completion, and first, for an overlapped request, with a pending note when it pends in the
// kernel. Whoever waits for an answer reads the connection itself (one reader at a time; it hands
// on whatever answer it reads), so a synchronous request costs one round trip, one message each
// way, and no thread switch in this process; a request that stays pending after its caller has
// gone on (overlapped) is read by a reader thread that starts then.
class KernelHostFile : public DeviceFile {
 public:
  explicit KernelHostFile(int fd) : fd_(fd), incoming_(fd) {}
  ~KernelHostFile() override { Close(); }

  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    return Issue(NewRequest(in, in_length, out, out_length), kernel_wire::kIoControl, code, in,
                 in_length, out_length, returned);
  }
  uint32_t IoControlOverlapped(uint32_t code, void* in, uint32_t in_length, void* out,
                               uint32_t out_length, uint32_t* returned, IoDone done) override {
    auto request = NewRequest(in, in_length, out, out_length);
    request->done = std::move(done);
    request->overlapped = true;
    return Issue(request, kernel_wire::kIoControl, code, in, in_length, out_length, returned);
  }
  uint32_t Read(void* buffer, uint32_t length, uint32_t* done) override {
    return Issue(NewRequest(nullptr, 0, buffer, length), kernel_wire::kRead, 0, nullptr, 0, length,
                 done);
  }
  uint32_t Write(const void* buffer, uint32_t length, uint32_t* done) override {
    return Issue(NewRequest(const_cast<void*>(buffer), length, nullptr, 0), kernel_wire::kWrite, 0,
                 buffer, length, 0, done);
  }
  uint32_t ReadOverlapped(void* buffer, uint32_t length, uint32_t* done, IoDone on_end) override {
    auto request = NewRequest(nullptr, 0, buffer, length);
    request->done = std::move(on_end);
    request->overlapped = true;
    return Issue(request, kernel_wire::kRead, 0, nullptr, 0, length, done);
  }
  uint32_t WriteOverlapped(const void* buffer, uint32_t length, uint32_t* done,
                           IoDone on_end) override {
    auto request = NewRequest(const_cast<void*>(buffer), length, nullptr, 0);
    request->done = std::move(on_end);
    request->overlapped = true;
    return Issue(request, kernel_wire::kWrite, 0, buffer, length, 0, done);
  }
  void CancelPending() override {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // CancelIo: the requests of the calling thread.
    Message m{kernel_wire::kMagic, kernel_wire::kCancel, 0, 0, 0, 0, 0, CallingThread()};
    if (!closed_) kernel_wire::SendMessage(fd_, m, nullptr);
  }
  // The host closes the file on its side (its pending requests end cancelled and their answers
  // still arrive), then the connection: everything is read up to its end.
  void Close() override {
    {
      std::lock_guard<std::mutex> lock(send_mutex_);
      if (closed_) return;
      closed_ = true;
      ::shutdown(fd_, SHUT_WR);
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!gone_) ReadOrWait(lock);
    }
    if (reader_.joinable()) {
      if (reader_.get_id() == std::this_thread::get_id()) {
        reader_.detach();  // a completion routine dropped the file: the thread ends by itself
      } else {
        Clock::BlockedScope blocked;
        reader_.join();
      }
    }
    ::close(fd_);
  }

 private:
  struct Request {
    void* in = nullptr;
    uint32_t in_length = 0;
    void* out = nullptr;
    uint32_t out_length = 0;
    bool overlapped = false;
    IoDone done;
    // Guarded by mutex_: 0 sent, 1 pends in the kernel, 2 completed.
    int state = 0;
    bool delivered = false;  // its completion went to `done`
    uint32_t error = 0;
    uint32_t returned = 0;
  };

  static std::shared_ptr<Request> NewRequest(void* in, uint32_t in_length, void* out,
                                             uint32_t out_length) {
    auto r = std::make_shared<Request>();
    r->in = in;
    r->in_length = in_length;
    r->out = out;
    r->out_length = out_length;
    return r;
  }

  // Sends a request and waits for its completion, or (overlapped) for its pending note.
  uint32_t Issue(const std::shared_ptr<Request>& request, uint32_t kind, uint32_t code,
                 const void* in, uint32_t in_length, uint32_t out_length, uint32_t* returned) {
    *returned = 0;
    {
      std::lock_guard<std::mutex> lock(send_mutex_);
      if (closed_) return ERROR_DEVICE_NOT_CONNECTED;
      uint32_t id;
      {
        std::lock_guard<std::mutex> wait_lock(mutex_);
        if (gone_) return ERROR_DEVICE_NOT_CONNECTED;
        id = ++next_id_;
        requests_[id] = request;
      }
      // A caller that waits for the answer hears nothing before it: one message, one wake-up.
      const uint32_t note = request->overlapped ? kernel_wire::kNotePending : 0;
      Message m{kernel_wire::kMagic, kind, id, code, out_length, note, in_length, CallingThread()};
      if (!kernel_wire::SendMessage(fd_, m, in)) {
        std::lock_guard<std::mutex> wait_lock(mutex_);
        requests_.erase(id);
        return ERROR_DEVICE_NOT_CONNECTED;
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (request->state == 0 || (request->state == 1 && !request->overlapped)) ReadOrWait(lock);
    if (request->state == 1 || request->delivered) {
      if (request->state == 1) StartReaderLocked();  // its completion arrives after this call
      return ERROR_IO_PENDING;
    }
    *returned = request->returned;
    return request->error;
  }

  // With mutex_ held: reads one message when nobody else reads, else waits for a change.
  void ReadOrWait(std::unique_lock<std::mutex>& lock) {
    if (reading_ || gone_) {
      Clock::BlockedScope blocked;
      changed_.wait(lock);
      return;
    }
    reading_ = true;
    lock.unlock();
    {
      Clock::BlockedScope blocked;  // blocks on the socket, outside the platform's waits
      ReadOne();
    }
    lock.lock();
    reading_ = false;
    changed_.notify_all();
  }

  void StartReaderLocked() {
    if (reader_started_ || gone_) return;
    reader_started_ = true;
    reader_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!gone_) ReadOrWait(lock);
    });
  }

  std::shared_ptr<Request> Take(uint32_t id, bool remove) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(id);
    if (it == requests_.end()) return nullptr;
    auto r = it->second;
    if (remove) requests_.erase(it);
    return r;
  }

  void Finish(const std::shared_ptr<Request>& r, uint32_t error, uint32_t returned) {
    bool call = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      r->error = error;
      r->returned = returned;
      call =
          r->state == 1 && r->overlapped;  // its caller has gone on: the completion goes to `done`
      r->delivered = call;
      r->state = 2;
      changed_.notify_all();
    }
    if (call && r->done) r->done(error, returned);
  }

  // Reads one message and hands it to its request. At the connection's end (the host closed the
  // file, or has gone) what still waits ends aborted.
  void ReadOne() {
    Message m{};
    std::string payload;
    if (!incoming_.Receive(&m, &payload)) {
      std::map<uint32_t, std::shared_ptr<Request>> left;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
        left.swap(requests_);
      }
      for (auto& [id, r] : left) Finish(r, ERROR_OPERATION_ABORTED, 0);
      ReleaseObjects();
      return;
    }
    if (m.kind == kernel_wire::kMapUser) {  // a driver serving this file's request maps pages here
      const int pages = incoming_.TakeFd();
      std::lock_guard<std::mutex> lock(send_mutex_);
      if (closed_) {  // the host hears no answer and gives the mapping up: nothing is mapped
        if (pages >= 0) ::close(pages);
        return;
      }
      uint32_t error = 0;
      const uint64_t address = MapHostPages(pages, m.value, &error);
      Message mapped{kernel_wire::kMagic,
                     kernel_wire::kMapped,
                     m.id,
                     error,
                     static_cast<uint32_t>(address),
                     static_cast<uint32_t>(address >> 32),
                     0,
                     0};
      if (!kernel_wire::SendMessage(fd_, mapped, nullptr)) UnmapHostPages(address);
      return;
    }
    if (m.kind == kernel_wire::kUnmapUser) {
      UnmapHostPages(uint64_t{m.value2} << 32 | m.value);
      return;
    }
    if (m.kind == kernel_wire::kReferenceHandle || m.kind == kernel_wire::kSignalObject ||
        m.kind == kernel_wire::kReleaseObject) {
      ServeObjectMessage(m, payload);
      return;
    }
    if (m.kind == kernel_wire::kPending) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = requests_.find(m.id);
      if (it != requests_.end() && it->second->state == 0) it->second->state = 1;
      changed_.notify_all();
      return;
    }
    if (m.kind != kernel_wire::kAnswer) return;
    auto r = Take(m.id, true);
    if (!r) return;
    uint32_t in_back = std::min<uint32_t>(m.value2, m.length);
    uint32_t out_bytes = m.length - in_back;
    if (r->out && out_bytes)
      std::memcpy(r->out, payload.data(), std::min(out_bytes, r->out_length));
    if (r->in && in_back)
      std::memcpy(r->in, payload.data() + out_bytes, std::min(in_back, r->in_length));
    Finish(r, m.code, m.value);
  }

  // A driver serving this file's request references one of this process's handles; the object is
  // then set and let go on the host's word, until the connection ends. Someone keeps reading the
  // connection meanwhile, for those words come at any time.
  void ServeObjectMessage(const Message& m, const std::string& payload) {
    const uint64_t value = uint64_t{m.value2} << 32 | m.value;
    if (m.kind == kernel_wire::kSignalObject) {
      if (HoldsObject(value)) SignalUserObject(value);
      return;
    }
    if (m.kind == kernel_wire::kReleaseObject) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!objects_.erase(value)) return;
      }
      ReleaseUserObject(value);
      return;
    }
    uint64_t token = 0;
    uint32_t status = ReferenceUserObject(value, payload, m.code, &token);
    if (status == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      objects_.insert(token);
      StartReaderLocked();
    }
    std::lock_guard<std::mutex> lock(send_mutex_);
    Message answer{kernel_wire::kMagic, kernel_wire::kHandleReferenced, m.id, status,
                   static_cast<uint32_t>(token), static_cast<uint32_t>(token >> 32), 0, 0};
    if (!closed_) kernel_wire::SendMessage(fd_, answer, nullptr);
  }
  bool HoldsObject(uint64_t token) {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.count(token) != 0;
  }
  void ReleaseObjects() {
    std::set<uint64_t> held;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held.swap(objects_);
    }
    for (uint64_t token : held) ReleaseUserObject(token);
  }

  const int fd_;
  kernel_wire::MessageReader incoming_;  // used by the one thread that reads (reading_)
  std::mutex send_mutex_;  // sends and closed_
  bool closed_ = false;
  // The file's own lock and wake-up (the process's wait lock would wake all its waiting threads
  // at every answer). Guarded by mutex_:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gone_ = false;     // the connection has ended
  bool reading_ = false;  // a thread reads the connection
  bool reader_started_ = false;
  uint32_t next_id_ = 0;
  std::map<uint32_t, std::shared_ptr<Request>> requests_;
  std::set<uint64_t> objects_;  // this process's objects the host's drivers hold
  std::thread reader_;
};

}  // namespace

std::string KernelHostChannel(const std::string& dir) {
  std::error_code ec;
  std::string canonical = std::filesystem::weakly_canonical(dir, ec).string();
  if (ec) canonical = dir;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a: a short name for any folder
  for (unsigned char c : canonical) hash = (hash ^ c) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, "orvik-kernel-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

int ConnectKernelHost(Machine& machine) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = KernelHostAddress(KernelHostChannel(machine.Dir()), &addr);
  while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectKernelHostStarting(Machine& machine) {
  int fd = ConnectKernelHost(machine);
  if (fd >= 0) return fd;
  if (!StartMachineHost(machine)) return -1;
  // The host holds its lock before it opens the machine and starts its services (a host that
  // takes over waits first for the previous one's process to end).
  Clock::BlockedScope blocked;
  for (int tries = 0; tries < 3000; ++tries) {
    fd = ConnectKernelHost(machine);
    if (fd >= 0 || !HostRuns(machine)) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

uint32_t OpenKernelHostDevice(Machine& machine, const DeviceOpenRequest& request,
                              std::shared_ptr<DeviceFile>* file) {
  int fd = ConnectKernelHost(machine);
  if (fd < 0) return ERROR_FILE_NOT_FOUND;
  Message m{kernel_wire::kMagic,
            kernel_wire::kOpen,
            0,
            request.desired_access,
            static_cast<uint32_t>(request.account),
            request.process_id,
            static_cast<uint32_t>(request.name.size() * sizeof(char16_t)),
            CallingThread()};
  Message answer{};
  std::string payload;
  bool answered = false;
  {
    Clock::BlockedScope blocked;
    answered = kernel_wire::SendMessage(fd, m, request.name.data()) &&
               kernel_wire::ReceiveMessage(fd, &answer, &payload) &&
               answer.kind == kernel_wire::kAnswer;
  }
  if (!answered) {
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  if (answer.code != ERROR_SUCCESS) {
    ::close(fd);
    return answer.code;
  }
  *file = std::make_shared<KernelHostFile>(fd);
  return ERROR_SUCCESS;
}

}  // namespace sim
