// The kernel core on the machine's virtual clock: IRQL, spin locks, dispatcher objects and waits,
// DPCs, timers, time, pool and physical memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ntddk.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

// The tests call kernel routines straight from the test thread, on a machine that the fixture
// opens anew for each test with 16M of memory and a virtual clock. Delays and timed waits move
// that clock instead of using real time, so minutes pass at once and elapsed amounts can be
// compared exactly. Helper threads that wait on machine time hold a Clock::ThreadScope, and a join
// that depends on such a wait is wrapped in a BlockedScope. Misuse that stops the kernel is
// checked in death tests, whose child process takes the damage. The timer and DPC tests share
// CountingDpc, which records its calls in a TimerCounts.
constexpr ULONG kTagTest = 0x74736554;  // "Test" in memory

class KernelCore : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    // The start is UTC and the offset is added to it for local time, so the time test expects hour
    // 10 from the system time and 12 after conversion. Changing either value here breaks those
    // expectations.
    d.Set({{"clock", "utc_offset_minutes", "120"}, {"clock", "start", "2026-03-01 10:00:00"}});
    folder_.Open("kernel-core", d);
  }
  // A failure injected with sim::FailCall is dropped here so that it cannot reach the next test.
  void TearDown() override { sim::ClearFaults(); }
  simtest::MachineFolder folder_;
};

// Kernel time-outs count 100 ns units, 10000 to the millisecond, and a negative value means
// relative to now where a positive one would be an absolute time. Relative(250) gives -2500000.
LARGE_INTEGER Relative(LONGLONG milliseconds) {
  LARGE_INTEGER t;
  t.QuadPart = -milliseconds * 10000;
  return t;
}

TEST_F(KernelCore, IrqlRaisesAndLowersAndSpinLocksRaiseToDispatch) {
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeLowerIrql(old);

  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  // Acquiring saves the previous level in old, and the release must be given that same value to
  // get back to PASSIVE_LEVEL.
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  // KeTestSpinLock answers TRUE for a free lock, so FALSE here means held; the same call after the
  // last release expects TRUE.
  EXPECT_FALSE(KeTestSpinLock(&lock));
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

  // The handle keeps the previous IRQL as well as the place in the queue, so the release needs
  // nothing else. It must stay alive until then.
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&lock, &handle);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KeReleaseInStackQueuedSpinLock(&handle);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_TRUE(KeTestSpinLock(&lock));
}

TEST_F(KernelCore, SpinLockKeepsCountersExactAcrossThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  // A plain long, guarded by the lock alone: if two threads were ever inside together, increments
  // would be lost and the sum would fall short of 4 x 2000. The interlocked counter is raised
  // outside the lock and has to be exact by itself.
  long counter = 0;
  LONG interlocked = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // Each acquisition needs a queue handle of its own, which is why it is local to the loop
        // body and not shared between threads.
        KLOCK_QUEUE_HANDLE h;
        KeAcquireInStackQueuedSpinLock(&lock, &h);
        ++counter;
        KeReleaseInStackQueuedSpinLock(&h);
        InterlockedIncrement(&interlocked);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_EQ(interlocked, 8000);
  LONG v = 5;
  // The return value is what v held before, whether or not the exchange took place. Comparing with
  // 4 returns 5 and leaves v alone; comparing with 5 also returns 5 but stores 9.
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
  EXPECT_EQ(v, 9);
}

using KernelVerifier = KernelCore;

TEST_F(KernelVerifier, StopsOnMisuse) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // death statement, which avoids forking a process that has other threads. Raised levels and held
  // locks inside the statements below stay in the child, so this thread is still at PASSIVE_LEVEL
  // after them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A null time-out means waiting without limit, which would block a processor at DISPATCH_LEVEL.
  // The poll at the end of this test differs only in its zero time-out.
  EXPECT_DEATH(
      {
        KEVENT e;
        KeInitializeEvent(&e, NotificationEvent, FALSE);
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr);
      },
      "wait at raised IRQL");
  // Touching paged memory may need a page fault to be served, which is impossible at
  // DISPATCH_LEVEL (2), so the allocation itself is stopped.
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        ExAllocatePoolWithTag(PagedPool, 16, kTagTest);
      },
      "paged pool allocated at IRQL 2");
  // The lock is taken properly, but the level is raised again before the release, which must
  // happen at DISPATCH_LEVEL.
  EXPECT_DEATH(
      {
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KfRaiseIrql(HIGH_LEVEL);
        KeReleaseSpinLock(&lock, old);
      },
      "spin lock released at IRQL 15");
  EXPECT_DEATH(
      {
        void* p = ExAllocatePoolWithTag(NonPagedPool, 16, kTagTest);
        ExFreePoolWithTag(p, kTagTest);
        ExFreePoolWithTag(p, kTagTest);
      },
      "pool freed twice");
  // The tag's bytes lie in memory lowest first, so 0x474F5257 is 57 52 4F 47 and prints as 'WROG'.
  EXPECT_DEATH(
      {
        void* p = ExAllocatePoolWithTag(NonPagedPool, 16, kTagTest);
        ExFreePoolWithTag(p, 0x474F5257);
      },
      "allocated with tag 'Test' freed with tag 'WROG'");
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeLowerIrql(HIGH_LEVEL);
      },
      "KeLowerIrql to IRQL 15, above the current 2");
  // A zero time-out may be used at DISPATCH_LEVEL.
  KEVENT e;
  KeInitializeEvent(&e, NotificationEvent, FALSE);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // Zero asks for the state only and never blocks. The event is not set, so the answer is
  // STATUS_TIMEOUT.
  LARGE_INTEGER zero{};
  EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  KeLowerIrql(old);
}

TEST_F(KernelCore, EventsMutexesAndWaitsFollowTheMachineClock) {
  KEVENT sync, note;
  KeInitializeEvent(&sync, SynchronizationEvent, FALSE);
  KeInitializeEvent(&note, NotificationEvent, FALSE);
  LARGE_INTEGER t = Relative(60000);  // a minute of machine time, no real time
  ULONGLONG before = KeQueryInterruptTime();
  EXPECT_EQ(KeWaitForSingleObject(&sync, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
  // 60 s in units of 100 ns is 600000000. The match is exact because the clock is moved to the
  // time-out and not sampled.
  EXPECT_EQ(KeQueryInterruptTime() - before, 600000000u);

  // The setter sleeps 5 s of machine time before it sets the events, so the wait without a
  // time-out below ends only when that delay has run out on the virtual clock.
  std::thread setter([&] {
    sim::Clock::ThreadScope scope;
    LARGE_INTEGER d = Relative(5000);
    KeDelayExecutionThread(KernelMode, FALSE, &d);
    KeSetEvent(&sync, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&note, IO_NO_INCREMENT, FALSE);
  });
  EXPECT_EQ(KeWaitForSingleObject(&sync, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // This join needs no BlockedScope: sync is set after the setter's delay, so nothing the setter
  // still has to do waits on machine time.
  setter.join();
  EXPECT_EQ(KeReadStateEvent(&sync), 0);  // a synchronisation event resets on a satisfied wait
  EXPECT_EQ(KeReadStateEvent(&note), 1);  // a notification event stays set
  // Only note is still set, and it is at index 1, hence STATUS_WAIT_1. Two objects fit in the wait
  // blocks built into the thread, so the wait-block array may be null.
  PVOID both[2] = {&sync, &note};
  EXPECT_EQ(
      KeWaitForMultipleObjects(2, both, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
      STATUS_WAIT_1);

  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  // A mutex can be taken again by the thread that owns it. Each successful wait needs its own
  // KeReleaseMutex, so two waits here call for two releases before the state is back to 1, which
  // means free.
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // Starts at a value the wait does not return, so a contender that never stored its result would
  // be noticed.
  std::atomic<NTSTATUS> other{-1};
  std::thread contender([&] {
    sim::Clock::ThreadScope scope;
    LARGE_INTEGER d = Relative(100);
    other = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &d);
  });
  {
    sim::Clock::BlockedScope blocked;  // lets machine time run for the contender's time-out
    contender.join();
  }
  EXPECT_EQ(other.load(), STATUS_TIMEOUT);  // held (recursively) by this thread
  KeReleaseMutex(&mutex, FALSE);
  KeReleaseMutex(&mutex, FALSE);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

// The context that KeInitializeDpc hands to CountingDpc. The counts are atomic because a DPC may
// run on another thread than the one reading them, and the object must outlive every DPC and timer
// that refers to it.
struct TimerCounts {
  std::atomic<int> dpcs{0};
  std::atomic<int> at_dispatch{0};
};

// The two counts stay equal only if every call ran at DISPATCH_LEVEL, so the tests compare both
// with the same number.
void CountingDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* counts = static_cast<TimerCounts*>(context);
  counts->dpcs++;
  if (KeGetCurrentIrql() == DISPATCH_LEVEL) counts->at_dispatch++;
}

// A handle is taken by the object it names only for the type asked for, and only from kernel
// mode: a user-mode caller's handle is none of the kernel's.
TEST_F(KernelCore, ObjectByHandleHonoursTypeAndAccessMode) {
  HANDLE event = nullptr;
  ASSERT_EQ(ZwCreateEvent(&event, GENERIC_ALL, nullptr, NotificationEvent, FALSE),
            STATUS_SUCCESS);
  // The kernel handle's number with the kernel's bits cleared, as user mode could pass it.
  auto as_user = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) & 0xFFFFFFFFull);
  // A null type skips the type check. The file type is refused although the handle is good, and
  // UserMode is refused although handle and type both match.
  struct Case {
    HANDLE handle;
    POBJECT_TYPE type;
    KPROCESSOR_MODE mode;
    NTSTATUS status;
  } cases[] = {
      {event, *ExEventObjectType, KernelMode, STATUS_SUCCESS},
      {event, nullptr, KernelMode, STATUS_SUCCESS},
      {event, *IoFileObjectType, KernelMode, STATUS_OBJECT_TYPE_MISMATCH},
      {event, *ExEventObjectType, UserMode, STATUS_INVALID_HANDLE},
      {as_user, *ExEventObjectType, KernelMode, STATUS_INVALID_HANDLE},
      {as_user, *ExEventObjectType, UserMode, STATUS_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    PVOID object = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(c.handle, SYNCHRONIZE, c.type, c.mode, &object, nullptr),
              c.status)
        << c.handle << " " << static_cast<int>(c.mode);
    // A successful call adds a reference that must be given back, or the event would outlive the
    // ZwClose below. A refused call must leave a null pointer and nothing to release.
    if (NT_SUCCESS(c.status)) ObDereferenceObject(object);
    else EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(ZwClose(event), STATUS_SUCCESS);
}

TEST_F(KernelCore, PeriodicTimerRunsTenVirtualMinutes) {
  TimerCounts counts;
  KDPC dpc;
  KTIMER timer;
  KeInitializeDpc(&dpc, CountingDpc, &counts);
  KeInitializeTimerEx(&timer, NotificationTimer);
  // FALSE means the timer was not already queued. The due time is in 100 ns units but the period
  // is in milliseconds, so it first expires after 10 s and then every 10 s.
  EXPECT_FALSE(KeSetTimerEx(&timer, Relative(10000), 10000, &dpc));
  // Expiries fall at 10, 20, up to 600 s, which makes 60. The extra 5 s put the end midway between
  // two of them, so the count does not depend on which comes first at a shared instant.
  LARGE_INTEGER ten_minutes = Relative(600000 + 5000);
  KeDelayExecutionThread(KernelMode, FALSE, &ten_minutes);
  // A periodic timer is queued again after each expiry, so cancelling finds it and returns TRUE.
  EXPECT_TRUE(KeCancelTimer(&timer));
  // Waits for DPCs already queued to finish; without it the counts could be read while the last
  // one is still pending.
  KeFlushQueuedDpcs();
  EXPECT_EQ(counts.dpcs.load(), 60);
  EXPECT_EQ(counts.at_dispatch.load(), 60);
  EXPECT_FALSE(KeCancelTimer(&timer));

  // A one-shot timer is a waitable object; a DPC runs at DISPATCH_LEVEL on its own processor.
  KeInitializeTimer(&timer);
  KeSetTimer(&timer, Relative(250), nullptr);
  EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // A notification timer stays signalled after a wait has been satisfied.
  EXPECT_TRUE(KeReadStateTimer(&timer));
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
  KeLowerIrql(old);
  KeFlushQueuedDpcs();
  EXPECT_EQ(counts.dpcs.load(), 61);
  EXPECT_EQ(counts.at_dispatch.load(), 61);
}

// A DPC targets the processor that queues it: queued at DISPATCH_LEVEL it waits until that
// processor drops below DISPATCH_LEVEL, so it stays queued (a second insert is refused) however
// long the caller keeps the level; a DPC removed meanwhile never runs.
TEST_F(KernelCore, DpcQueuedAtDispatchLevelRunsOnceTheProcessorLowers) {
  TimerCounts counts;
  KDPC dpc, removed;
  KeInitializeDpc(&dpc, CountingDpc, &counts);
  KeInitializeDpc(&removed, CountingDpc, &counts);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // A KDPC is a single queue entry, so its insert reports TRUE only when it was not queued yet.
  // That is why the repeated insert further down returns FALSE and adds no second run.
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
  EXPECT_TRUE(KeInsertQueueDpc(&removed, nullptr, nullptr));
  // Real time has to pass here, since a kernel delay is a wait and is not allowed at this level.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a DPC that ran too early
  EXPECT_EQ(counts.dpcs.load(), 0);
  EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr)) << "still queued";
  EXPECT_TRUE(KeRemoveQueueDpc(&removed));
  KeLowerIrql(old);
  KeFlushQueuedDpcs();
  // Both DPCs count into the same object, so 1 shows that dpc ran once and removed did not run.
  EXPECT_EQ(counts.dpcs.load(), 1);
  EXPECT_EQ(counts.at_dispatch.load(), 1);
  // Queued at PASSIVE_LEVEL it runs on its own.
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
  KeFlushQueuedDpcs();
  EXPECT_EQ(counts.dpcs.load(), 2);
}

TEST_F(KernelCore, TimeCountsTicksOf15MillisecondsAndKeepsTheWallClock) {
  EXPECT_EQ(KeQueryTimeIncrement(), 150000u);
  LARGE_INTEGER t0, t1, f;
  KeQueryTickCount(&t0);
  LARGE_INTEGER c0 = KeQueryPerformanceCounter(&f);
  LARGE_INTEGER d = Relative(1500);
  KeDelayExecutionThread(KernelMode, FALSE, &d);
  KeQueryTickCount(&t1);
  LARGE_INTEGER c1 = KeQueryPerformanceCounter(nullptr);
  // 1500 ms / 15 ms is 100 ticks. A delay of a whole number of ticks gives the same difference
  // wherever in a tick it starts.
  EXPECT_EQ(t1.QuadPart - t0.QuadPart, 100);
  // Multiplying by 1000 before dividing by the frequency keeps the milliseconds, which the integer
  // division would otherwise cut off.
  EXPECT_EQ((c1.QuadPart - c0.QuadPart) * 1000 / f.QuadPart, 1500);
  // The argument is in microseconds: 512000 is the 512 ms expected below.
  KeStallExecutionProcessor(512000);  // a driver's stall moves machine time without sleeping
  LARGE_INTEGER c2 = KeQueryPerformanceCounter(nullptr);
  EXPECT_EQ((c2.QuadPart - c1.QuadPart) * 1000 / f.QuadPart, 512);

  LARGE_INTEGER system, local;
  KeQuerySystemTime(&system);
  ExSystemTimeToLocalTime(&system, &local);
  TIME_FIELDS utc, here;
  RtlTimeToTimeFields(&system, &utc);
  RtlTimeToTimeFields(&local, &here);
  EXPECT_EQ(utc.Year, 2026);
  EXPECT_EQ(utc.Month, 3);
  EXPECT_EQ(utc.Day, 1);
  EXPECT_EQ(utc.Hour, 10);
  EXPECT_EQ(here.Hour, 12);
  EXPECT_EQ(utc.Weekday, 0);  // a Sunday
}

TEST_F(KernelCore, PoolIsCountedPerTagAndCanBeMadeToFail) {
  // Counts are compared with this starting value, so blocks with the same tag that already exist
  // do not matter.
  size_t before = winkernel::PoolCountForTag(kTagTest);
  void* a = ExAllocatePoolWithTag(NonPagedPool, 100, kTagTest);
  void* b = ExAllocatePoolWithTag(PagedPool, 8, kTagTest);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(winkernel::PoolCountForTag(kTagTest), before + 2);
  ExFreePoolWithTag(a, kTagTest);
  // ExFreePool takes no tag, yet the block still leaves the count of the tag it was allocated
  // with.
  ExFreePool(b);
  EXPECT_EQ(winkernel::PoolCountForTag(kTagTest), before);
  // With these arguments the next allocation fails and the one after it succeeds, so the failure
  // does not stick.
  sim::FailCall("ExAllocatePoolWithTag", 0, 1);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagTest), nullptr);
  void* c = ExAllocatePoolWithTag(NonPagedPool, 8, kTagTest);
  EXPECT_NE(c, nullptr);
  ExFreePool(c);
}

TEST_F(KernelCore, ContiguousMemoryLiesBelowTheLimitAndMapsAsRam) {
  PHYSICAL_ADDRESS limit;
  limit.QuadPart = 0xFFFFFFFF;
  auto* block = static_cast<UCHAR*>(MmAllocateContiguousMemory(4096, limit));
  ASSERT_NE(block, nullptr);
  PHYSICAL_ADDRESS physical = MmGetPhysicalAddress(block);
  EXPECT_NE(physical.QuadPart, 0);
  // The limit is the highest address allowed, so the last byte, at offset 4095, is what has to lie
  // below 4 GB.
  EXPECT_LT(physical.QuadPart + 4095, 0x100000000LL);
  block[10] = 0x5A;
  UCHAR seen = 0;
  ASSERT_TRUE(
      sim::Machine::Current().Get<sim::PhysicalMemory>().Read(physical.QuadPart + 10, &seen, 1));
  EXPECT_EQ(seen, 0x5A);

  // A second mapping of the same page, made from its physical address. It must show the byte
  // written through block, and it is unmapped before the block is freed.
  auto* view = static_cast<UCHAR*>(MmMapIoSpace(physical, 4096, MmNonCached));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 10), 0x5A);
  MmUnmapIoSpace(view, 4096);
  MmFreeContiguousMemory(block);

  PHYSICAL_ADDRESS low;
  low.QuadPart = 0x1000;
  limit.QuadPart = 0x1FFF;  // nothing fits below it
  EXPECT_EQ(MmAllocateContiguousMemory(4096, limit), nullptr);

  PMDL mdl = IoAllocateMdl(&seen, 1, FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  MmBuildMdlForNonPagedPool(mdl);
  // For an MDL built this way the system address is the buffer's own address. No mapping was made,
  // so none has to be undone before IoFreeMdl.
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), &seen);
  EXPECT_EQ(MmGetMdlByteCount(mdl), 1u);
  IoFreeMdl(mdl);
}

// Pages a driver shares with user mode: the kernel's view and each user mapping are other
// addresses of the same memory; a user mapping must go before the pages do.
TEST_F(KernelCore, PagesSharedWithUserModeAreOneMemoryInEveryView) {
  PHYSICAL_ADDRESS low{}, high{}, skip{};
  // All bits set, so there is no upper bound on the pages.
  high.QuadPart = -1;
  // 5000 bytes need two pages of 4096. Offsets 0 and 4999, used below, lie in the first and the
  // second, so both pages are checked in the views.
  PMDL mdl = MmAllocatePagesForMdlEx(low, high, skip, 5000, MmCached, 0);
  ASSERT_NE(mdl, nullptr);
  EXPECT_GE(MmGetMdlByteCount(mdl), 5000u);
  // The views are volatile so that each access really happens: a store through one address must be
  // seen by a load through another.
  auto* kernel =
      static_cast<volatile uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  ASSERT_NE(kernel, nullptr);
  auto* user = static_cast<volatile uint8_t*>(
      MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority));
  auto* second = static_cast<volatile uint8_t*>(
      MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority));
  ASSERT_NE(user, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(user, kernel);
  EXPECT_NE(second, user);
  EXPECT_EQ(user[4999], 0) << "zeroed";
  kernel[4999] = 0xA5;
  user[0] = 0x5A;
  EXPECT_EQ(user[4999], 0xA5);
  EXPECT_EQ(second[4999], 0xA5);
  EXPECT_EQ(kernel[0], 0x5A);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The attempt dies in the child process, so both user mappings and the pages are still intact
  // here for the orderly teardown that follows.
  EXPECT_DEATH(MmFreePagesFromMdl(mdl), "still mapped into a user process");
  MmUnmapLockedPages(const_cast<uint8_t*>(second), mdl);
  EXPECT_DEATH(MmUnmapLockedPages(const_cast<uint8_t*>(second), mdl), "not a mapping of the MDL");
  MmUnmapLockedPages(const_cast<uint8_t*>(user), mdl);
  MmUnmapLockedPages(const_cast<uint8_t*>(kernel), mdl);
  // This gives back the pages but not the MDL that describes them, which is pool memory of its own
  // and is freed afterwards.
  MmFreePagesFromMdl(mdl);
  ExFreePool(mdl);
}

}  // namespace
