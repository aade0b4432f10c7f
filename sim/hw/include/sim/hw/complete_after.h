// The setting by which a device model makes one of its operations take a number of polls:
//   complete_after = <operation> <polls>
// The operation stays busy (or not done) for polls - 1 polls of it and reads done on poll <polls>,
// so that a test can finish it on the last poll a driver's limit allows, or one poll later. What
// counts as a poll of each operation is the model's to say (its header lists them).
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/pci_description.h"

namespace sim {

struct CompleteAfter {
  std::string operation;
  uint32_t polls = 0;  // 1 or more
};

// The section's setting, checked against the model's operations; nullopt when it has none.
inline std::optional<CompleteAfter> ReadCompleteAfter(const pci::SectionReader& r,
                                                      const std::vector<std::string>& operations) {
  const std::optional<std::string> text = r.Text("complete_after");
  if (!text) return std::nullopt;
  char name[32] = {};
  unsigned long long polls = 0;
  int used = 0;
  const bool parsed = std::sscanf(text->c_str(), "%31s %llu%n", name, &polls, &used) == 2 &&
                      used == static_cast<int>(text->size());
  std::string known;
  for (const std::string& op : operations) known += (known.empty() ? "" : ", ") + op;
  if (!parsed || polls == 0 || polls > 0xFFFFFFFFull)
    r.Fail("complete_after", "'" + *text + "' is not '<operation> <polls>' (polls from 1)");
  for (const std::string& op : operations)
    if (op == name) return CompleteAfter{op, static_cast<uint32_t>(polls)};
  r.Fail("complete_after", std::string("'") + name + "' is not one of " + known);
}

}  // namespace sim
