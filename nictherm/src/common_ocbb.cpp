// A data card's write cycle: the ready-word lock, the identity record with the templates and the
// descriptor, the placement of the port-power, port and function records, and the release.
#include <cstdio>
#include <cstring>

#include "common.h"
#include "common_internal.h"
#include "records.h"

namespace nictherm {

using namespace optioncard;

namespace {

// Runs one write cycle of a data card on its DataNode. LockOcbbCard tests the ready word and
// clears the node's record counts, the Write methods place their records, and UnlockOcbbCard sets
// the status and the ready word. Every access to the entry passes RoomFor first and then goes to
// the in-memory copy or to physical memory. The records lie as one power record, the port records,
// then the function records, so the port records must all be written before the first function
// record.
uint64_t PortRecordAddress(const DataNode* node, uint32_t index) {
  return node->DataRecordsAddress + kPowerRecordSize +
         static_cast<uint64_t>(index) * kPortRecordSize;
}

uint64_t FunctionRecordAddress(const DataNode* node, uint32_t ports, uint32_t index) {
  return PortRecordAddress(node, ports) + static_cast<uint64_t>(index) * kFunctionRecordSize;
}

}  // namespace

bool OptionCardLibrary::RoomFor(DataNode* node, uint64_t address, uint32_t length) {
  // Below EntryAddress this subtraction wraps, which the first test then rejects. Comparing length
  // with the space left avoids an overflowing sum: in an entry of 1000 bytes, offset 990 leaves
  // 10, so a length of 20 fails.
  uint64_t offset = address - node->EntryAddress;
  if (address >= node->EntryAddress && offset <= node->EntrySize &&
      length <= node->EntrySize - offset)
    return true;
  // The flag stays set on the node, so a card that fails in every cycle is reported once.
  if (!node->RoomReported) {
    node->RoomReported = true;
    char text[160];
    std::snprintf(
        text, sizeof(text),
        "Option card %04X: its data entry of %u bytes has no room for what the service writes; "
        "the card is skipped",
        node->Key, node->EntrySize);
    if (reporter_ != nullptr) reporter_->ReportSkippedCard(text);
  }
  return false;
}

template <size_t N>
bool OptionCardLibrary::WriteTemplate(DataNode* node, uint64_t address,
                                      const KeyDictionary& dictionary, uint8_t record_count) {
  uint8_t bytes[N];
  // The template is encoded in full before anything is written, so a failed encoding leaves the
  // entry untouched.
  if (!EncodeTemplate(dictionary, record_count, bytes, N)) return false;
  return WriteEntry(node, address, bytes, N);
}

bool OptionCardLibrary::ReadEntry(DataNode* node, uint64_t address, void* destination,
                                  uint32_t length) {
  if (!RoomFor(node, address, length)) return false;
  if (node->MemoryEntry != nullptr) {
    // For an in-memory entry the address serves as an index into MemoryEntry.
    std::memcpy(destination, node->MemoryEntry + address, length);
    return true;
  }
  return ReadPhysicalMemory(destination, address, length) == HWQ_SUCCESS;
}

bool OptionCardLibrary::WriteEntry(DataNode* node, uint64_t address, const void* source,
                                   uint32_t length) {
  if (!RoomFor(node, address, length)) return false;
  if (node->MemoryEntry != nullptr) {
    std::memcpy(node->MemoryEntry + address, source, length);
    return true;
  }
  return WritePhysicalMemory(address, source, length) == HWQ_SUCCESS;
}

bool OptionCardLibrary::EntryHoldsRecords(uint16_t key, uint32_t ports, uint32_t functions) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr) return false;
  // The address just past the last function record gives the length of the whole record area: one
  // power record, the ports and the functions. A result of false may also report the card, through
  // RoomFor.
  uint64_t end = FunctionRecordAddress(node, ports, functions);
  return RoomFor(node, node->DataRecordsAddress,
                 static_cast<uint32_t>(end - node->DataRecordsAddress));
}

bool OptionCardLibrary::LockOcbbCard(uint16_t key) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr || node->ReadyAddress == 0) return false;
  // An in-memory card has no ready word to wait for; any other card is taken only while the word
  // reads free.
  if (!context_->InMemory) {
    Le32 ready;
    if (!ReadEntry(node, node->ReadyAddress, &ready, sizeof(ready))) return false;
    if (ready.Get() != kReadyWordFree) return false;
  }
  // The counts choose the slots of the next records, so each cycle has to start from zero to
  // overwrite the previous one.
  node->PortRecords = 0;
  node->FunctionRecords = 0;
  node->PowerWritten = false;
  return true;
}

bool OptionCardLibrary::UnlockOcbbCard(uint16_t key) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr || node->ReadyAddress == 0) return false;
  // A hold that placed no such record, as when only the identity was written, leaves the status
  // byte alone.
  if (node->PowerWritten || node->PortRecords != 0 || node->FunctionRecords != 0) {
    uint8_t status = kOcbbStatusRecordsWritten;
    WriteEntry(node, node->StatusAddress, &status, sizeof(status));
  }
  Le32 busy;
  busy.Set(kReadyWordBusy);
  // The ready word goes last, after the records and the status, and its write alone decides the
  // result.
  return WriteEntry(node, node->ReadyAddress, &busy, sizeof(busy));
}

bool OptionCardLibrary::WriteBtcdRecord(uint16_t key, BtcdRecord* identity) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr || identity == nullptr || node->Row == nullptr) return false;
  const SupportedDevice& row = *node->Row;
  StampRecord(&identity->header, kIdentityTag, kIdentityType, 0);
  identity->numeport.Set(row.PortCount);
  identity->numfunc.Set(row.FunctionsPerPort);
  identity->sriovcap = 1;
  uint8_t vfs = static_cast<uint8_t>(row.MaxVirtualFunctions);
  // Both bytes carry the same count: 8 virtual functions give 0x0808.
  identity->nummxvf.Set(static_cast<uint16_t>(vfs << 8 | vfs));
  identity->vmqpport.Set(row.QueuesPerPort);
  identity->vmqppf.Set(row.QueuesPerFunction);
  identity->pciebnbr.Set(node->Bus);

  uint8_t status = kOcbbStatusIdentityWritten;
  uint8_t ports = static_cast<uint8_t>(row.PortCount);
  uint8_t functions = static_cast<uint8_t>(ports * static_cast<uint8_t>(row.FunctionsPerPort));
  uint64_t templates = node->LopdTemplatesAddress;
  // The first step that fails sets the status and skips the steps after it. The function
  // template's record count covers all ports: 2 ports with 2 functions each give 4.
  if (!WriteTemplate<kIdentityTemplateSize>(node, node->IdentityTemplateAddress,
                                            kIdentityDictionary, 1)) {
    status = kOcbbStatusIdentityTemplateFailed;
  } else if (!WriteEntry(node, node->IdentityRecordAddress, identity, sizeof(*identity))) {
    status = kOcbbStatusIdentityRecordFailed;
  } else if (!WriteTemplate<kPowerTemplateSize>(node, templates, kPowerDictionary, 1) ||
             !WriteTemplate<kPortTemplateSize>(node, templates + kPowerTemplateSize,
                                               kPortDictionary, ports) ||
             !WriteTemplate<kFunctionTemplateSize>(
                 node, templates + kPowerTemplateSize + kPortTemplateSize, kFunctionDictionary,
                 functions)) {
    status = kOcbbStatusLopdTemplateFailed;
  }
  // The descriptor is written even after a failure, so that the card's entry carries the status of
  // the step that failed.
  node->Descriptor.status = status;
  bool descriptor =
      WriteEntry(node, node->DescriptorAddress, &node->Descriptor, sizeof(node->Descriptor));
  return status == kOcbbStatusIdentityWritten && descriptor;
}

bool OptionCardLibrary::WriteLopdPowerRecord(uint16_t key, LopdPowerRecord* record) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr || record == nullptr) return false;
  StampRecord(&record->header, kLopdTag, kPowerType, 0);
  if (!WriteEntry(node, node->DataRecordsAddress, record, sizeof(*record))) return false;
  node->PowerWritten = true;
  return true;
}

bool OptionCardLibrary::WriteLopdPortRecord(uint16_t key, LopdPortRecord* record) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr || record == nullptr) return false;
  // The count is both the record's number and its slot. It grows only after a successful write, so
  // a failed record leaves no gap.
  StampRecord(&record->header, kLopdTag, kPortType, node->PortRecords);
  if (!WriteEntry(node, PortRecordAddress(node, node->PortRecords), record, sizeof(*record)))
    return false;
  ++node->PortRecords;
  return true;
}

bool OptionCardLibrary::WriteLopdFunctionRecord(uint16_t key, LopdFunctionRecord* record) {
  DataNode* node = FindDataNode(key);
  if (node == nullptr || record == nullptr) return false;
  StampRecord(&record->header, kLopdTag, kFunctionType, node->FunctionRecords);
  // With 2 port records, function record 1 starts one power, two port and one function record past
  // DataRecordsAddress.
  uint64_t at = FunctionRecordAddress(node, node->PortRecords, node->FunctionRecords);
  if (!WriteEntry(node, at, record, sizeof(*record))) return false;
  ++node->FunctionRecords;
  return true;
}

}  // namespace nictherm
