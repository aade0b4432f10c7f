// Test-only: this process's standard handles lent to a pipe while it starts a program that may
// outlive it (a service, the machine host), as a shell's `... | tee log` lends them; then whether
// the pipe ends once this process's own copies are closed.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace simtest {

class PipedStandardHandles {
 public:
  // From here on, standard input reads and standard output and error write a new pipe.
  PipedStandardHandles() {
    // Only the standard handles are the pipe, as in a shell's pipeline: its own descriptors and
    // the saved handles are closed on exec.
    if (::pipe2(ends_, O_CLOEXEC) != 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::dup2(ends_[0], 0);
    ::dup2(ends_[1], 1);
    ::dup2(ends_[1], 2);
  }
  ~PipedStandardHandles() {
    Restore();
    if (ends_[0] >= 0) ::close(ends_[0]);
  }
  PipedStandardHandles(const PipedStandardHandles&) = delete;
  PipedStandardHandles& operator=(const PipedStandardHandles&) = delete;

  // Gives this process its own handles back and closes its copy of the pipe's write end.
  void Restore() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd] < 0) continue;
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
      saved_[fd] = -1;
    }
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

  // After Restore: reads the pipe to its end. True once no process holds its write end; false
  // when one still does after `limit_ms` without a byte (a guard against hanging, not a measure).
  bool Ends(int limit_ms = 20000) {
    if (ends_[0] < 0) return false;
    for (;;) {
      pollfd p{ends_[0], POLLIN, 0};
      if (::poll(&p, 1, limit_ms) != 1) return false;
      char buffer[256];
      const ssize_t n = ::read(ends_[0], buffer, sizeof buffer);
      if (n <= 0) return n == 0;
    }
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_[3] = {-1, -1, -1};
};

}  // namespace simtest
