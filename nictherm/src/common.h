// The option-card library "Common": finds the firmware's option-card sensor and data areas through
// the SMBIOS anchors, keeps one node per supported card, names each card by a key, and rewrites a
// card's sensor block or writes a data card's templates and records. Physical memory is reached
// only through the hardware-access library, one mapping per read or write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq.h"
#include "optioncard_dictionaries.h"
#include "optioncard_layout.h"

namespace nictherm {

// ---- Supported devices ----------------------------------------------------------------------
struct SupportedDevice {
  uint16_t DeviceId;
  uint16_t SubsystemId;  // kAnySubsystem for any
  uint32_t Kind;         // 1 and 3: 10 GbE cards; 2: gigabit cards
  uint16_t PortCount;
  uint16_t FunctionsPerPort;
  uint16_t MaxVirtualFunctions;
  uint16_t QueuesPerPort;
  uint16_t QueuesPerFunction;
  uint16_t Unused;
};
static_assert(sizeof(SupportedDevice) == 20);
inline constexpr uint16_t kAnySubsystem = 0xFFFF;

// The table row for a device ID and subsystem ID, or null.
const SupportedDevice* LookupSupportedDevice(uint16_t device_id, uint16_t subsystem_id);
// Reads function 0 at (bus, device) and looks it up; null when it cannot be read or is unknown.
const SupportedDevice* FindSupportedDevice(uint16_t bus, uint16_t device);

struct PciIds {
  uint16_t DeviceId;
  uint16_t VendorId;
  uint16_t SubsystemId;
  uint16_t SubsystemVendorId;
};
bool ReadPciIds(uint16_t bus, uint16_t device, PciIds* ids);

// ---- Keys, nodes and the context --------------------------------------------------------------
inline constexpr uint16_t kSensorKeyMark = 0x1000;
inline constexpr uint16_t kDataKeyMark = 0x100;
inline constexpr uint32_t kContextMarker = 0xDEADBEEF;
inline constexpr size_t kDebugEntrySize = 8192;
inline constexpr uint32_t kMaxDebugCards = 8;

struct CardKey {
  uint16_t Key;
  uint16_t Bus;
  uint16_t Device;
};
static_assert(sizeof(CardKey) == 6);

struct SensorNode {
  SensorNode* Next;
  uint8_t* MemoryBlock;  // 96 bytes, debug mode only
  uint64_t BlockAddress;
  uint16_t Key;
  uint16_t Bus;
  uint16_t Device;
};

struct DataNode {
  DataNode* Next;
  uint8_t* MemoryEntry;  // kDebugEntrySize bytes, debug mode only
  const SupportedDevice* Row;
  optioncard::OcbbDescriptor Descriptor;  // image of the card descriptor
  uint64_t EntryAddress;
  uint64_t DescriptorAddress;
  uint64_t IdentityTemplateAddress;
  uint64_t IdentityRecordAddress;
  uint64_t LopdTemplatesAddress;
  uint64_t DataRecordsAddress;
  uint64_t StatusAddress;
  uint64_t ReadyAddress;
  uint16_t Key;
  uint16_t Bus;
  uint16_t Device;
  uint8_t PortRecords;      // written in this cycle
  uint8_t FunctionRecords;  // written in this cycle
  bool PowerWritten;        // in this cycle
  // The entry's size (the area's stride, or the in-memory entry's); nothing is written past it.
  uint32_t EntrySize;
  bool RoomReported;  // a write that did not fit was reported once
};

struct OptionCardContext {
  SensorNode* SensorNodes;
  DataNode* DataNodes;
  CardKey* SensorKeys;
  CardKey* DataKeys;
  uint64_t SensorAreaAddress;
  uint64_t DataAreaAddress;
  uint64_t SensorIntervalAddress;  // 0 without a usable sensor area
  uint32_t Marker;
  uint32_t SensorNodeCount;
  uint32_t DataNodeCount;
  uint32_t DataStride;
  bool InMemory;  // debug mode: the cards live in process memory
};

// Where the library reports a card it skips (once per card): the running service.
class SkippedCardReporter {
 public:
  virtual ~SkippedCardReporter() = default;
  virtual void ReportSkippedCard(const char* text) = 0;
};

// ---- Errors: the library's codes, from 0 in this order -----------------------------------------
enum : uint32_t {
  kCommonNoError,           // 0
  kCommonNoPhysicalMemory,  // 1
  kCommonNoMemory,          // 2
  kCommonNoAddress,         // 3
  kCommonNoSmbios,          // 4
  kCommonOcsdHeader,        // 5
  kCommonOcsdCards,         // 6
  kCommonOcsdAdd,           // 7
  kCommonOcbbHeader,        // 8
  kCommonOcbbCards,         // 9
  kCommonOcbbAdd,           // 10
};

// ---- The library ----------------------------------------------------------------------------
// The running service holds the one library object of the process: the option-card context
// over the firmware's areas (or the cards invented in debug mode) and the library's error code.
class OptionCardLibrary {
 public:
  OptionCardLibrary() = default;
  // Frees a context that was never released; the hardware-access library is left as it is.
  ~OptionCardLibrary();
  OptionCardLibrary(const OptionCardLibrary&) = delete;
  OptionCardLibrary& operator=(const OptionCardLibrary&) = delete;

  void SetReporter(SkippedCardReporter* reporter) { reporter_ = reporter; }
  uint32_t Error() const { return error_; }
  const char* GetCommonErrorText() const;

  // Starts the hardware-access library and reads both areas into the context.
  bool InitializeCommon();
  // Frees the context and releases the hardware-access library; false without a valid context.
  bool ReleaseCommon();
  // Debug mode: the hardware-access library and an empty context for in-memory cards, made
  // current; false (the library released again) when either cannot be had.
  bool StartDebugContext();
  // An empty context for in-memory cards, made current.
  bool CreateDebugContext();
  bool ContextValid() const;
  // The current context, for reading (null without one).
  const OptionCardContext* Context() const { return context_; }

  bool FindOptionCardAreas(uint64_t* sensor_address, uint64_t* data_address);
  // Read one area into the nodes and key list of a context being built.
  bool ReadOcsdArea(OptionCardContext* context, uint64_t address);
  bool ReadOcbbArea(OptionCardContext* context, uint64_t address);

  uint32_t GetSensorInterval() const;  // milliseconds
  bool UpdateSensorRecord(uint16_t key, const HWQ_THERMAL_DATA& thermal);

  bool LockOcbbCard(uint16_t key);
  bool UnlockOcbbCard(uint16_t key);
  bool WriteBtcdRecord(uint16_t key, optioncard::BtcdRecord* identity);
  bool WriteLopdPowerRecord(uint16_t key, optioncard::LopdPowerRecord* record);
  bool WriteLopdPortRecord(uint16_t key, optioncard::LopdPortRecord* record);
  bool WriteLopdFunctionRecord(uint16_t key, optioncard::LopdFunctionRecord* record);
  // True when the card's entry holds the port-power record and `ports` port and `functions`
  // function records; a card whose entry does not is reported once.
  bool EntryHoldsRecords(uint16_t key, uint32_t ports, uint32_t functions);

  bool CreateDebugOptionCards(const uint16_t* buses, const uint16_t* devices, uint32_t count);

  SensorNode* FindSensorNode(uint16_t key) const;
  DataNode* FindDataNode(uint16_t key) const;

 private:
  // Reads or writes `length` bytes at `address` of a data card (an address of one of its
  // parts): in process memory in debug mode, else physical memory. A range that does not lie
  // inside the card's entry is refused, and reported once per card.
  bool ReadEntry(DataNode* node, uint64_t address, void* destination, uint32_t length);
  bool WriteEntry(DataNode* node, uint64_t address, const void* source, uint32_t length);
  bool RoomFor(DataNode* node, uint64_t address, uint32_t length);
  template <size_t N>
  bool WriteTemplate(DataNode* node, uint64_t address, const optioncard::KeyDictionary& dictionary,
                     uint8_t record_count);

  OptionCardContext* context_ = nullptr;
  uint32_t error_ = kCommonNoError;
  SkippedCardReporter* reporter_ = nullptr;
};

// Finds the anchors in a raw SMBIOS table: the first "$OCS" and the first "$OCB" whose 8-byte
// address lies inside the table; 0 for one that is not there.
void ScanSmbiosForAnchors(const uint8_t* table, size_t size, uint64_t* sensor_address,
                          uint64_t* data_address);
// Frees a context's nodes (with their in-memory blocks) and key lists, and the context.
void FreeContext(OptionCardContext* context);

// Physical memory: maps exactly the range, copies, unmaps. The mapping's failure status, else
// the unmap's status.
HWQ_STATUS ReadPhysicalMemory(void* destination, uint64_t address, uint32_t length);
HWQ_STATUS WritePhysicalMemory(uint64_t address, const void* source, uint32_t length);

}  // namespace nictherm
