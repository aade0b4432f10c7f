// The private operation table: handle checks, empty entries, and the provisional virtual-
// function handle that a family replaces.
#include <gtest/gtest.h>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// The adapter is opened with Fill::None, which leaves the private operations empty. A test
// installs the entries it needs, and a wrapper without one has to answer by itself.
class PrivateTable : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

// A family's virtual-function record: the library's leading fields and one of its own.
struct FamilyVfRecord {
  // The library's fields come first, so a pointer to head is also the address of the whole record,
  // and the library can use it without knowing what follows.
  HWQ_VF_HANDLE head;
  uint64_t extra;
};
FamilyVfRecord g_familyRecord;
HWQ_VF_HANDLE* g_lastVf;
uint32_t g_lastQueue;

// Points the caller at a static record and does not free the handle it was given. Releasing that
// provisional handle is therefore left to the wrapper.
HWQ_STATUS ReplacingOpen(HWQ_ADAPTER_HANDLE parent, uint32_t, HWQ_VF_HANDLE** vf, uint32_t) {
  // The parent has to be filled in here, since the wrappers find and check the adapter through the
  // virtual function's ParentAdapter.
  g_familyRecord = {{&g_familyRecord.extra, parent}, 0x5A};
  *vf = &g_familyRecord.head;
  return HWQ_SUCCESS;
}
// Writes through *vf without allocating, so it relies on the wrapper having created the
// provisional handle before the call.
HWQ_STATUS KeepingOpen(HWQ_ADAPTER_HANDLE, uint32_t, HWQ_VF_HANDLE** vf, uint32_t) {
  (*vf)->VfContext = &g_familyRecord;
  return HWQ_SUCCESS;
}
// Fails without touching *vf, so clearing the caller's pointer and freeing the provisional handle
// both fall to the wrapper.
HWQ_STATUS FailingOpen(HWQ_ADAPTER_HANDLE, uint32_t, HWQ_VF_HANDLE**, uint32_t) {
  return HWQ_AQ_INIT_FAILED;
}
HWQ_STATUS VfEnable(HWQ_VF_HANDLE* vf, uint32_t queue, uint32_t) {
  g_lastVf = vf;
  g_lastQueue = queue;
  return HWQ_SUCCESS;
}
HWQ_STATUS Parameter52(uint32_t* value) {
  *value = 52;
  return HWQ_SUCCESS;
}
// Adding value and length lets one global show that both arguments arrived.
HWQ_STATUS SendToPf(HWQ_ADAPTER_HANDLE, uint32_t value, void*, uint16_t length) {
  g_lastQueue = value + length;
  return HWQ_SUCCESS;
}

// The handles and buffers are all valid here. With a bad one, the wrapper would answer with its
// argument check and never reach the empty entry.
TEST_F(PrivateTable, EmptyEntriesAnswerNotImplementedAfterTheirChecks) {
  HWQ_VF_HANDLE vf = {nullptr, adapter_};
  uint8_t message[8] = {};
  uint32_t value = 0;
  const HWQ_STATUS NI = HWQ_NOT_IMPLEMENTED;
  EXPECT_EQ(_HwqEnableQueue(adapter_, 0, 0), NI);
  EXPECT_EQ(_HwqDisableQueue(adapter_, 0, 0), NI);
  EXPECT_EQ(_HwqVfReleaseAdapter(&vf), NI);
  EXPECT_EQ(_HwqVfInitializeAdminQ(&vf, 8), NI);
  EXPECT_EQ(_HwqVfShutdownAdminQ(&vf), NI);
  EXPECT_EQ(_HwqVfSendAdminQCommand(&vf, 0, 0, 0, 0, 0), NI);
  EXPECT_EQ(_HwqReservedVfOperationA(&vf), NI);
  EXPECT_EQ(_HwqPfSendMessageToVf(&vf, message, 8), NI);
  EXPECT_EQ(_HwqPfReceiveMessageFromVf(adapter_, message, 0), NI);
  EXPECT_EQ(_HwqVfSendMessageToPf(adapter_, 0, message, 8), NI);
  EXPECT_EQ(_HwqVfReceiveMessageFromPf(&vf, message, 0), NI);
  EXPECT_EQ(_HwqVfGetCurrentTxQueue(&vf, 0), NI);
  EXPECT_EQ(_HwqVfGetCurrentRxQueue(&vf, 0), NI);
  EXPECT_EQ(_HwqVfExecuteAdminQCommand(&vf, 0, 0, 0, 0, 0), NI);
  EXPECT_EQ(_HwqReservedVfOperationB(&vf), NI);
  EXPECT_EQ(_HwqVfEnableQueue(&vf, 0, 0), NI);
  EXPECT_EQ(_HwqVfDisableQueue(&vf, 0, 0), NI);
  EXPECT_EQ(_HwqVfAllocateTransmitResources(&vf, 8, 0), NI);
  EXPECT_EQ(_HwqVfAllocateTransmitResourcesPerQueue(&vf, 8, 0, 0), NI);
  EXPECT_EQ(_HwqVfAllocateReceiveResources(&vf, 8, 0), NI);
  EXPECT_EQ(_HwqVfAllocateReceiveResourcesPerQueue(&vf, 8, 0, 0), NI);
  EXPECT_EQ(_HwqVfFreeTransmitResources(&vf), NI);
  EXPECT_EQ(_HwqVfFreeTransmitResourcesPerQueue(&vf, 0), NI);
  EXPECT_EQ(_HwqVfFreeReceiveResources(&vf), NI);
  EXPECT_EQ(_HwqVfFreeReceiveResourcesPerQueue(&vf, 0), NI);
  EXPECT_EQ(_HwqGetPrivateParameter(adapter_, &value), NI);
  EXPECT_EQ(_HwqPreserveFeatureConfiguration(adapter_, message, 0), NI);
  // Starts out non-null, so the null seen afterwards must have been written by the wrapper.
  HWQ_VF_HANDLE* handle = &vf;
  EXPECT_EQ(_HwqVfInitializeAdapter(adapter_, 0, &handle, 0), NI);
  EXPECT_EQ(handle, nullptr) << "no handle is handed out";
}

// The stranger was never opened but has a working table. A wrapper that looked just at the table
// would call the entry and return HWQ_SUCCESS, so the refusal proves that the handle is checked.
TEST_F(PrivateTable, EveryWrapperChecksItsHandle) {
  HWQ_ADAPTER_STRUCTURE stranger = {};
  AdapterPrivateOperationTable filled = {};
  filled.EnableQueue = [](HWQ_ADAPTER_HANDLE, uint32_t, uint32_t) { return HWQ_SUCCESS; };
  filled.GetPrivateParameter = Parameter52;
  filled.PreserveFeatureConfiguration = [](HWQ_ADAPTER_HANDLE, void*, uint32_t) {
    return HWQ_SUCCESS;
  };
  filled.VfEnableQueue = VfEnable;
  stranger.PrivateOperations = &filled;
  uint32_t value = 0;
  uint8_t message[4] = {};
  const HWQ_STATUS BAD = HWQ_INVALID_ADAPTER_HANDLE;
  EXPECT_EQ(_HwqEnableQueue(&stranger, 0, 0), BAD);
  EXPECT_EQ(_HwqEnableQueue(nullptr, 0, 0), BAD);
  EXPECT_EQ(_HwqGetPrivateParameter(&stranger, &value), BAD);
  EXPECT_EQ(_HwqPreserveFeatureConfiguration(&stranger, message, 0), BAD);
  // This entry is empty in the stranger's table, yet the answer is not HWQ_NOT_IMPLEMENTED: the
  // handle is checked before the entry.
  EXPECT_EQ(_HwqPfReceiveMessageFromVf(&stranger, message, 0), BAD);
  // A virtual function must be given, and its parent must be open.
  HWQ_VF_HANDLE orphan = {nullptr, &stranger};
  EXPECT_EQ(_HwqVfEnableQueue(&orphan, 0, 0), BAD);
  EXPECT_EQ(_HwqVfEnableQueue(nullptr, 0, 0), BAD);
  // Messages and buffers must be given.
  HWQ_VF_HANDLE vf = {nullptr, adapter_};
  // A missing message gives the invalid-handle status even though the handle is good. Missing
  // output pointers, at the end of this test, give HWQ_INVALID_PARAMETER instead.
  EXPECT_EQ(_HwqPfSendMessageToVf(&vf, nullptr, 4), BAD);
  EXPECT_EQ(_HwqVfReceiveMessageFromPf(&vf, nullptr, 0), BAD);
  EXPECT_EQ(_HwqPfReceiveMessageFromVf(adapter_, nullptr, 0), BAD);
  EXPECT_EQ(_HwqVfSendMessageToPf(adapter_, 0, nullptr, 4), BAD);
  HWQ_VF_HANDLE* handle = nullptr;
  EXPECT_EQ(_HwqVfInitializeAdapter(&stranger, 0, &handle, 0), BAD);
  EXPECT_EQ(_HwqVfInitializeAdapter(adapter_, 0, nullptr, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqGetPrivateParameter(adapter_, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(PrivateTable, FilledEntriesGetTheirArgumentsAndPassTheirAnswer) {
  // The entries go straight into the table of the open adapter, where the wrappers look them up at
  // the time of the call.
  adapter_->PrivateOperations->GetPrivateParameter = Parameter52;
  adapter_->PrivateOperations->VfEnableQueue = VfEnable;
  adapter_->PrivateOperations->VfSendMessageToPf = SendToPf;
  uint32_t value = 0;
  EXPECT_EQ(_HwqGetPrivateParameter(adapter_, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 52u);
  HWQ_VF_HANDLE vf = {nullptr, adapter_};
  EXPECT_EQ(_HwqVfEnableQueue(&vf, 7, 1), HWQ_SUCCESS);
  EXPECT_EQ(g_lastVf, &vf) << "the entry receives the virtual function's handle";
  EXPECT_EQ(g_lastQueue, 7u);
  uint8_t message[4] = {};
  // 10 + 65535 = 65545. A length cut to 8 bits would arrive as 255 and give 265.
  EXPECT_EQ(_HwqVfSendMessageToPf(adapter_, 10, message, 0xFFFF), HWQ_SUCCESS);
  EXPECT_EQ(g_lastQueue, 10u + 0xFFFF) << "the 16-bit length passes whole";
}

// The wrapper allocates a handle, passes it to the family's open and must notice that a different
// pointer came back. The caller then gets the family's record, which is static and must not be
// freed.
TEST_F(PrivateTable, AProvisionalHandleThatTheFamilyReplacesIsFreed) {
  adapter_->PrivateOperations->VfInitializeAdapter = ReplacingOpen;
  adapter_->PrivateOperations->VfEnableQueue = VfEnable;
  HWQ_VF_HANDLE* vf = nullptr;
  EXPECT_EQ(_HwqVfInitializeAdapter(adapter_, 0, &vf, 1), HWQ_SUCCESS);
  ASSERT_EQ(vf, &g_familyRecord.head);
  EXPECT_EQ(vf->ParentAdapter, adapter_);
  // The replacement handle works with the other wrappers because its parent is the open adapter.
  EXPECT_EQ(_HwqVfEnableQueue(vf, 2, 0), HWQ_SUCCESS);
  EXPECT_EQ(g_lastVf, vf);
  // The fixture's teardown checks that the provisional record was given back.
}

TEST_F(PrivateTable, AProvisionalHandleTheFamilyKeepsBelongsToTheCaller) {
  adapter_->PrivateOperations->VfInitializeAdapter = KeepingOpen;
  HWQ_VF_HANDLE* vf = nullptr;
  EXPECT_EQ(_HwqVfInitializeAdapter(adapter_, 0, &vf, 1), HWQ_SUCCESS);
  ASSERT_NE(vf, nullptr);
  EXPECT_EQ(vf->ParentAdapter, adapter_);
  EXPECT_EQ(vf->VfContext, &g_familyRecord);
  // Opening the adapter accounts for two allocations; the third is the provisional handle, now in
  // the caller's hands.
  EXPECT_EQ(OutstandingAllocations(), 2 + 1) << "record, private table and the handle";
  // The caller has to free the handle, or it would still be outstanding when the fixture's
  // teardown checks the allocations.
  HwqFreeMemory(vf, __FILE__, __LINE__);
}

TEST_F(PrivateTable, AFailedOpenHandsOutNoHandleAndLeavesNothing) {
  adapter_->PrivateOperations->VfInitializeAdapter = FailingOpen;
  // A dummy non-null address that is never dereferenced; it makes the reset to null visible.
  HWQ_VF_HANDLE* vf = reinterpret_cast<HWQ_VF_HANDLE*>(0x1);
  EXPECT_EQ(_HwqVfInitializeAdapter(adapter_, 0, &vf, 0), HWQ_AQ_INIT_FAILED);
  EXPECT_EQ(vf, nullptr);
  // With 0 the very next allocation fails, which is the one for the provisional handle.
  // ReplacingOpen would report success, so the failure status shows that the wrapper stops before
  // handing out its record.
  FailAllocationsAfter(0);
  adapter_->PrivateOperations->VfInitializeAdapter = ReplacingOpen;
  EXPECT_EQ(_HwqVfInitializeAdapter(adapter_, 0, &vf, 0), HWQ_RESOURCE_ALLOCATION_FAILED);
  // Ends the forced failures so that they do not reach the teardown.
  FailAllocationsAfter(-1);
}

}  // namespace
