// Shows a simulated server: where it lives, what it runs, and the devices and firmware areas it
// has.
#include <cstdio>
#include <exception>

#include "sim/machine/machine.h"

// Prints the machine's description in two parts: a fixed heading with the name, directory, Windows
// version, account and clock speed, then the remaining sections in the order Sections() gives
// them. An exception on the way goes to stderr and makes the exit code 1.
int main() {
  try {
    sim::Machine& m = sim::Machine::Current();
    const sim::Ini& d = m.Description();
    std::printf("Simulated server \"%s\" in %s\n", d.Get("machine", "name", "?").c_str(),
                m.Dir().c_str());
    std::printf("Windows %s.%s build %s, architecture %s, running as %s, clock x%s\n",
                d.Get("os", "major").c_str(), d.Get("os", "minor").c_str(),
                d.Get("os", "build").c_str(), d.Get("os", "architecture").c_str(),
                d.Get("identity", "account").c_str(), d.Get("clock", "speed", "1").c_str());
    for (const auto& section : d.Sections()) {
      // These four sections feed the heading above, so the listing leaves them out.
      if (section.name == "machine" || section.name == "os" || section.name == "identity" ||
          section.name == "clock")
        continue;
      std::printf("\n[%s]\n", section.name.c_str());
      for (const auto& [key, value] : section.entries)
        std::printf("  %-20s %s\n", key.c_str(), value.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simshow: %s\n", e.what());
    return 1;
  }
}
