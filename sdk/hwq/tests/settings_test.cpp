// Settings kept in the adapter record: IPsec SA table, 5-tuple and flow filters with their
// generated entries, time synchronisation values, value names, DMA memory.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Each test gets a new fixture object, so changes a test makes to adapter_ or to its replaced
// operations do not carry over to the next one. The tests call the public functions and then read
// the adapter record directly, which lets them tell a stored copy from a stored pointer.
class Settings : public CoreTest {
 protected:
  // Overriding replaces the base set-up, so it is called explicitly and comes before Open. The
  // operations are replaced after Open because they belong to the adapter record it returns.
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
    // These counts fix the array lengths used below: the tuple tests pass 4 entries (kind 1) and
    // the flow test passes 3. A larger count here needs larger caller arrays, or the copies would
    // run past their ends.
    adapter_->Operations.GetMaxFilterCount = [](HWQ_ADAPTER_HANDLE, uint32_t kind) {
      return kind == 1 ? 4u : 3u;
    };
    // Two entries, matching the two-element SA arrays in the IPsec test.
    adapter_->Operations.GetIpsecSaTableSize = [](HWQ_ADAPTER_HANDLE) { return 2u; };
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

// A candidate pair is dropped when one of its values is already used by a caller's filter. Here 31
// -> 37 is dropped, so the first generated entry is the next pair, 67 -> 71, written to both the
// addresses and the ports.
TEST_F(Settings, TupleFiltersSkipCandidatesThatCollideWithTheCallersFilters) {
  adapter_->MacType = 1;  // queues rotate below MAC type 64
  HWQ_TUPLE_FILTER callers[4] = {};
  callers[0].DestinationPort = 37;  // collides with candidate 0 (31 -> 37)
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = callers;
  config.Settings[0] = 0x77;
  EXPECT_EQ(HwqConfigureTupleFilters(adapter_, &config, 1), HWQ_SUCCESS);
  const HWQ_TUPLE_FILTER_CONFIGURATION& own = adapter_->TupleFilterConfiguration;
  EXPECT_NE(own.Entries, callers) << "the adapter keeps its own copy of the filters";
  EXPECT_EQ(own.Settings[0], 0x77);
  EXPECT_EQ(own.Generated[0].SourceAddress, 67u);
  EXPECT_EQ(own.Generated[0].DestinationAddress, 71u);
  EXPECT_EQ(own.Generated[0].SourcePort, 67);
  EXPECT_EQ(own.Generated[0].DestinationPort, 71);
  // The queue follows the position in Generated, not the candidate number: the skipped candidate
  // uses up no queue, and entries 0 to 3 get 0, 1, 2, 0.
  EXPECT_EQ(own.Generated[0].Queue, 0);
  EXPECT_EQ(own.Generated[1].Queue, 1);
  EXPECT_EQ(own.Generated[2].Queue, 2);
  EXPECT_EQ(own.Generated[3].Queue, 0);
  EXPECT_NE(own.Generated[9].SourceAddress, 0u) << "all ten are generated";

  // Reading the configuration copies the filters into the caller's array.
  HWQ_TUPLE_FILTER copy[4] = {};
  HWQ_TUPLE_FILTER_CONFIGURATION out = {};
  // The caller supplies the storage before the call. The pointer must still be its own afterwards,
  // although the other fields are overwritten from the adapter.
  out.Entries = copy;
  EXPECT_EQ(HwqGetTupleFilterConfiguration(adapter_, &out), HWQ_SUCCESS);
  EXPECT_EQ(out.Entries, copy);
  EXPECT_EQ(copy[0].DestinationPort, 37);
  EXPECT_EQ(out.Generated[0].SourceAddress, 67u);

  // Allocation asked without a caller array is refused.
  config.Entries = nullptr;
  EXPECT_EQ(HwqConfigureTupleFilters(adapter_, &config, 1), HWQ_INVALID_PARAMETER);
}

// 64 is the first MAC type without rotation, so this pins the boundary itself. All generated
// entries are checked, because entry 0 has queue 0 in either case.
TEST_F(Settings, TupleFilterQueuesAreZeroFromMacType64) {
  adapter_->MacType = 64;
  HWQ_TUPLE_FILTER callers[4] = {};
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = callers;
  EXPECT_EQ(HwqConfigureTupleFilters(adapter_, &config, 1), HWQ_SUCCESS);
  for (const HWQ_TUPLE_FILTER& filter : adapter_->TupleFilterConfiguration.Generated) {
    EXPECT_EQ(filter.Queue, 0);
  }
}

TEST_F(Settings, FlowFiltersAreGeneratedInTheLastAddressWord) {
  HWQ_FLOW_FILTER callers[3] = {};
  // The colliding value sits in the second entry, so a check of the first caller filter alone
  // would miss it.
  callers[1].SourceAddress[0] = 31;  // collides with candidate 0
  HWQ_FLOW_FILTER_CONFIGURATION config = {};
  config.Entries = callers;
  EXPECT_EQ(HwqConfigureFlowFilters(adapter_, &config, 1), HWQ_SUCCESS);
  const HWQ_FLOW_FILTER& first = adapter_->FlowFilterConfiguration.Generated[0];
  EXPECT_EQ(first.Valid, 1u);
  EXPECT_EQ(first.SourceAddress[3], 67u);
  EXPECT_EQ(first.DestinationAddress[3], 71u);
  EXPECT_EQ(first.SourceAddress[0], 0u);
  // 0x800 is the EtherType of IPv4, which goes with an address held in a single 32-bit word.
  EXPECT_EQ(first.EtherType, 0x800);
  // Queues rotate over three here too: 4 mod 3 is 1.
  EXPECT_EQ(adapter_->FlowFilterConfiguration.Generated[4].Queue, 1);
  // Without allocation the configuration is only copied.
  HWQ_FLOW_FILTER_CONFIGURATION plain = {};
  // Entries is null in this configuration, so a plain structure copy would lose the array
  // allocated by the first call.
  plain.Settings[3] = 9;
  EXPECT_EQ(HwqConfigureFlowFilters(adapter_, &plain, 0), HWQ_SUCCESS);
  EXPECT_EQ(adapter_->FlowFilterConfiguration.Settings[3], 9);
  EXPECT_NE(adapter_->FlowFilterConfiguration.Entries, nullptr) << "the adapter keeps its array";
}

TEST_F(Settings, FilterArraysThatCannotBeAllocatedAreReported) {
  HWQ_TUPLE_FILTER callers[4] = {};
  HWQ_TUPLE_FILTER_CONFIGURATION config = {};
  config.Entries = callers;
  // With 0 the very next allocation fails, and the failure lasts: both the filter call and the SA
  // table call below run into it.
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqConfigureTupleFilters(adapter_, &config, 1), HWQ_RESOURCE_ALLOCATION_FAILED);
  // After the failure the record must not be left pointing at the caller's array, which lives on
  // this test's stack.
  EXPECT_EQ(adapter_->TupleFilterConfiguration.Entries, nullptr);
  HWQ_IPSEC_SA_TABLE table = {};
  EXPECT_EQ(HwqSetIpsecSaTable(adapter_, &table), HWQ_RESOURCE_ALLOCATION_FAILED);
  FailAllocationsAfter(-1);
}

TEST_F(Settings, TheIpsecTableIsCopiedInAndOut) {
  HWQ_IPSEC_SA entries[2] = {};
  // The mark is in the second entry, so it arrives only if the copy covers the full table size and
  // not just one entry.
  entries[1].Words[3] = 0xFEED;
  HWQ_IPSEC_SA_TABLE table = {entries, 1, {}};
  EXPECT_EQ(HwqSetIpsecSaTable(adapter_, &table), HWQ_SUCCESS);
  EXPECT_NE(adapter_->IpsecSaTable.Entries, entries);
  EXPECT_EQ(adapter_->IpsecSaTable.Entries[1].Words[3], 0xFEEDu);
  EXPECT_EQ(adapter_->IpsecSaTable.CurrentIndex, 1);
  HWQ_IPSEC_SA copy[2] = {};
  HWQ_IPSEC_SA_TABLE out = {copy, 0, {}};
  EXPECT_EQ(HwqGetIpsecSaTable(adapter_, &out), HWQ_SUCCESS);
  // The caller's pointer survives while CurrentIndex changes from 0 to 1, so the entries are
  // copied into the caller's array instead of the adapter's own pointer being handed out.
  EXPECT_EQ(out.Entries, copy);
  EXPECT_EQ(out.CurrentIndex, 1);
  EXPECT_EQ(copy[1].Words[3], 0xFEEDu);
  EXPECT_EQ(HwqSetIpsecSaTable(adapter_, nullptr), HWQ_INVALID_PARAMETER);
}

// A scaled value stands for Value * 1000^Exponent. Normalizing brings both to the lower exponent:
// 5 at 0 becomes 5 * 1000 * 1000 at -2, while b is already there.
TEST_F(Settings, ScaledValues) {
  HWQ_SCALED_VALUE a = {5, 0};
  HWQ_SCALED_VALUE b = {3, -2};
  EXPECT_EQ(HwqNormalizeScaledValues(&a, &b), HWQ_SUCCESS);
  EXPECT_EQ(a.Value, 5000000u);
  EXPECT_EQ(a.Exponent, -2);
  EXPECT_EQ(HwqNormalizeScaledValues(&a, nullptr), HWQ_INVALID_PARAMETER);

  // The reciprocal starts from 1000 at the source's exponent plus one and moves factors of
  // 1000 into the value while the division is not exact and the exponent is above 0.
  HWQ_SCALED_VALUE period = {8, -3};
  HWQ_SCALED_VALUE frequency = {};
  EXPECT_EQ(HwqScaledValueReciprocal(&period, &frequency), HWQ_SUCCESS);
  EXPECT_EQ(frequency.Value, 125u);
  EXPECT_EQ(frequency.Exponent, -2);
  HWQ_SCALED_VALUE seven = {7, 1};
  EXPECT_EQ(HwqScaledValueReciprocal(&seven, &frequency), HWQ_SUCCESS);
  EXPECT_EQ(frequency.Value, 142857142u);  // 10^9 / 7, after two steps down to exponent 0
  EXPECT_EQ(frequency.Exponent, 0);
  // A zero source has no reciprocal. The output still holds 142857142 from the call before, so
  // reading 0 shows that it is cleared on failure.
  HWQ_SCALED_VALUE zero = {0, 0};
  EXPECT_EQ(HwqScaledValueReciprocal(&zero, &frequency), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(frequency.Value, 0u);

  HWQ_SCALED_VALUE x = {2, -1};
  HWQ_SCALED_VALUE y = {4, 0};
  // The ratio is the second value over the first, in whole numbers: 4 at 0 is 4000 at -1, and 4000
  // / 2 is 2000. Swapped, 2 / 4000 truncates to 0, and a zero divisor also gives 0.
  EXPECT_EQ(HwqScaledValueRatio(&x, &y), 2000u);
  EXPECT_EQ(HwqScaledValueRatio(&y, &x), 0u);
  EXPECT_EQ(HwqScaledValueRatio(&zero, &y), 0u);
}

TEST_F(Settings, SdpOutputNeedsAPulseSlowerThanTheClock) {
  HWQ_SCALED_VALUE clock = {8, -3};  // 8 ns as 8e-3 us, in the same scale as the pulse
  // The clock period has to be set first, since HwqSetSdpOutput receives only the pulse and
  // compares it with the stored period.
  EXPECT_EQ(HwqSetTimeSyncClockPeriod(adapter_, &clock), HWQ_SUCCESS);
  HWQ_SCALED_VALUE pulse = {1, 0};
  EXPECT_EQ(HwqSetSdpOutput(adapter_, &pulse, 2), HWQ_SUCCESS);
  EXPECT_EQ(adapter_->TimeSyncSettings.SdpPin, 2);
  EXPECT_EQ(adapter_->TimeSyncSettings.SdpPulsePeriod.Value, 1u);
  EXPECT_TRUE(Printed("Sdp Delay = "));
  // At exponent -9 the clock's 8 would be 8 * 1000^6, so a pulse of 1 is far shorter than one
  // clock period.
  HWQ_SCALED_VALUE tiny = {1, -9};
  EXPECT_EQ(HwqSetSdpOutput(adapter_, &tiny, 3), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(adapter_->TimeSyncSettings.SdpPin, 0) << "pin and delay are cleared";
  EXPECT_EQ(HwqSetSdpOutput(adapter_, nullptr, 3), HWQ_INVALID_PARAMETER);
}

// Registering returns the value itself, so a call can stand where the value is used. A second name
// for a known value is ignored, and a long name is cut to 128 characters, not counting the
// terminator.
TEST_F(Settings, ValueNamesAreKeptOncePerValue) {
  EXPECT_EQ(HwqRegisterValueName(0x51, "First"), 0x51u);
  EXPECT_EQ(HwqRegisterValueName(0x51, "Second"), 0x51u);
  EXPECT_STREQ(HwqGetRegisteredValueName(0x51), "First");
  EXPECT_EQ(HwqGetRegisteredValueName(0x52), nullptr);
  std::string longText(300, 'x');
  HwqRegisterValueName(0x53, longText.c_str());
  EXPECT_EQ(strlen(HwqGetRegisteredValueName(0x53)), 128u);
}

TEST_F(Settings, RecordsAreCopiedWhole) {
  HWQ_PACKET_OFFLOAD_SETTINGS in = {};
  // A mark this far into the record is lost if the copy stops early.
  in.Bytes[219] = 0x42;
  EXPECT_EQ(HwqSetPacketOffloadSettings(adapter_, &in), HWQ_SUCCESS);
  HWQ_PACKET_OFFLOAD_SETTINGS out = {};
  EXPECT_EQ(HwqGetPacketOffloadSettings(adapter_, &out), HWQ_SUCCESS);
  EXPECT_EQ(out.Bytes[219], 0x42);
  EXPECT_EQ(HwqSetDefaultOffloadSetting(adapter_), HWQ_SUCCESS);
  uint32_t setting = 0;
  EXPECT_EQ(HwqGetOffloadSetting(adapter_, &setting), HWQ_SUCCESS);
  EXPECT_EQ(setting, 560u);
  EXPECT_EQ(HwqSetTimeSyncMode(adapter_, 3), HWQ_SUCCESS);
  uint32_t mode = 0;
  EXPECT_EQ(HwqGetTimeSyncMode(adapter_, &mode), HWQ_SUCCESS);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(HwqGetTimeSyncMode(adapter_, nullptr), HWQ_INVALID_PARAMETER);
  adapter_->DataPathSettings.Bytes[35] = 1;
  HWQ_DATA_PATH_SETTINGS dataPath = {};
  EXPECT_EQ(HwqGetAdapterSettings(adapter_, &dataPath), HWQ_SUCCESS);
  EXPECT_EQ(dataPath.Bytes[35], 1);
  HwqSetAdapterUserFlag(adapter_, 1);
  EXPECT_EQ(adapter_->UserFlag, 1);
  // The setters accept a null adapter and do nothing visible. The context passed on the next line
  // is not null, so the null read back shows that it was not kept.
  HwqSetAdapterUserFlag(nullptr, 1);
  HwqSetAdapterUserContext(nullptr, adapter_);
  EXPECT_EQ(HwqGetAdapterUserContext(nullptr), nullptr);
}

TEST_F(Settings, DeviceDmaMemoryIsTakenFromTheOperatingSystemBinding) {
  uint64_t physical = 0;
  void* memory = HwqAllocateDeviceDma(adapter_, 4096, 4096, &physical, "engine", 10);
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(physical, 0u);
  EXPECT_TRUE(Printed("Device DMA memory allocation called from file engine line 10\n"));
  // Without this the message of the first allocation would still be found and the check below
  // would fail.
  ClearDebugLines();
  // The same file text and line as the first call, which together identify the calling place.
  void* second = HwqAllocateDeviceDma(adapter_, 64, 64, nullptr, "engine", 10);
  EXPECT_FALSE(Printed("called from")) << "the same line is reported once";
  HwqFreeDeviceDma(adapter_, memory, "engine", 20);
  HwqFreeDeviceDma(adapter_, second, "engine", 21);
  EXPECT_TRUE(Printed("Freeing virtual address"));
  EXPECT_EQ(HwqAllocateDeviceDma(nullptr, 64, 64, nullptr, "engine", 11), nullptr);
  // A zeroed structure that did not come from Open is refused just like a null adapter.
  HWQ_ADAPTER_STRUCTURE stranger = {};
  EXPECT_EQ(HwqAllocateDeviceDma(&stranger, 64, 64, nullptr, "engine", 12), nullptr);
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqAllocateDeviceDma(adapter_, 64, 64, nullptr, "engine", 13), nullptr);
  EXPECT_TRUE(Printed("Allocation failed\n"));
  FailAllocationsAfter(-1);
}

TEST_F(Settings, TheTransmitPoolEntriesAreBoundByItsCount) {
  HWQ_TX_BUFFER entries[2] = {};
  adapter_->TransmitBufferPool.Entries = entries;
  adapter_->TransmitBufferPool.Count = 2;
  EXPECT_EQ(HwqGetTransmitBufferEntry(adapter_, 1), &entries[1]);
  // Index 2 equals Count and is the first one out of range, so the result is null and not a
  // pointer past the array.
  EXPECT_EQ(HwqGetTransmitBufferEntry(adapter_, 2), nullptr);
  EXPECT_EQ(HwqGetTransmitBufferPool(adapter_), &adapter_->TransmitBufferPool);
  // The array is local to this test while the adapter lives on until tear-down, so the pool must
  // let go of it first.
  adapter_->TransmitBufferPool.Entries = nullptr;
}

TEST_F(Settings, PortResourcesComeFromTheDeviceRecord) {
  HWQ_DEVICE device = {};
  device.Marker = HWQ_DEVICE_MARKER;
  device.ResourceCount = 2;
  // The entry of kind 2 comes first, so the lookup has to go past it to the kind 1 entry, whose
  // base is both returned and written to the output.
  device.Resources[0] = {2, 0xFE000000};
  device.Resources[1] = {1, 0xE020};
  uint64_t base = 0;
  EXPECT_EQ(HwqGetPortIoResource(nullptr, &device, &base), 0xE020);
  EXPECT_EQ(base, 0xE020u);
  // base still holds 0xE020 here, so the 0 read next shows that a failed lookup overwrites the
  // output.
  EXPECT_EQ(HwqGetPortIoResource(nullptr, nullptr, &base), 0);
  EXPECT_EQ(base, 0u);
}

}  // namespace
