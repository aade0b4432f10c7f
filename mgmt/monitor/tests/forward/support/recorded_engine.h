// A recorded engine state for the dispatcher's and the answers' tests: every table filled with a
// byte pattern, the index bytes set, a scripted controller behind the engine, SMBIOS structures
// and engine events recorded by the test.
#pragma once
#include <cstdint>
#include <vector>

#include "scripted_controller.h"

namespace forwardtest {

using enginetest::Bytes;

struct Event {
  uint32_t type, code;
  bool operator==(const Event&) const = default;
};

class RecordedEngine {
 public:
  RecordedEngine();
  ~RecordedEngine();
  enginetest::ScriptedController& Controller() { return controller_; }
  // Events raised through the engine's event slot, in order.
  const std::vector<Event>& Events() const;
  // The SMBIOS table the engine's slots find structures in (structures with their strings).
  void Smbios(const std::vector<Bytes>& structures);

 private:
  enginetest::ScriptedController controller_;
};

// Bytes [offset, offset + size) of a record, as the Parts' byte ranges name them.
template <typename Record>
Bytes Range(const Record& record, size_t offset, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(p + offset, p + offset + size);
}

}  // namespace forwardtest
