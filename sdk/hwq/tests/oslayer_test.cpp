// The operating-system layer in both access modes: ports, registers, mappings with the granted
// length, DMA memory, delays on the machine clock, the spin lock, atomics, callback and plain
// threads, the ACPI 2.0 table search, process services and the base-driver stubs.
#include <atomic>
#include <cstring>

#include <windows.h>

#include "hwq_test_support.h"
#include "sim/machine/clock.h"
#include "sim/machine/outputs.h"
#include "sim/testing/pci_machine.h"
#include "winnt_wdm/library/winhwqlibrary.h"

namespace {

using namespace hwqtest;

// The bool parameter is the access mode: true for direct access to mapped memory, false for access
// through driver requests. The fixture sets the mode straight in the global g_HwqLibrary and
// starts no library, so TearDown has to put the globals back for the tests that follow.
class OsLayer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetPlatform();
    UseTestMachine();
    g_HwqLibrary.ProcessId = GetCurrentProcessId();
    g_HwqLibrary.DirectAccess = GetParam() ? 1 : 0;
    // Cleared last, so that the counts a test checks cover its own requests and none from the
    // set-up.
    Driver().ClearRequests();
  }
  void TearDown() override {
    g_HwqLibrary.DirectAccess = 1;
    g_HwqLibrary.MapToUser = 1;
  }
  bool Direct() const { return GetParam(); }
  // Adds up the logged requests of six operation codes. RegistersOfAMappedRange compares the sum
  // with its own six register accesses, so a register operation with another code would have to be
  // added to this list to be counted.
  size_t RegisterRequests() {
    size_t count = 0;
    for (uint64_t op : {13, 14, 15, 19, 20, 21}) count += Driver().Count(IOCTL_HWQ_OS_REQUEST, op);
    return count;
  }
};

// The generator names each instance after its mode, so a failure reads as Direct or Driver instead
// of as an index.
INSTANTIATE_TEST_SUITE_P(AccessModes, OsLayer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Direct" : "Driver"; });

// Runs in both modes with the same expectations, because ports do not follow DirectAccess: even in
// direct mode the writes must show up in the driver's log.
TEST_P(OsLayer, PortsAlwaysGoThroughTheDriver) {
  // The configuration ports, at a dword of the test function that takes any value.
  const uint16_t scratch = AddTestFunctionWithScratch();
  Driver().ClearRequests();
  const uint32_t address = simtest::pci::ConfigAddress(PciAt(kTestAddress), scratch);
  EXPECT_TRUE(HwqIsPortAccessSupported());
  // The address has to go to 0xCF8 first, since it selects the dword that the data ports 0xCFC to
  // 0xCFF then stand for. Each port number in that range is one byte of the dword.
  EXPECT_EQ(HwqWritePort32(0xCF8, address), 1u);
  EXPECT_EQ(HwqReadPort32(0xCF8), address);
  EXPECT_EQ(HwqWritePort16(0xCFC, 0xABCD), 1u);
  // The low byte comes first, so after 0xABCD was written a byte read at 0xCFC gives 0xCD.
  EXPECT_EQ(HwqReadPort8(0xCFC), 0xCDu);
  EXPECT_EQ(HwqReadPort16(0xCFC), 0xABCDu);
  // Port 0xCFE is byte 2 of the selected dword. Together with 0xABCD in bytes 0 and 1 this makes
  // 0x005AABCD, with the top byte still zero.
  EXPECT_EQ(HwqWritePort8(0xCFE, 0x5A), 1u);
  EXPECT_EQ(PeekConfig(kTestAddress, scratch, 4), 0x005AABCDu) << "every width reached it";
  ASSERT_FALSE(Driver().PortWrites().empty());
  EXPECT_EQ(Driver().PortWrites().back().port, 0xCFEu);
  EXPECT_EQ(Driver().PortWrites().back().value, 0x5Au);
  // The one 32-bit write is the address. The 16-bit and 8-bit writes must not be widened into
  // 32-bit ones, which would overwrite neighbouring bytes.
  EXPECT_EQ(Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_WRITE_PORT32), 1u);
}

TEST_P(OsLayer, RegistersOfAMappedRange) {
  void* mapped = nullptr;
  // The length goes in as the size asked for and comes back as the size granted, and it is the
  // granted one that the unmap at the end passes.
  uint32_t length = 0x1000;
  ASSERT_EQ(HwqMmapAddress(&mapped, 0x2000, &length), HWQ_SUCCESS);
  ASSERT_NE(mapped, nullptr);
  auto* registers = static_cast<uint8_t*>(mapped);
  Driver().ClearRequests();

  // The three writes cover bytes 8 to 11, 12 to 13 and 14, so none overlaps another and each can
  // be read back unchanged at its own width.
  EXPECT_TRUE(HwqWriteRegister32(registers + 8, 0x11223344));
  EXPECT_TRUE(HwqWriteRegister16(registers + 12, 0x5566));
  EXPECT_TRUE(HwqWriteRegister8(registers + 14, 0x77));
  EXPECT_EQ(HwqReadRegister32(registers + 8), 0x11223344u);
  EXPECT_EQ(HwqReadRegister16(registers + 12), 0x5566u);
  EXPECT_EQ(HwqReadRegister8(registers + 14), 0x77u);
  uint64_t stored = 0;
  // Offset 8 of a mapping at 0x2000 is physical 0x2008. Reading it through the simulator, not
  // through the library, shows that the write reached the machine and was not just kept in a
  // buffer.
  ASSERT_TRUE(Memory().ReadValue(0x2008, 4, &stored));
  EXPECT_EQ(stored, 0x11223344u) << "the machine's memory itself changed";
  EXPECT_EQ(RegisterRequests(), Direct() ? 0u : 6u)
      << "direct access is a plain load or store, driver access one request each";

  Driver().ClearRequests();
  // A null address reads as zero and a write to it still reports success, so a caller cannot learn
  // from the result that nothing was accessed.
  EXPECT_EQ(HwqReadRegister32(nullptr), 0u);
  EXPECT_EQ(HwqReadRegister8(nullptr), 0u);
  EXPECT_TRUE(HwqWriteRegister32(nullptr, 1));
  EXPECT_TRUE(HwqWriteRegister16(nullptr, 1));
  EXPECT_TRUE(Driver().Requests().empty()) << "a null address reaches no driver";
  EXPECT_EQ(HwqUnmapAddress(mapped, 0x2000, length), HWQ_SUCCESS);
}

TEST_P(OsLayer, MappingsTakeTheGrantedLengthAndCarryTheProcessId) {
  // 64 bytes before the end of the machine's RAM.
  const uint64_t nearTheEnd = Memory().RamSize() - 0x40;
  void* mapped = nullptr;
  uint32_t length = 0x1000;
  // The request for 0x1000 bytes starts 0x40 bytes before the end of RAM, so the call succeeds
  // with a shorter length. A caller that went on using 0x1000 would run past the mapping.
  ASSERT_EQ(HwqMmapAddress(&mapped, nearTheEnd, &length), HWQ_SUCCESS);
  EXPECT_EQ(length, 0x40u);
  // The mode picks the request. The one that maps into user space must name the process that gets
  // the mapping, so its process ID is checked as well.
  if (Direct()) {
    EXPECT_EQ(Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_MMAP_ADDRESS_TO_USER), 1u);
    EXPECT_EQ(Driver().LastProcessId(), GetCurrentProcessId());
  } else {
    EXPECT_EQ(Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_MMAP_ADDRESS), 1u);
  }
  const std::vector<uint8_t> pattern(0x40, 0x3C);
  // Written to the machine after the mapping was made, so the copy below proves that the mapping
  // shows live memory and not a snapshot.
  ASSERT_TRUE(Memory().Write(nearTheEnd, pattern.data(), pattern.size()));
  uint8_t copy[0x40] = {};
  // The copy goes through the library because it works in both modes, whereas in driver mode the
  // test makes no assumption that the returned address can be dereferenced.
  HwqCopyFromDmaMemory(copy, mapped, length);
  EXPECT_EQ(copy[0x3F], 0x3C);
  // An unmap with the wrong length fails and leaves the mapping in place, which is why the next
  // call with the granted 0x40 still succeeds.
  EXPECT_EQ(HwqUnmapAddress(mapped, nearTheEnd, 0x1000), HWQ_MMAP_ADDRESS_NOT_MAPPED)
      << "the asked length is not what was mapped";
  EXPECT_EQ(HwqUnmapAddress(mapped, nearTheEnd, length), HWQ_SUCCESS);
  EXPECT_TRUE(Driver().Mappings().empty());
  // Both the address and the length are outputs the caller needs, so a null for either is refused.
  EXPECT_EQ(HwqMmapAddress(nullptr, 0, &length), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqMmapAddress(&mapped, 0, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_P(OsLayer, DmaMemoryIsAllocatedFilledCopiedAndFreed) {
  EXPECT_EQ(HwqGetMaximumDmaAllocationSize(), 0x20000u);
  uint64_t physical = 0;
  void* first = HwqAllocateDmaMemory(256, 4096, &physical, __FILE__);
  // The physical address is optional: passing null still gives a block, and HwqGetPhysicalAddress
  // can look an address up later, as it does for the first block.
  void* second = HwqAllocateDmaMemory(256, 64, nullptr, __FILE__);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(physical % 4096, 0u);
  EXPECT_EQ(HwqGetPhysicalAddress(first), physical);
  // Both allocations use the request of the current mode, one request each.
  EXPECT_EQ(Driver().Count(IOCTL_HWQ_OS_REQUEST,
                           Direct() ? HWQ_OS_ALLOCATE_DMA_TO_USER : HWQ_OS_ALLOCATE_DMA),
            2u);

  // Bytes 0 to 15 become 0xAB and bytes 16 to 23 become 1 to 8. The checks on both sides of the
  // seam, at 15 and 16, catch a fill or copy that is off by one.
  HwqSetDmaMemory(first, 0xAB, 16);
  const uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  HwqCopyToDmaMemory(static_cast<uint8_t*>(first) + 16, pattern, sizeof(pattern));
  // The 24 bytes pass from the first block to the second before they are read back, so a single
  // comparison covers the set, the copy in, the copy between blocks and the copy out.
  HwqCopyBetweenDmaMemory(second, first, 24);
  uint8_t back[24] = {};
  HwqCopyFromDmaMemory(back, second, sizeof(back));
  EXPECT_EQ(back[0], 0xAB);
  EXPECT_EQ(back[15], 0xAB);
  EXPECT_EQ(back[16], 1);
  EXPECT_EQ(back[23], 8);
  const size_t copies = Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_SET_DMA_MEMORY) +
                        Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_COPY_TO_DMA_MEMORY) +
                        Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_COPY_BETWEEN_DMA_MEMORY) +
                        Driver().Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_COPY_FROM_DMA_MEMORY);
  // Four calls make four requests in driver mode. In direct mode the library touches the memory
  // itself and the driver sees none.
  EXPECT_EQ(copies, Direct() ? 0u : 4u);

  // Nothing to copy from or to is no request at all.
  Driver().ClearRequests();
  HwqCopyFromDmaMemory(nullptr, second, 4);
  HwqCopyToDmaMemory(first, nullptr, 4);
  HwqSetDmaMemory(nullptr, 0, 4);
  HwqFreeDmaMemory(nullptr, __FILE__, __LINE__);
  EXPECT_TRUE(Driver().Requests().empty());

  HwqFreeDmaMemory(first, __FILE__, __LINE__);
  HwqFreeDmaMemory(second, __FILE__, __LINE__);
  EXPECT_EQ(Driver().DmaBlocks(), 0u);
}

TEST_P(OsLayer, DelaysRunOnTheMachineClock) {
  // On the virtual clock a delay moves the counter by an exact amount, so the tests can compare
  // ticks for equality instead of allowing for scheduling.
  sim::Clock::UseVirtual();
  EXPECT_EQ(HwqGetTimeStampsPerMillisecond(), 10000u) << "a 10 MHz counter";
  const uint64_t before = HwqGetTimeStamp();
  HwqDelayMilliseconds(3);
  // 3 ms at 10000 ticks per millisecond is 30000 ticks, and the driver gets it as one request of
  // 3000 us.
  EXPECT_EQ(HwqGetTimeStamp() - before, 30000u);
  EXPECT_EQ(Driver().DelaysUs(), (std::vector<uint32_t>{3000}));
  // A very long delay is split into requests a 32-bit microsecond count can carry.
  Driver().advance_clock = false;
  Driver().ClearRequests();
  // 5000000 ms is 5000000000 us, more than the 4294967295 that 32 bits hold, so at least two
  // requests are needed. An unsplit conversion would wrap round and give a far shorter delay.
  HwqDelayMilliseconds(5000000);
  // The sum is kept in 64 bits because it does not fit the 32-bit type of the single delays. It
  // checks that splitting loses and adds nothing, whatever the size of the pieces.
  uint64_t total = 0;
  for (uint32_t us : Driver().DelaysUs()) total += us;
  EXPECT_EQ(total, 5000000ull * 1000);
}

TEST_P(OsLayer, SpinLockWaitsWithDriverDelaysUntilReleased) {
  // The lock word is non-zero and Initialized is zero. An acquire that looked at the word alone
  // would take the lock for held and spin here for ever.
  HWQ_SPIN_LOCK lock = {7, 0, 0};
  HwqAcquireSpinLock(&lock);
  EXPECT_EQ(lock.LockWord, 7u) << "an uninitialised lock is not touched";
  HwqInitializeSpinLock(&lock);
  EXPECT_EQ(lock.LockWord, 0u);
  EXPECT_EQ(lock.Initialized, 1u);
  // If this release disturbed the free lock, the acquire on the next line would not find it free
  // and would not end with a lock word of 1.
  HwqReleaseSpinLock(&lock);  // not held: nothing
  HwqAcquireSpinLock(&lock);
  EXPECT_EQ(lock.LockWord, 1u);
  EXPECT_EQ(lock.Held, 1u);

  // Another thread waits for it, spinning on 1 us driver delays.
  Driver().ClearRequests();
  // Atomic because the waiter writes it while this thread reads it.
  std::atomic<bool> acquired{false};
  // The waiter's data sits on this test's stack, so the test must not return before the thread has
  // ended. The wait on the thread handle ensures that.
  struct Waiter {
    HWQ_SPIN_LOCK* lock;
    std::atomic<bool>* acquired;
  } waiter{&lock, &acquired};
  // A lambda can be passed as a thread function only if it captures nothing, so the lock and the
  // flag travel through the void pointer.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* w = static_cast<Waiter*>(p);
        HwqAcquireSpinLock(w->lock);
        w->acquired->store(true);
        HwqReleaseSpinLock(w->lock);
        return 0;
      },
      &waiter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (Driver().DelaysUs().size() < 3) Sleep(0);
  // Three logged delays mean that the waiter is already inside HwqAcquireSpinLock and going round,
  // so a false flag here shows real waiting and not a thread that has yet to start.
  EXPECT_FALSE(acquired.load());
  HwqReleaseSpinLock(&lock);
  // The thread must have ended before the flag, the delays and the lock word are checked, since it
  // changes all three.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_TRUE(acquired.load());
  // The number of delays depends on scheduling, so just the length of each is checked.
  for (uint32_t us : Driver().DelaysUs()) EXPECT_EQ(us, 1u);
  EXPECT_EQ(lock.LockWord, 0u);
  HwqDestroySpinLock(&lock);
  EXPECT_EQ(lock.Initialized, 0u);
  // The four lock functions accept a null lock and return without doing anything.
  HwqInitializeSpinLock(nullptr);
  HwqAcquireSpinLock(nullptr);
  HwqReleaseSpinLock(nullptr);
  HwqDestroySpinLock(nullptr);
}

TEST_P(OsLayer, Atomics) {
  volatile int32_t counter = 5;
  // Increment and decrement return the new value, while compare-exchange returns the value from
  // before the call. Callers must not mix up the two conventions.
  EXPECT_EQ(HwqAtomicIncrement(&counter), 6);
  EXPECT_EQ(HwqAtomicDecrement(&counter), 5);
  // The second argument is the comparand and the third the new value. The counter is 5, not 4, so
  // 9 is not stored. The caller recognises a successful exchange by a result equal to the
  // comparand.
  EXPECT_EQ(HwqAtomicCompareExchange(&counter, 4, 9), 5) << "no exchange: not the comparand";
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(HwqAtomicCompareExchange(&counter, 5, 9), 5);
  EXPECT_EQ(counter, 9);
  // For a null counter the result is 0, which looks the same as a counter that really is zero.
  EXPECT_EQ(HwqAtomicIncrement(nullptr), 0);
  EXPECT_EQ(HwqAtomicDecrement(nullptr), 0);
  EXPECT_EQ(HwqAtomicCompareExchange(nullptr, 0, 1), 0);
}

TEST_P(OsLayer, AcpiTwoTableFoundBehindItsGuidWithinTheGrantedLength) {
  static const uint8_t guid[16] = {0x71, 0xE8, 0x68, 0x88, 0xF1, 0xE4, 0xD3, 0x11,
                                   0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81};
  // No firmware GUID block, and far more memory than the driver maps at once: the search covers
  // what it grants, the first 256 KB.
  UseMachine(MachineDescription().Set({{"acpi", "present", "no"}}));
  // 0x40000 bytes is the 256 KB limit. The search has to use the length it was granted and not the
  // length it asked for, or it would read beyond the mapping.
  KernelDriver().SetGrantLimit(0x40000);
  EXPECT_EQ(HwqFindAcpi20Table(), 0u);
  EXPECT_TRUE(Driver().Mappings().empty()) << "no mapping left behind";

  const uint64_t value = 0x000F0A3012345678ull;
  // On an 8-byte boundary that is not a 16-byte one: the search steps by 8.
  ASSERT_TRUE(Memory().Write(0x30018, guid, 16));
  // The table address is the 8-byte value right behind the 16-byte GUID: 0x30018 + 16 = 0x30028.
  ASSERT_TRUE(Memory().Write(0x30028, &value, 8));
  // This copy lies below the proper one, so a search in steps of 4 would meet it first and return
  // the bytes behind it instead of the expected value.
  ASSERT_TRUE(Memory().Write(0x20004, guid, 16));  // not on an 8-byte boundary: never looked at
  EXPECT_EQ(HwqFindAcpi20Table(), value);
  EXPECT_TRUE(Printed("ACPI GUID found at address 0x30018\n"));
  EXPECT_TRUE(Driver().Mappings().empty());

  // A GUID at the very end has no value behind it inside the mapping.
  const std::vector<uint8_t> zeros(24, 0);
  // Wipes the GUID and the value behind it, 16 + 8 = 24 bytes, so that the search can go on to the
  // end of the mapping.
  ASSERT_TRUE(Memory().Write(0x30018, zeros.data(), zeros.size()));
  // The GUID fills 0x3FFF0 to 0x3FFFF, so its value would start at 0x40000, the first byte outside
  // the mapping. The search must report nothing found instead of reading there.
  ASSERT_TRUE(Memory().Write(0x40000 - 16, guid, 16));
  EXPECT_EQ(HwqFindAcpi20Table(), 0u);
}

TEST_P(OsLayer, BaseDriverRequestsAreNotImplemented) {
  uint16_t word = 0;
  uint32_t status = 0;
  uint8_t bytes[4];
  // A made-up handle that is not null but points at no adapter. The calls have to answer without
  // dereferencing it.
  HWQ_ADAPTER_HANDLE anything = reinterpret_cast<HWQ_ADAPTER_HANDLE>(0x10);
  EXPECT_EQ(_HwqOsBaseDriverCommand(anything, bytes, 4), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverReadEeprom16(nullptr, 1, &word), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverWriteEeprom(anything, 0, 1, &word), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverReadFlash(anything, 0, 4, bytes), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverQueryStatus(anything, &status), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverNvmCommand(anything, nullptr, 0), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverEraseFlashModule(anything, 3), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverSendAdminQCommand(anything, bytes, bytes, 4), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqOsBaseDriverReadAdminQWriteback(anything, bytes), HWQ_NOT_IMPLEMENTED);
  EXPECT_TRUE(Driver().Requests().empty());
  // The outputs stay as they were, so a caller must look at the status before using them.
  EXPECT_EQ(word, 0u);
}

// ---- Mode-independent services ---------------------------------------------------------------
class OsServices : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    UseTestMachine();
  }
};

// One counter per slot plus one more, at index 32, for the registration beyond the last slot. They
// are atomic because the callbacks run on their own threads.
std::atomic<int> g_calls[HWQ_CALLBACK_SLOTS + 1];
// The context is used as an index without a check, so a registration with this callback must pass
// at most HWQ_CALLBACK_SLOTS.
void CountCall(uint64_t context) {
  ++g_calls[context];
}

TEST_F(OsServices, ThirtyTwoCallbackThreadsAndNoMore) {
  sim::Clock::UseVirtual();
  for (auto& calls : g_calls) calls = 0;
  const uint32_t interval = 10;
  uint32_t slots[HWQ_CALLBACK_SLOTS];
  for (uint32_t i = 0; i < HWQ_CALLBACK_SLOTS; ++i) {
    ASSERT_EQ(HwqRegisterCallback(CountCall, &interval, i, &slots[i]), HWQ_SUCCESS);
    EXPECT_EQ(slots[i], i) << "the lowest free slot";
  }
  uint32_t extra = 99;
  // With each slot taken the registration fails and leaves the slot number alone, which the preset
  // 99 shows.
  EXPECT_EQ(HwqRegisterCallback(CountCall, &interval, 32, &extra), HWQ_TIMER_CALLBACK_FAILED);
  EXPECT_EQ(extra, 99u);
  EXPECT_TRUE(Printed("Callback registration return code: c86a800c\n"));

  // An interval of 10 fits five times into 55 ms. Asking for at least four calls leaves room for
  // the start of the thread.
  Sleep(55);
  EXPECT_GE(g_calls[5].load(), 4);
  EXPECT_EQ(HwqUnregisterCallback(5), HWQ_SUCCESS);
  // Read after the unregister has returned. From then on the count must not move, so a thread that
  // was still finishing a call would fail the check below.
  const int stoppedAt = g_calls[5].load();
  const int othersAt = g_calls[6].load();
  // Ten intervals: long enough for slot 6 to gain more than five calls, and for a slot 5 thread
  // that had not stopped to show itself.
  Sleep(100);
  EXPECT_EQ(g_calls[5].load(), stoppedAt) << "slot 5's thread has stopped";
  EXPECT_GT(g_calls[6].load(), othersAt + 5) << "the others go on";
  EXPECT_EQ(HwqUnregisterCallback(5), HWQ_INVALID_PARAMETER) << "no longer in use";
  EXPECT_EQ(HwqUnregisterCallback(32), HWQ_INVALID_PARAMETER);

  // The freed slot is the one a new registration takes.
  uint32_t again = 0;
  // Registers with context 32 but gets slot 5. The slot and the context are independent, so calls
  // of the new callback count in g_calls[32] and any call of the old one would still count in
  // g_calls[5].
  EXPECT_EQ(HwqRegisterCallback(CountCall, &interval, 32, &again), HWQ_SUCCESS);
  EXPECT_EQ(again, 5u);
  Sleep(30);
  EXPECT_GT(g_calls[32].load(), 0);
  EXPECT_EQ(g_calls[5].load(), stoppedAt) << "the old thread never runs the new callback";
  // Slot 5 is in use again, so unregistering succeeds for the whole range.
  for (uint32_t i = 0; i < HWQ_CALLBACK_SLOTS; ++i) EXPECT_EQ(HwqUnregisterCallback(i), 0u);

  EXPECT_EQ(HwqRegisterCallback(CountCall, nullptr, 0, &extra), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqRegisterCallback(CountCall, &interval, 0, nullptr), HWQ_INVALID_PARAMETER);
  // Covers the refused registrations too: they must not leave memory behind.
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(OsServices, PlainThreads) {
  HWQ_THREAD thread = {};
  EXPECT_EQ(HwqCreateThread(nullptr, nullptr, &thread), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqCreateThread([](void*) -> uint32_t { return 0; }, nullptr, nullptr),
            HWQ_INVALID_PARAMETER);
  // The event keeps the thread alive until it is set, so the check that it is running cannot lose
  // a race against a thread that ends at once.
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(HwqCreateThread(
                [](void* event) -> uint32_t {
                  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
                  return 7;
                },
                go, &thread),
            HWQ_SUCCESS);
  ASSERT_NE(thread.Handle, nullptr);
  EXPECT_NE(thread.ThreadId, 0u);
  EXPECT_TRUE(HwqIsThreadRunning(&thread));
  SetEvent(go);
  // Waiting first makes the next check certain, since setting the event only lets the thread go on
  // and does not mean it has ended.
  WaitForSingleObject(thread.Handle, INFINITE);
  EXPECT_FALSE(HwqIsThreadRunning(&thread));
  DWORD code = 0;
  GetExitCodeThread(thread.Handle, &code);
  EXPECT_EQ(code, 7u);
  // The test closes the thread handle itself after reading the exit code, which needs the handle
  // open.
  CloseHandle(thread.Handle);
  CloseHandle(go);
  EXPECT_EQ(HwqTerminateThread(nullptr), HWQ_RESOURCE_NOT_AVAILABLE);
  // A zeroed record has no thread handle. Terminating it is refused in the same way as a null
  // pointer, and it counts as not running.
  HWQ_THREAD none = {};
  EXPECT_EQ(HwqTerminateThread(&none), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_FALSE(HwqIsThreadRunning(&none));
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(OsServices, TheDelayIsCalibratedOnceOnTheMachineClock) {
  sim::Clock::UseVirtual();
  Driver().ClearRequests();
  // At 10 ticks per microsecond, 50 us are 500 ticks.
  EXPECT_EQ(HwqCalibrateDelay(), 500u) << "ticks of a 50 us delay on a 10 MHz counter";
  // The vector holds thirty entries of 50: the calibration makes thirty separate 50 us delays and
  // not one long one. This needs the stored result to be empty when the test starts.
  EXPECT_EQ(Driver().DelaysUs(), std::vector<uint32_t>(30, 50));
  Driver().ClearRequests();
  EXPECT_EQ(HwqCalibrateDelay(), 500u);
  EXPECT_TRUE(Driver().DelaysUs().empty()) << "kept after the first calibration";
}

TEST_F(OsServices, MachineFacts) {
  EXPECT_EQ(HwqGetProcessorCount(), 4u) << "the machine's four processors";
  MEMORYSTATUSEX memory = {};
  // GlobalMemoryStatusEx fails unless the caller has filled in the structure size.
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(HwqGetTotalPhysicalMemory(), memory.ullTotalPhys);
  EXPECT_NE(memory.ullTotalPhys, 0u);
  uint32_t code = 0;
  EXPECT_EQ(HwqGetOsType(&code), HWQ_SUCCESS);
  EXPECT_EQ(code, 11u);
  EXPECT_EQ(HwqGetOsType(nullptr), HWQ_SUCCESS);
  // Cleared first, because the comparison is for the whole output: the string must arrive
  // unchanged, with no prefix and nothing after it.
  ClearDebugLines();
  EXPECT_EQ(HwqOutputDebugString("straight to the debugger\n"), HWQ_SUCCESS);
  EXPECT_EQ(DebugOutput(), "straight to the debugger\n");
  EXPECT_EQ(HwqOutputDebugString(nullptr), HWQ_SUCCESS);
  HwqClearScreen();  // the machine has no console command to run: nothing happens

  auto* block = static_cast<uint8_t*>(HwqAllocateMemory(64, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << "zero-filled";
  EXPECT_EQ(OutstandingAllocations(), 1);
  HwqFreeMemory(block, __FILE__, __LINE__);
  // Freeing null must not lower the count of outstanding allocations, which the next line expects
  // to be exactly zero.
  HwqFreeMemory(nullptr, __FILE__, __LINE__);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(OsServices, RebootAsksTheSystemWithTheShutdownPrivilege) {
  EXPECT_TRUE(HwqRebootSystem());
  std::vector<sim::ShutdownRequest> requests = sim::ReadShutdownRequests();
  ASSERT_FALSE(requests.empty());
  // Masked, because the request may carry other flags next to EWX_REBOOT. The reason code, in
  // contrast, must be exactly zero.
  EXPECT_EQ(requests.back().flags & EWX_REBOOT, static_cast<uint32_t>(EWX_REBOOT));
  EXPECT_EQ(requests.back().reason, 0u);
}

}  // namespace

// ---- End to end: the library started on its own, with the access mode of the registry -------
class OsLayerOnTheDriver : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // RAM ends at 2 MB, which is 0x200000, and DMA memory takes its upper half from 0x100000. The
    // addresses in the tests below follow from these numbers.
    OpenMachine(MachineDescription().Set({{"memory", "size", "2M"},
                                          {"memory", "dma_base", "0x100000"},
                                          {"memory", "dma_size", "0x100000"},
                                          {"acpi", "rsdp_address", "0xF0020"},
                                          {"acpi", "guid_block", "0x9F000"},
                                          {"hwq driver", "files", "all"}}));
    ResetPlatform();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvik\\SDK", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The registry value 1 selects direct access and 2 driver access. It has to be written before
    // HwqInitializeLibrary, which takes the mode from it.
    const DWORD mapToUser = GetParam() ? 1 : 2;
    RegSetValueExA(key, "MapToUser", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mapToUser), 4);
    RegCloseKey(key);
    ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
    ASSERT_EQ(HwqIsDirectAccessMode(), GetParam());
  }
  // Releases the library before the mode flags are reset and the shared test machine is put back,
  // so the clean-up still runs in the mode that made the resources.
  void TearDown() override {
    HwqReleaseLibrary();
    g_HwqLibrary.DirectAccess = 1;
    g_HwqLibrary.MapToUser = 1;
    UseTestMachine();
  }
};

INSTANTIATE_TEST_SUITE_P(AccessModes, OsLayerOnTheDriver, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Direct" : "Driver"; });

TEST_P(OsLayerOnTheDriver, MemoryMappingsAndDmaReachTheMachine) {
  void* mapped = nullptr;
  uint32_t length = 0x1000;
  ASSERT_EQ(HwqMmapAddress(&mapped, 0x20000, &length), HWQ_SUCCESS);
  EXPECT_EQ(length, 0x1000u);
  EXPECT_TRUE(HwqWriteRegister32(static_cast<uint8_t*>(mapped) + 4, 0xCAFEF00D));
  EXPECT_EQ(HwqReadRegister32(static_cast<uint8_t*>(mapped) + 4), 0xCAFEF00Du);
  EXPECT_EQ(HwqUnmapAddress(mapped, 0x20000, length), HWQ_SUCCESS);

  // The machine kept it: a new mapping reads it back.
  ASSERT_EQ(HwqMmapAddress(&mapped, 0x20000, &length), HWQ_SUCCESS);
  uint32_t value = 0;
  // Reads with the copy function what a register write stored, so both ways of access have to
  // agree on the same memory.
  HwqCopyFromDmaMemory(&value, static_cast<uint8_t*>(mapped) + 4, 4);
  EXPECT_EQ(value, 0xCAFEF00Du);
  EXPECT_EQ(HwqUnmapAddress(mapped, 0x20000, length), HWQ_SUCCESS);

  // A mapping that runs past the end of RAM is granted up to the end.
  length = 0x4000;
  // The mapping starts at 0x1FF000 and asks for 0x4000 bytes, but just 0x1000 remain before
  // 0x200000.
  ASSERT_EQ(HwqMmapAddress(&mapped, 0x200000 - 0x1000, &length), HWQ_SUCCESS);
  EXPECT_EQ(length, 0x1000u);
  EXPECT_EQ(HwqUnmapAddress(mapped, 0x200000 - 0x1000, length), HWQ_SUCCESS);

  uint64_t physical = 0;
  void* dma = HwqAllocateDmaMemory(512, 4096, &physical, __FILE__);
  ASSERT_NE(dma, nullptr);
  EXPECT_EQ(physical % 4096, 0u);
  EXPECT_GE(physical, 0x100000u);
  EXPECT_EQ(HwqGetPhysicalAddress(dma), physical);
  HwqSetDmaMemory(dma, 0x5A, 512);
  const char text[] = "descriptor";
  // The text is 11 bytes with its final zero. The block was filled with 0x5A before, so byte 11,
  // the last of the 12 read back, shows that the copy stopped where it should.
  HwqCopyToDmaMemory(dma, text, sizeof(text));
  char back[sizeof(text) + 1] = {};
  HwqCopyFromDmaMemory(back, dma, sizeof(back));
  EXPECT_STREQ(back, "descriptor");
  EXPECT_EQ(static_cast<uint8_t>(back[sizeof(text)]), 0x5A);
  HwqFreeDmaMemory(dma, __FILE__, __LINE__);
}

TEST_P(OsLayerOnTheDriver, TheAcpiTwoGuidBlockOfTheFirmware) {
  // Both addresses come from the machine description: the block at 0x9F000 holds the GUID, and the
  // value behind it is 0xF0020.
  EXPECT_EQ(HwqFindAcpi20Table(), 0xF0020u) << "the root pointer the GUID block names";
  EXPECT_TRUE(Printed("ACPI GUID found at address 0x9F000\n"));
}

TEST_P(OsLayerOnTheDriver, DelaysAdvanceTheMachineClock) {
  sim::Clock::UseVirtual();
  const uint64_t before = HwqGetTimeStamp();
  HwqDelayMilliseconds(250);
  // 250 ms at 10000 ticks per millisecond is 2500000 ticks.
  EXPECT_EQ(HwqGetTimeStamp() - before, 2500000u);
}
