// The in-memory form of a hive and its file format.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/machine/registry_store.h"

namespace sim::registry {

struct Node {
  std::string name;  // spelling as created
  uint64_t id = 0;
  uint64_t last_write = 0;
  std::vector<RegValue> values;                           // creation order
  std::map<std::string, std::unique_ptr<Node>> children;  // by folded name, so in name order

  Node* Child(const std::string& name) const;
  RegValue* Value(const std::string& name);
};

struct Hive {
  uint64_t next_id = 1;
  std::unique_ptr<Node> root;
};

// Hive file: "SIMHIVE1", u32 version (1), u32 0, u64 next id, then the root key.
// Key: u32 name length, name (UTF-8), u64 id, u64 last write, u32 value count, values,
//      u32 subkey count, subkeys. Value: u32 name length, name, u32 type, u32 data length, data.
// All little-endian.
std::string Serialize(const Hive& hive);
// Parses a hive file; false with a description in `error` for anything malformed.
bool Parse(const std::string& bytes, Hive* hive, std::string* error);

uint64_t NowFileTime();

}  // namespace sim::registry
