// Prints a simulated server's event log: every log, or the ones named on the command line.
//   simevents [log ...]
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "sim/machine/eventlog.h"
#include "sim/machine/machine.h"

int main(int argc, char** argv) {
  try {
    sim::Machine& machine = sim::Machine::Current();
    sim::EventLog& events = machine.Get<sim::EventLog>();
    std::vector<std::string> logs(argv + 1, argv + argc);
    // Without arguments every log the machine has is shown; if there are none, the loop below does
    // nothing and the exit code is 0.
    if (logs.empty()) logs = events.Logs();
    if (logs.empty()) std::printf("The event log of %s is empty.\n", machine.Dir().c_str());
    int status = 0;
    for (const auto& log : logs) {
      // Declared inside the loop so that one log's error is not reported again for the next.
      std::string error;
      auto records = events.Read(log, &error);
      std::printf("%s log: %zu entries\n", log.c_str(), records.size());
      for (const auto& r : records) {
        std::time_t t = r.time_generated;
        char when[32];
        // Times are shown in the local zone of the computer running this tool.
        std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", std::localtime(&t));
        std::printf("#%u %s %-11s %s category %u event %u:", r.record_number, when,
                    sim::EventTypeName(r.type), r.source.c_str(), r.category, r.event_id);
        // Strings "a" and "b" come out as ": a | b", the colon being printed by the line above.
        for (size_t i = 0; i < r.strings.size(); ++i)
          std::printf("%s %s", i ? " |" : "", r.strings[i].c_str());
        if (!r.data.empty()) std::printf(" [%zu bytes of data]", r.data.size());
        std::printf("\n");
      }
      // Checked after the records, so whatever was read is still printed; the remaining logs
      // follow, and the exit code stays 1.
      if (!error.empty()) {
        std::fprintf(stderr, "simevents: %s\n", error.c_str());
        status = 1;
      }
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simevents: %s\n", e.what());
    return 1;
  }
}
