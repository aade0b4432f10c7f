// The machine's registry: hives kept in the machine's state folder (state/registry/<hive>.hive),
// shared by every process of the machine.
//
// Paths are full Windows-style paths whose first component names the root:
//   HKLM or HKEY_LOCAL_MACHINE or \Registry\Machine       the machine hive
//   HKU or HKEY_USERS or \Registry\User                   the users hive
//   HKCU or HKEY_CURRENT_USER                             HKU\.DEFAULT
//   HKCR or HKEY_CLASSES_ROOT                             HKLM\Software\Classes
//   HKCC or HKEY_CURRENT_CONFIG                           HKLM\System\CurrentControlSet\Hardware
//   Profiles\Current
// e.g. "HKLM\\System\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_1521...".
// Key and value names compare without regard to case and keep the spelling they were created with.
// Subkeys enumerate in name order (ignoring case), values in the order they were created, as on
// Windows. Value data is kept as raw bytes; strings are UTF-16LE with their terminator.
//
// Every call returns a Win32 error code (0 on success): ERROR_FILE_NOT_FOUND for a missing key or
// value, ERROR_NO_MORE_ITEMS past the end of an enumeration, ERROR_ACCESS_DENIED when deleting a
// key that has subkeys, ERROR_KEY_DELETED when a key reference names a key that was deleted,
// ERROR_REGISTRY_CORRUPT when a hive file is malformed (LastError() tells what is wrong; the file
// is left as it is and never overwritten).
//
// Consistency between processes: a hive file is replaced as a whole (temporary file and rename
// under an exclusive lock), and every call first checks with stat whether another process replaced
// it, in which case it is read again. Nothing is cached stale.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

// Value types, with the numbers Windows gives them.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegResourceList = 8,
  kRegFullResourceDescriptor = 9,
  kRegResourceRequirementsList = 10,
  kRegQword = 11,
};

struct RegValue {
  std::string name;  // "" is the key's default value
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

// Sizes and counts of a key, as RegQueryInfoKey reports them (lengths in UTF-16 code units).
struct RegKeyInfo {
  uint32_t subkeys = 0;
  uint32_t max_subkey_name = 0;
  uint32_t values = 0;
  uint32_t max_value_name = 0;
  uint32_t max_value_data = 0;
  uint64_t last_write = 0;  // FILETIME (100 ns since 1601)
};

// A reference to one key: its full path and, when not 0, the identity it had when it was opened.
// Each key gets a new identity when it is created, so a reference to a key that was deleted (and
// perhaps created again under the same name) answers ERROR_KEY_DELETED instead of reaching the new
// key, as an open registry handle does on Windows.
struct RegKeyRef {
  std::string path;
  uint64_t id = 0;
};

// Encoders for value data.
std::vector<uint8_t> RegStringData(const std::string& utf8);  // UTF-16LE with terminator
std::vector<uint8_t> RegMultiStringData(const std::vector<std::string>& utf8_strings);
std::vector<uint8_t> RegDwordData(uint32_t value);
std::vector<uint8_t> RegQwordData(uint64_t value);
// Decoders: strings up to the first terminator; a multi-string up to its empty string.
std::string RegDataToString(const std::vector<uint8_t>& data);
std::vector<std::string> RegDataToMultiString(const std::vector<uint8_t>& data);

// Many changes applied with one write per hive (machine set-up writes thousands of keys this way).
class RegistryBatch {
 public:
  void CreateKey(const std::string& path);
  void SetValue(const std::string& key_path, const std::string& name, uint32_t type,
                std::vector<uint8_t> data);
  void SetString(const std::string& key_path, const std::string& name, const std::string& utf8,
                 uint32_t type = kRegSz);
  void SetDword(const std::string& key_path, const std::string& name, uint32_t value);
  void SetQword(const std::string& key_path, const std::string& name, uint64_t value);
  void SetMultiString(const std::string& key_path, const std::string& name,
                      const std::vector<std::string>& strings);
  void SetBinary(const std::string& key_path, const std::string& name, const void* data,
                 size_t size);
  void DeleteTree(const std::string& path);
  bool Empty() const { return ops_.empty(); }

 private:
  friend class RegistryStore;
  struct Op {
    enum Kind { kCreate, kSet, kDeleteTree } kind;
    std::string path;
    RegValue value;
  };
  std::vector<Op> ops_;
};

class RegistryStore : public MachineComponent {
 public:
  explicit RegistryStore(Machine& machine);
  ~RegistryStore() override;

  // --- Keys ---------------------------------------------------------------------------------
  // Opens an existing key: fills its reference (with identity). ERROR_FILE_NOT_FOUND when missing.
  uint32_t OpenKey(const std::string& path, RegKeyRef* ref = nullptr);
  // Creates the key and any missing parents; `created` tells whether the key itself is new.
  uint32_t CreateKey(const std::string& path, RegKeyRef* ref = nullptr, bool* created = nullptr);
  bool KeyExists(const std::string& path);
  // Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some). Root keys cannot go.
  uint32_t DeleteKey(const RegKeyRef& key);
  uint32_t DeleteKey(const std::string& path) { return DeleteKey(RegKeyRef{path}); }
  // Deletes a key with everything below it.
  uint32_t DeleteTree(const RegKeyRef& key);
  uint32_t DeleteTree(const std::string& path) { return DeleteTree(RegKeyRef{path}); }
  uint32_t QueryKeyInfo(const RegKeyRef& key, RegKeyInfo* info);
  // The index-th subkey in name order: its name as spelled and its last write time.
  uint32_t EnumKey(const RegKeyRef& key, uint32_t index, std::string* name,
                   uint64_t* last_write = nullptr);
  std::vector<std::string> SubkeyNames(const std::string& path);

  // --- Values -------------------------------------------------------------------------------
  uint32_t SetValue(const RegKeyRef& key, const std::string& name, uint32_t type, const void* data,
                    size_t size);
  uint32_t GetValue(const RegKeyRef& key, const std::string& name, RegValue* value);
  uint32_t DeleteValue(const RegKeyRef& key, const std::string& name);
  uint32_t EnumValue(const RegKeyRef& key, uint32_t index, RegValue* value);

  // Conveniences by path for the simulation and tests; Set* create the key when it is missing.
  uint32_t SetValue(const std::string& path, const std::string& name, uint32_t type,
                    const std::vector<uint8_t>& data);
  uint32_t SetString(const std::string& path, const std::string& name, const std::string& utf8,
                     uint32_t type = kRegSz);
  uint32_t SetDword(const std::string& path, const std::string& name, uint32_t value);
  uint32_t SetMultiString(const std::string& path, const std::string& name,
                          const std::vector<std::string>& strings);
  std::optional<RegValue> GetValue(const std::string& path, const std::string& name);
  std::optional<std::string> GetString(const std::string& path, const std::string& name);
  std::optional<uint32_t> GetDword(const std::string& path, const std::string& name);
  std::vector<RegValue> Values(const std::string& path);

  // Applies every change of the batch, with one write per hive touched.
  uint32_t Apply(const RegistryBatch& batch);

  // What went wrong in the last failing call (bad path, malformed hive file, I/O error).
  std::string LastError() const;
  // The host file holding a hive ("HKLM" or "HKU").
  std::string HiveFile(const std::string& hive) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Normalises a root name and splits a full path: {"HKLM", {"System", "CurrentControlSet"}}.
// nullopt when the root is unknown or a component is empty where that is not allowed.
struct RegPath {
  std::string hive;  // "HKLM" or "HKU"
  std::vector<std::string> components;
  std::string Join() const;
};
std::optional<RegPath> ParseRegPath(const std::string& path);

// Windows' case folding of names, for keys that compare without regard to case (UTF-8 in and out).
std::string RegFoldCase(const std::string& utf8);

}  // namespace sim
