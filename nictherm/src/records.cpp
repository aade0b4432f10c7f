// The stamp of a record header, written ahead of every record the service publishes.
#include <cstring>

#include "records.h"

namespace nictherm {

void StampRecord(optioncard::RecordHeader* header, const char (&tag)[4], uint8_t type,
                 uint8_t instance) {
  std::memcpy(header->tag, tag, 4);
  header->type = type;
  header->instance = instance;
  header->reserved[0] = 0;
  header->reserved[1] = 0;
}

}  // namespace nictherm
