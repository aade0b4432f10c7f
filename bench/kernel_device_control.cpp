// A buffered device-control round trip through the kernel and a framework driver's queue (the
// caller's request becomes an IRP, the framework's parallel queue delivers it, the driver
// completes it), beside the same request forwarded once between two queues, the in-process form
// of a driver stand-in (a device of the machine's namespace answering by function call), the
// round trip from this process through the machine's kernel host (another process) to the same
// queue, and a bare round trip of the same bytes over a local socket pair (the transport's floor:
// the kernel socket's message header and the 64 bytes each way), to a thread of this process and
// to another process. Those that cross threads or processes count real time.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "bench_kernel_service.h"
#include "sim/machine/devices.h"
#include "sim/machine/kernel_host.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEcho = 0x222000;         // the test driver's buffered echo
constexpr uint32_t kForwardEcho = 0x222024;  // the same, forwarded to a second queue first
constexpr size_t kBytes = 64;
constexpr size_t kHeader = sizeof(sim::kernel_wire::Message);

// The test driver as a kernel service of a machine: loaded into this process (virtual time) or,
// with `in_host`, into the machine's kernel host.
struct KernelMachine {
  simtest::MachineFolder folder;
  std::shared_ptr<sim::DeviceFile> file;
  explicit KernelMachine(bool in_host = false) {
    simtest::MachineDescription d;
    if (!in_host) d.VirtualClock();
    d.MemorySize("16M");
    folder.Open(in_host ? "bench-kernel-host" : "bench-kernel", d);
    StartBenchKernelService(folder.path(), fs::path(BENCH_DRIVER_DIR) / "kmdftest.sys", "kmdftest.sys", "kmdftest",
                            in_host);
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\KmdfTest";
    request.account = sim::Account::kAdministrator;
    if (sim::Devices().Open(request, &file)) throw std::runtime_error("cannot open the test device");
  }
  ~KernelMachine() {
    file.reset();
    StopBenchKernelService("kmdftest");
  }
};

void RoundTrip(benchmark::State& state, uint32_t code, bool in_host = false) {
  KernelMachine machine(in_host);
  char in[kBytes], out[kBytes];
  std::memset(in, 0x5A, sizeof in);
  for (auto _ : state) {
    uint32_t n = 0;
    if (machine.file->IoControl(code, in, kBytes, out, kBytes, &n) || n != kBytes) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_KernelQueueRoundTrip(benchmark::State& state) { RoundTrip(state, kEcho); }
void BM_KernelQueueForwardedRoundTrip(benchmark::State& state) { RoundTrip(state, kForwardEcho); }
void BM_KernelHostQueueRoundTrip(benchmark::State& state) { RoundTrip(state, kEcho, true); }

void BM_InProcessStandInRoundTrip(benchmark::State& state) {
  simtest::MachineFolder folder;
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  folder.Open("bench-standin", d);
  sim::Devices().Register("BenchEcho", sim::MakeDevice([](const sim::DeviceOpenRequest&, uint32_t, void* in,
                                                         uint32_t in_length, void* out, uint32_t out_length,
                                                         uint32_t* returned) -> uint32_t {
    if (out_length < in_length) return 122;
    std::memcpy(out, in, in_length);
    *returned = in_length;
    return 0;
  }));
  sim::DeviceOpenRequest request;
  request.name = u"\\\\.\\BenchEcho";
  std::shared_ptr<sim::DeviceFile> file;
  if (sim::Devices().Open(request, &file)) {
    state.SkipWithError("cannot open");
    return;
  }
  char in[kBytes], out[kBytes];
  std::memset(in, 0x5A, sizeof in);
  for (auto _ : state) {
    uint32_t n = 0;
    file->IoControl(kEcho, in, kBytes, out, kBytes, &n);
    benchmark::DoNotOptimize(out);
  }
}

// Answers every message on `fd` with its own bytes until the other end closes.
void EchoSocket(int fd) {
  char buffer[kBytes + kHeader];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    if (::write(fd, buffer, static_cast<size_t>(n)) != n) break;
  }
}

// A request header (code, lengths) and the input out; the answer header and the output back.
void SocketRoundTrips(benchmark::State& state, int fd) {
  char request[kBytes + kHeader], answer[kBytes + kHeader];
  std::memset(request, 0x5A, sizeof request);
  for (auto _ : state) {
    if (::write(fd, request, sizeof request) != static_cast<ssize_t>(sizeof request)) break;
    size_t got = 0;
    while (got < sizeof answer) {
      ssize_t n = ::read(fd, answer + got, sizeof answer - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_LocalSocketRoundTrip(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1]] { EchoSocket(fd); });
  SocketRoundTrips(state, fds[0]);
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

// The same bytes to another process and back over a socket pair: the floor of a path that
// crosses processes, as the kernel host's does (each wake-up also switches address spaces).
void BM_LocalSocketProcessRoundTrip(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  pid_t child = ::fork();
  if (child < 0) {
    state.SkipWithError("fork");
    return;
  }
  if (child == 0) {  // the echo: plain system calls only
    ::close(fds[0]);
    EchoSocket(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  SocketRoundTrips(state, fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
}

BENCHMARK(BM_LocalSocketRoundTrip)->UseRealTime();
BENCHMARK(BM_LocalSocketProcessRoundTrip)->UseRealTime();
BENCHMARK(BM_InProcessStandInRoundTrip);
BENCHMARK(BM_KernelQueueRoundTrip);
BENCHMARK(BM_KernelQueueForwardedRoundTrip);
BENCHMARK(BM_KernelHostQueueRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
