// Channels between the processes of a machine (process_channels.h).
#include "sim/machine/process_channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// The sender refuses longer messages, and the receiver checks the announced length against this
// before it allocates the buffer.
constexpr uint32_t kMaxChannelMessage = 64u * 1024 * 1024;

// Client and server both build the address here. In the abstract namespace every byte within the
// returned length belongs to the name, so the length stops after the last copied byte instead of
// covering the whole structure. A name too long for sun_path is cut.
socklen_t ChannelAddress(const std::string& name, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  size_t n = std::min(name.size(), sizeof(addr->sun_path) - 1);
  std::memcpy(addr->sun_path + 1, name.data(), n);  // sun_path[0] = 0: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool ChannelWriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ChannelReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before all bytes came, which counts as a failure.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A message is a four-byte length in host byte order followed by its bytes. Host order is enough
// because both ends run on one host.
bool SendChannelMessage(int fd, const std::string& message) {
  if (message.size() > kMaxChannelMessage) return false;
  uint32_t size = static_cast<uint32_t>(message.size());
  return ChannelWriteAll(fd, reinterpret_cast<const char*>(&size), sizeof(size)) &&
         ChannelWriteAll(fd, message.data(), message.size());
}

bool ReceiveChannelMessage(int fd, std::string* message) {
  uint32_t size = 0;
  if (!ChannelReadAll(fd, reinterpret_cast<char*>(&size), sizeof(size)) ||
      size > kMaxChannelMessage)
    return false;
  message->assign(size, '\0');
  return ChannelReadAll(fd, message->data(), size);
}

}  // namespace

// The hash of the machine's directory keeps channels of different machines apart, while processes
// of one machine arrive at the same name.
std::string ChannelName(Machine& machine, const std::string& what) {
  char hash[32];
  std::snprintf(hash, sizeof(hash), "%016zx", std::hash<std::string>{}(machine.Dir()));
  return std::string("orvik-machine/") + hash + "/" + what;
}

// Fields must not contain a zero byte, or SplitFields returns more of them. An empty list and a
// list of one empty field both give an empty message.
std::string JoinFields(const std::vector<std::string>& fields) {
  std::string message;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) message += '\0';
    message += fields[i];
  }
  return message;
}

std::vector<std::string> SplitFields(const std::string& message) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t end = message.find('\0', start);
    // At the last field end is npos, and npos - start still covers the rest of the message. Empty
    // fields are kept: "a", zero, zero, "b" gives three fields.
    fields.push_back(message.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// Makes one connection for one request and blocks until the answer arrives. Any failure gives
// nullopt, whereas an empty answer is a present, empty string.
std::optional<std::string> CallChannel(const std::string& name, const std::string& request) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un addr;
  socklen_t len = ChannelAddress(name, &addr);
  std::optional<std::string> answer;
  std::string message;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      SendChannelMessage(fd, request) && ReceiveChannelMessage(fd, &message))
    answer = std::move(message);
  ::close(fd);
  return answer;
}

ChannelServer::~ChannelServer() {
  Stop();
}

// The handler is stored before the acceptor starts, since worker threads call it. Several workers
// may run it at once, so it must guard whatever state it shares.
bool ChannelServer::Start(const std::string& name, Handler handler) {
  handler_ = std::move(handler);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  sockaddr_un addr;
  socklen_t len = ChannelAddress(name, &addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // The acceptor does not run yet, so Stop only has descriptors to close here.
    Stop();
    return false;
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// The order matters: wake the acceptor, join it so that no worker can be added, join the workers,
// and only then close the descriptors the acceptor was polling.
void ChannelServer::Stop() {
  if (wake_fds_[1] >= 0) {
    char c = 1;
    ssize_t ignored = ::write(wake_fds_[1], &c, 1);
    (void)ignored;
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the list out under the lock lets the joins run without holding it.
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  for (int* fd : {&listen_fd_, &wake_fds_[0], &wake_fds_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void ChannelServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the listening socket, so a stop wins over a waiting
    // connection. Its byte is never read and stays visible.
    if (rc < 0 || (fds[0].revents & POLLIN)) return;
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished requests' threads are joined as new ones start.
    for (auto it = workers_.begin(); it != workers_.end();) {
      // The flag is set as the last step of Serve, so this join does not wait for a request still
      // being handled.
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    // The list entry and the thread share ownership of the flag, so it lives as long as either
    // needs it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] { Serve(fd, done); }), done});
  }
}

void ChannelServer::Serve(int fd, std::shared_ptr<std::atomic<bool>> done) {
  std::string request;
  // A request that cannot be read gets no answer; the close then makes the caller's read fail.
  if (ReceiveChannelMessage(fd, &request)) SendChannelMessage(fd, handler_(request));
  ::close(fd);
  done->store(true);
}

}  // namespace sim
