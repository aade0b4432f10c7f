// Channels between the processes of a machine: stream sockets in the abstract namespace, named
// after the machine, one connection per request; a message is its 32-bit length and its bytes,
// and a request gets one answer. The WMI service and the device broadcasts travel on them.
#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

// A channel's name for one machine: "<machine>/<what>".
std::string ChannelName(Machine& machine, const std::string& what);

// Fields of a message, separated by zero bytes.
std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string> SplitFields(const std::string& message);

// Sends a request and waits for the answer; nullopt when nobody serves the channel or it closed
// without answering.
std::optional<std::string> CallChannel(const std::string& name, const std::string& request);

// Serves a channel: each request runs `handler` on a thread of its own (several at once).
class ChannelServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;
  ~ChannelServer();
  // False when the name is served already (by any process) or the socket cannot be made.
  bool Start(const std::string& name, Handler handler);
  // Stops accepting and waits for the requests under way.
  void Stop();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void AcceptLoop();
  void Serve(int fd, std::shared_ptr<std::atomic<bool>> done);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace sim
