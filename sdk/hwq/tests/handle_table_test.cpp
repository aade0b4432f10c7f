// The table of 128 open adapters: slot allocation, handle validation and release.
#include <gtest/gtest.h>

#include "hwq_internal.h"
#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Fills, empties and starves the adapter handle table through the library's internal slot
// functions, then checks the status, the handle's validity and the count of outstanding
// allocations. Records taken through Allocate are kept in records_, and TearDown hands those back
// before the base fixture goes down. A test that releases a record itself, or makes the table
// forget it, therefore also drops the pointer from records_.
class HandleTable : public CoreTest {
 protected:
  void TearDown() override {
    for (HWQ_ADAPTER_STRUCTURE* record : records_) _HwqFreeAdapterSlot(record);
    CoreTest::TearDown();
  }
  // A refused allocation leaves the local pointer null, so the caller gets null and TearDown has
  // nothing extra to release.
  HWQ_ADAPTER_STRUCTURE* Allocate(HWQ_STATUS expected = HWQ_SUCCESS) {
    HWQ_ADAPTER_STRUCTURE* record = nullptr;
    EXPECT_EQ(_HwqAllocateAdapterSlot(Location(kTestAddress), &record), expected);
    if (record != nullptr) records_.push_back(record);
    return record;
  }
  std::vector<HWQ_ADAPTER_STRUCTURE*> records_;
};

TEST_F(HandleTable, The129thAllocationFindsNoSlotAndTheFreedEntryIsReused) {
  for (int i = 0; i < 128; ++i) ASSERT_NE(Allocate(), nullptr) << "entry " << i;

  // A made-up address, compared but not followed; starting from null would not tell an untouched
  // output from a cleared one.
  HWQ_ADAPTER_STRUCTURE* untouched = reinterpret_cast<HWQ_ADAPTER_STRUCTURE*>(0x1234);
  HWQ_ADAPTER_STRUCTURE* record = untouched;
  EXPECT_EQ(_HwqAllocateAdapterSlot(Location(kTestAddress), &record), HWQ_NO_SLOT_AVAILABLE);
  EXPECT_EQ(record, untouched) << "a full table hands out no record";
  EXPECT_EQ(OutstandingAllocations(), 128 * 2) << "record and private table per entry only";

  // Free one entry in the middle: the next allocation takes it (the lowest empty entry).
  HWQ_ADAPTER_STRUCTURE* freed = records_[40];
  ASSERT_TRUE(_HwqFreeAdapterSlot(freed));
  records_.erase(records_.begin() + 40);
  EXPECT_FALSE(HwqIsHandleValid(freed, __FILE__, __LINE__));
  HWQ_ADAPTER_STRUCTURE* again = Allocate();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(HwqIsHandleValid(again, __FILE__, __LINE__));
  // One release buys one allocation: with the freed entry taken again, the table is back at 128.
  Allocate(HWQ_NO_SLOT_AVAILABLE);
}

TEST_F(HandleTable, ANewRecordIsZeroedCarriesTheLocationAndAnEmptyPrivateTable) {
  HWQ_ADAPTER_STRUCTURE* record = Allocate();
  ASSERT_NE(record, nullptr);
  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  EXPECT_EQ(memcmp(&record->Location, &location, sizeof(location)), 0);
  EXPECT_EQ(record->MacType, 0u);
  ASSERT_NE(record->PrivateOperations, nullptr);
  const AdapterPrivateOperationTable empty = {};
  EXPECT_EQ(memcmp(record->PrivateOperations, &empty, sizeof(empty)), 0);
  const AdapterOperationTable noSlots = {};
  EXPECT_EQ(memcmp(&record->Operations, &noSlots, sizeof(noSlots)), 0);
}

TEST_F(HandleTable, OnlyEntriesOfTheTableAreValidHandles) {
  HWQ_ADAPTER_STRUCTURE* record = Allocate();
  HWQ_ADAPTER_STRUCTURE stranger = {};
  EXPECT_TRUE(HwqIsHandleValid(record, __FILE__, __LINE__));
  EXPECT_FALSE(HwqIsHandleValid(nullptr, __FILE__, __LINE__));
  EXPECT_FALSE(HwqIsHandleValid(&stranger, __FILE__, __LINE__));
  // Address 1 cannot be read, so validation has to compare the pointer with the table's entries
  // rather than look inside the record.
  EXPECT_FALSE(HwqIsHandleValid(reinterpret_cast<HWQ_ADAPTER_HANDLE>(1), __FILE__, __LINE__));
  EXPECT_EQ(HwqHandleToAdapter(&stranger), &stranger) << "the conversion itself checks nothing";
}

TEST_F(HandleTable, AFailedAllocationLeavesTheEntryEmptyAndNothingBehind) {
  // With 1, the record is allocated before the private table is refused, so the count of 0 below
  // shows that the record was given back.
  for (int failAfter : {0, 1}) {  // the record, then the private table
    FailAllocationsAfter(failAfter);
    HWQ_ADAPTER_STRUCTURE* record = nullptr;
    EXPECT_EQ(_HwqAllocateAdapterSlot(Location(kTestAddress), &record),
              HWQ_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(OutstandingAllocations(), 0);
  }
  FailAllocationsAfter(-1);
  // The entry the failed attempts would have taken is still free.
  for (int i = 0; i < 128; ++i) ASSERT_NE(Allocate(), nullptr);
  // The table is full here, yet the answer is the parameter error: the output pointer is checked
  // before a slot is sought.
  EXPECT_EQ(_HwqAllocateAdapterSlot(Location(kTestAddress), nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(HandleTable, FreeingTakesTheArraysTheSettingsFunctionsAllocated) {
  HWQ_ADAPTER_STRUCTURE* record = Allocate();
  // The three arrays come from the library's allocator, so one that the release missed would show
  // in the count below.
  record->IpsecSaTable.Entries =
      static_cast<HWQ_IPSEC_SA*>(HwqAllocateMemory(56, __FILE__, __LINE__));
  record->TupleFilterConfiguration.Entries =
      static_cast<HWQ_TUPLE_FILTER*>(HwqAllocateMemory(20, __FILE__, __LINE__));
  record->FlowFilterConfiguration.Entries =
      static_cast<HWQ_FLOW_FILTER*>(HwqAllocateMemory(52, __FILE__, __LINE__));
  ASSERT_TRUE(_HwqFreeAdapterSlot(record));
  records_.clear();
  EXPECT_EQ(OutstandingAllocations(), 0);
  EXPECT_FALSE(_HwqFreeAdapterSlot(record)) << "a second release finds no entry";
}

TEST_F(HandleTable, ClearingTheOperationTableEmptiesEverySlot) {
  HWQ_ADAPTER_STRUCTURE* record = Allocate();
  // A new record's table is already empty; without this fill the comparison would pass even if
  // clearing did nothing.
  FillAllSlots(&record->Operations);
  _HwqClearOperationTable(record);
  const AdapterOperationTable noSlots = {};
  EXPECT_EQ(memcmp(&record->Operations, &noSlots, sizeof(noSlots)), 0);
  _HwqClearOperationTable(nullptr);
}

TEST_F(HandleTable, ClearingTheTableForgetsEveryEntry) {
  HWQ_ADAPTER_STRUCTURE* record = Allocate();
  _HwqClearHandleTable();
  EXPECT_FALSE(HwqIsHandleValid(record, __FILE__, __LINE__));
  // The record was forgotten, not freed: give it back by hand.
  records_.clear();
  // The private table goes first, since its address is held in the record.
  HwqFreeMemory(record->PrivateOperations, __FILE__, __LINE__);
  HwqFreeMemory(record, __FILE__, __LINE__);
}

}  // namespace
