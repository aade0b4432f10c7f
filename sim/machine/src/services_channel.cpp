// The control channel between the control manager and a service program: a SOCK_SEQPACKET socket
// in the abstract namespace, one connection per request, one request and one answer per connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services_internal.h"

namespace sim {

namespace service_channel {

namespace {

constexpr uint32_t kChannelMagic = 0x53564331;  // "SVC1"

// Sent as raw bytes in host order, which works because both ends run on one host. The arguments
// follow as args_size bytes of NUL-terminated strings.
struct ChannelHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t control;
  uint32_t event_type;
  uint32_t args_size;
};
static_assert(sizeof(ChannelHeader) == 20);

struct Answer {
  uint32_t magic;
  uint32_t result;
};
static_assert(sizeof(Answer) == 8);

// SendRequest refuses longer messages and Next receives into a buffer of this size, so none of its
// requests is cut off.
constexpr size_t kMaxMessage = 64 * 1024;

// Every byte within the returned length belongs to an abstract name, so the length must stop at
// the last used byte: "abc" gives 2 + 1 + 3 = 6. Both ends build addresses here, so an overlong
// name is cut alike.
socklen_t MakeAddress(const std::string& channel, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  size_t n = std::min(channel.size(), sizeof(addr->sun_path) - 1);
  std::memcpy(addr->sun_path + 1, channel.data(), n);  // sun_path[0] = 0: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// A hang-up also counts as readable; the recv that follows then returns 0 and the caller handles
// it as a bad message.
bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

}  // namespace

// Takes the variables out of the environment, so child processes do not mistake themselves for the
// service and a second call finds nothing. The values are copied first, since unsetenv can
// invalidate the pointers.
std::optional<Launch> TakeLaunch() {
  const char* name = std::getenv("SIM_SERVICE_NAME");
  const char* channel = std::getenv("SIM_SERVICE_CHANNEL");
  if (!name || !channel || !*name || !*channel) return std::nullopt;
  Launch launch{name, channel};
  ::unsetenv("SIM_SERVICE_NAME");
  ::unsetenv("SIM_SERVICE_CHANNEL");
  return launch;
}

Server::~Server() {
  for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1], client_fd_})
    if (fd >= 0) ::close(fd);
}

// On failure the descriptors opened so far stay in the members for the destructor to close.
bool Server::Listen(const std::string& channel) {
  listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  sockaddr_un addr;
  socklen_t len = MakeAddress(channel, &addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    return false;
  // Non-blocking at both ends: Next can drain the pipe until it is empty, and Wake cannot hang on
  // a full one.
  return ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) == 0;
}

// Blocks until a valid request arrives, or returns false after Wake. On true the connection stays
// open for Answer, which must come before the next call.
bool Server::Next(Request* request) {
  for (;;) {
    // Reached with an open connection after a rejected message or a missing Answer; the close
    // tells the waiting SendRequest that no answer will come.
    if (client_fd_ >= 0) {
      ::close(client_fd_);
      client_fd_ = -1;
    }
    pollfd fds[2] = {{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return false;
    // The wake pipe is checked before the listener, so a wake wins over a waiting request.
    // Draining it merges several wakes into one.
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(wake_fds_[0], drain, sizeof(drain)) > 0) {
      }
      return false;
    }
    if (!(fds[1].revents & POLLIN)) continue;
    client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_fd_ < 0) continue;
    // One client is served at a time, so one that connects and stays silent may hold up the others
    // for 5 seconds at most.
    if (!WaitReadable(client_fd_, 5000)) continue;
    std::string buffer(kMaxMessage, '\0');
    ssize_t n = ::recv(client_fd_, buffer.data(), buffer.size(), 0);
    if (n < static_cast<ssize_t>(sizeof(ChannelHeader))) continue;
    ChannelHeader h;
    std::memcpy(&h, buffer.data(), sizeof(h));
    // SOCK_SEQPACKET keeps message boundaries, so one recv is one request and its size must be
    // exactly 20 plus args_size.
    if (h.magic != kChannelMagic || h.args_size != static_cast<size_t>(n) - sizeof(ChannelHeader))
      continue;
    request->kind = static_cast<Request::Kind>(h.kind);
    request->control = h.control;
    request->event_type = h.event_type;
    request->args.clear();
    std::string args = buffer.substr(sizeof(ChannelHeader), h.args_size);
    size_t start = 0;
    // The bytes "a\0bc\0" give the arguments "a" and "bc"; a last one without its NUL is accepted
    // too.
    while (start < args.size()) {
      size_t end = args.find('\0', start);
      if (end == std::string::npos) end = args.size();
      request->args.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    return true;
  }
}

void Server::Answer(uint32_t result) {
  if (client_fd_ < 0) return;
  service_channel::Answer a{kChannelMagic, result};
  ::send(client_fd_, &a, sizeof(a), MSG_NOSIGNAL);
  ::close(client_fd_);
  client_fd_ = -1;
}

// A failed write because the pipe is full does no harm: the pipe is then readable already and Next
// will wake.
void Server::Wake() {
  if (wake_fds_[1] < 0) return;
  char c = 1;
  ssize_t ignored = ::write(wake_fds_[1], &c, 1);
  (void)ignored;
}

}  // namespace service_channel

namespace services {

// *result is set only when kAnswered is returned.
ChannelResult SendRequest(const std::string& channel, const service_channel::Request& request,
                          int timeout_ms, uint32_t* result) {
  using namespace service_channel;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return ChannelResult::kNoService;
  sockaddr_un addr;
  socklen_t len = MakeAddress(channel, &addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return ChannelResult::kNoService;
  }
  std::string message(sizeof(ChannelHeader), '\0');
  std::string args;
  // The arguments "a" and "bc" make 5 bytes, so the message is 25 bytes long.
  for (const auto& a : request.args) args += a + std::string(1, '\0');
  ChannelHeader h{kChannelMagic, request.kind, request.control, request.event_type,
                  static_cast<uint32_t>(args.size())};
  std::memcpy(message.data(), &h, sizeof(h));
  message += args;
  if (message.size() > kMaxMessage ||
      ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return ChannelResult::kNoService;
  }
  // Stays a timeout unless something becomes readable on the connection.
  ChannelResult outcome = ChannelResult::kTimeout;
  if (WaitReadable(fd, timeout_ms)) {
    Answer a{};
    ssize_t n = ::recv(fd, &a, sizeof(a), 0);
    if (n == static_cast<ssize_t>(sizeof(a)) && a.magic == kChannelMagic) {
      *result = a.result;
      outcome = ChannelResult::kAnswered;
    } else {
      outcome = ChannelResult::kNoService;  // the service closed the connection without answering
    }
  }
  ::close(fd);
  return outcome;
}

}  // namespace services

}  // namespace sim
