// What one line of debugger output costs: OutputDebugStringA of a line as the NIC library's trace
// writes it (ASCII), of a line with UTF-8 text and of a line in code page 1252, into the machine's
// debug-output.log. Reference in the same run: one appending write(2) of the same line to a file
// of the machine's state folder, the floor of a text written on its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "sim/machine/machine.h"
#include "sim/machine/outputs.h"
#include "sim/testing/machine_folder.h"

namespace {

// The log is emptied this often, so that a long run does not fill the disk.
constexpr int64_t kLinesPerClear = 1 << 16;

const char kAsciiLine[] =
    "00000040:00012: HwqReadMacRegister32: adapter 0x00005581A2C0 offset 0x00010 value 0x600D\n";
const char kUtf8Line[] =
    "00000040:00012: Orvik\xC2\xAE Ethernet 10G 2P Server Adapter \xE2\x80\x94 offset 0x00010\n";
const char kCp1252Line[] =
    "00000040:00012: Orvik\xAE Ethernet 10G 2P Server Adapter \x97 offset 0x00010 value 0x600D\n";

void DebugLine(benchmark::State& state, const char* line) {
  sim::ClearDebugOutput();
  int64_t written = 0;
  for (auto _ : state) {
    OutputDebugStringA(line);
    if (++written % kLinesPerClear == 0) {
      state.PauseTiming();
      sim::ClearDebugOutput();
      state.ResumeTiming();
    }
  }
  const std::string output = sim::ReadDebugOutput();
  if (written % kLinesPerClear != 0 && (output.empty() || output.back() != '\n'))
    state.SkipWithError("the lines did not arrive");
  sim::ClearDebugOutput();
  state.SetItemsProcessed(state.iterations());
}

void BM_DebugLineAscii(benchmark::State& state) {
  DebugLine(state, kAsciiLine);
}
void BM_DebugLineUtf8(benchmark::State& state) {
  DebugLine(state, kUtf8Line);
}
void BM_DebugLineCp1252(benchmark::State& state) {
  DebugLine(state, kCp1252Line);
}
BENCHMARK(BM_DebugLineAscii);
BENCHMARK(BM_DebugLineUtf8);
BENCHMARK(BM_DebugLineCp1252);

// Reference: the line written with one appending write of its own.
void BM_WriteLineAlone(benchmark::State& state) {
  const std::string path = sim::Machine::Current().StatePath("bench-write-line.log");
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    state.SkipWithError("no file");
    return;
  }
  const size_t length = std::strlen(kAsciiLine);
  int64_t written = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, kAsciiLine, length));
    if (++written % kLinesPerClear == 0) {
      state.PauseTiming();
      if (::ftruncate(fd, 0) != 0) state.SkipWithError("the file did not empty");
      state.ResumeTiming();
    }
  }
  ::close(fd);
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLineAlone);

}  // namespace

int main(int argc, char** argv) {
  simtest::MachineDescription d;
  d.MachineName("bench").MemorySize("1M");
  simtest::MachineFolder machine("bench-debug-output-line", d);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
