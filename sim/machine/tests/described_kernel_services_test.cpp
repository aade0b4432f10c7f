// A machine description's [kernel service <name>] sections: a malformed one stops the machine's
// opening with an error that names its section, key and value.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

// Each case describes one faulty section, tries to open a machine with it and searches the
// resulting error text. `said` is only a fragment of the message, so wording around it can change
// without breaking the test.
TEST(DescribedKernelServices, MalformedSectionsNameWhatIsWrong) {
  struct Case {
    const char* section;
    std::vector<std::pair<const char*, const char*>> entries;
    const char* said;
  };
  const Case cases[] = {
      {"kernel service core",
       {{"image", "core.sys"}, {"start", "later"}},
       "start: \"later\" is not running or installed"},
      {"kernel service core",
       {{"image", "..\\core.sys"}},
       "image: \"..\\core.sys\" is not a plain"},
      {"kernel service core", {{"display_name", "Core"}}, "image: missing"},
      {"kernel service a/b", {{"image", "core.sys"}}, "name: \"a/b\" is not a service name"},
      {"kernel service core",
       {{"image", "core.sys"}, {"interfaces", "{aab1ffb0-1268}"}},
       "interfaces: \"{aab1ffb0-1268}\" is not a {GUID}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    simtest::MachineDescription d;
    // Entries are added one key at a time under the same section name, so a case can leave out a
    // key, as the one without an image does.
    for (const auto& [key, value] : c.entries) d.Set({{c.section, key, value}});
    const std::string error = simtest::OpeningError("described-kernel-service", d);
    // The section must appear in its brackets, for example "[kernel service a/b]", besides the
    // fragment about the key.
    EXPECT_NE(error.find("[" + std::string(c.section) + "]"), std::string::npos) << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

}  // namespace
