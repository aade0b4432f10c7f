// What the service writes into a data card's entry besides the values: the templates of the key
// dictionaries (optioncard_dictionaries.h, written with optioncard::EncodeTemplate), by which the
// firmware reads the records, and the header stamped on every record.
#pragma once
#include <cstdint>

#include "optioncard_dictionaries.h"
#include "optioncard_layout.h"

namespace nictherm {

// Tag, type and instance of a record; the two bytes after them zero.
void StampRecord(optioncard::RecordHeader* header, const char (&tag)[4], uint8_t type,
                 uint8_t instance);

}  // namespace nictherm
