// Extracting a package of about 100 MB in 2,000 members (text that deflates well and data that
// does not, some stored): the package stub's archive reader against `unzip -q -o` on the same
// archive, each into a new folder. Goal: the stub at least as fast (ratio <= 1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/testing/machine_folder.h"
#include "zip_file.h"

namespace fs = std::filesystem;

namespace {

// zip and unzip are programs of the build machine: the parentheses keep the platform layer's
// system(), which runs commands on the simulated machine, out of the call.
int HostSystem(const std::string& command) {
  return (std::system)(command.c_str());
}

struct Package {
  simtest::MachineFolder machine;
  fs::path archive;  // host path of C:\pkg\big.zip
  fs::path drive;    // host folder of C:
  Package() {
    machine.Open("bench-extract", simtest::MachineDescription());
    drive = machine.path() / "fs" / "C";
    fs::path members = fs::temp_directory_path() / ("bench-members-" + std::to_string(getpid()));
    fs::remove_all(members);
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
      text += "line " + std::to_string(i) + " of a member that deflates well\r\n";
    for (int i = 0; i < 2000; ++i) {
      fs::path file = members / ("dir" + std::to_string(i % 40)) / ("member" + std::to_string(i));
      fs::create_directories(file.parent_path());
      std::ofstream out(file.string() + (i % 5 == 0 ? ".bin" : ".txt"), std::ios::binary);
      size_t size = 20000 + random() % 60000;
      if (i % 5 == 0) {
        std::string bytes(size, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        out << bytes;
      } else {
        out << text.substr(random() % 1000, size);
      }
    }
    archive = drive / "pkg" / "big.zip";
    fs::create_directories(archive.parent_path());
    std::string command =
        "cd '" + members.string() + "' && zip -q -r -n .bin '" + archive.string() + "' .";
    if (HostSystem(command) != 0) std::abort();
    fs::remove_all(members);
  }
};

Package& ThePackage() {
  static Package package;
  return package;
}

void BM_ZpkstubExtractAll(benchmark::State& state) {
  Package& p = ThePackage();
  fs::create_directories(p.drive / "out");  // each side creates its own folder inside
  int n = 0;
  for (auto _ : state) {
    std::u16string folder = u"C:\\out\\stub" + std::u16string(1, u'0' + (n++ % 10));
    zpkzip::ZIP_File zip;
    if (zip.Open(u"C:\\pkg\\big.zip", true) != 0 ||
        zip.ExtractAll(folder.c_str(), nullptr, nullptr) != 0) {
      state.SkipWithError("extraction failed");
      break;
    }
    state.PauseTiming();
    fs::remove_all(p.drive / "out");
    fs::create_directories(p.drive / "out");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ZpkstubExtractAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnzipReference(benchmark::State& state) {
  Package& p = ThePackage();
  fs::create_directories(p.drive / "out");  // each side creates its own folder inside
  int n = 0;
  for (auto _ : state) {
    fs::path folder = p.drive / "out" / ("unzip" + std::to_string(n++ % 10));
    std::string command = "unzip -q -o '" + p.archive.string() + "' -d '" + folder.string() + "'";
    if (HostSystem(command) != 0) {
      state.SkipWithError("unzip failed");
      break;
    }
    state.PauseTiming();
    fs::remove_all(p.drive / "out");
    fs::create_directories(p.drive / "out");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UnzipReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
