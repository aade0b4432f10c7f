// The command-buffer page pool at interface level 0x500, over a recording stand-in for the port's
// AGP services: runs go after the highest run while they fit, then to the first free gap; a
// release names a run by its first page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "private_requests.h"
#include "shared_block.h"

namespace {

// Runs PoolAllocate and PoolRelease against AGP services that hand out ordinary memory and count
// calls. ReservePhysical sizes the aperture and returns its address as the context, which
// ReserveVirtual passes on and CommitVirtual turns into page addresses. PagePool wires these
// functions into a bare extension and converts between kernel addresses and page numbers, so the
// tests can speak of pages alone. The counters and the aperture are static and shared by the
// tests; SetUp resets the counters and the failure switch. A last test checks the refresh
// computation, which needs no pool.
struct FakeAgp {
  static inline std::vector<uint8_t> aperture;
  static inline int reservations = 0, commits = 0, frees = 0;
  static inline bool fail_virtual = false;
  static PHYSICAL_ADDRESS ReservePhysical(PVOID, ULONG pages, VIDEO_PORT_CACHE_TYPE, PVOID* c) {
    ++reservations;
    aperture.assign(size_t{pages} * 4096, 0);
    *c = aperture.data();
    PHYSICAL_ADDRESS p;
    // A fixed base lets Allocate check the physical address of a run: page 6 must be at
    // 0x40006000.
    p.QuadPart = 0x40000000;
    return p;
  }
  static void ReleasePhysical(PVOID, PVOID) {}
  static BOOLEAN CommitPhysical(PVOID, PVOID, ULONG, ULONG) {
    ++commits;
    return TRUE;
  }
  static void FreePhysical(PVOID, PVOID, ULONG, ULONG) { ++frees; }
  static PVOID ReserveVirtual(PVOID, HANDLE, PVOID physical, PVOID* c) {
    *c = physical;
    return physical;
  }
  static void ReleaseVirtual(PVOID, PVOID) {}
  static PVOID CommitVirtual(PVOID, PVOID c, ULONG, ULONG offset) {
    return fail_virtual ? nullptr : static_cast<uint8_t*>(c) + size_t{offset} * 4096;
  }
  static void FreeVirtual(PVOID, PVOID, ULONG, ULONG) {}
};

class PagePool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The level is global to the driver, so TearDown has to put it back for tests that run later
    // in the same process.
    saved_level_ = g_V310.InterfaceLevel;
    g_V310.InterfaceLevel = 0x500;
    extension_ = new VIDEO_PRIV_DEVICE_EXTENSION{};
    extension_->Hal = &extension_->HalStorage;
    // The map belongs to the fixture so that tests can read its entries; it outlives the
    // extension, which TearDown deletes.
    extension_->CommandPageMap = map_.data();
    VIDEO_PORT_AGP_SERVICES& agp = extension_->Services.Agp;
    agp.AgpReservePhysical = FakeAgp::ReservePhysical;
    agp.AgpReleasePhysical = FakeAgp::ReleasePhysical;
    agp.AgpCommitPhysical = FakeAgp::CommitPhysical;
    agp.AgpFreePhysical = FakeAgp::FreePhysical;
    agp.AgpReserveVirtual = FakeAgp::ReserveVirtual;
    agp.AgpReleaseVirtual = FakeAgp::ReleaseVirtual;
    agp.AgpCommitVirtual = FakeAgp::CommitVirtual;
    agp.AgpFreeVirtual = FakeAgp::FreeVirtual;
    extension_->Services.AgpPresent = TRUE;
    FakeAgp::reservations = FakeAgp::commits = FakeAgp::frees = 0;
    FakeAgp::fail_virtual = false;
  }
  void TearDown() override {
    g_V310.InterfaceLevel = saved_level_;
    delete extension_;
  }
  // Answers the first page of the run, or -1 with the result.
  long Allocate(ULONG pages, ULONG* result = nullptr) {
    ULONG_PTR kernel = 0;
    ULONG physical = 0;
    const ULONG r = PoolAllocate(extension_, pages, &kernel, &physical);
    if (result) *result = r;
    if (r != NO_ERROR) return -1;
    // Base is read after the call because the first allocation is what creates the aperture.
    const long page = static_cast<long>((kernel - Base()) / 4096);
    EXPECT_EQ(physical, 0x40000000u + 4096u * page);
    return page;
  }
  ULONG Release(long page, ULONG byte = 0) {
    return PoolRelease(extension_, Base() + 4096 * page + byte);
  }
  ULONG_PTR Base() { return reinterpret_cast<ULONG_PTR>(FakeAgp::aperture.data()); }
  std::vector<ULONG> map_ = std::vector<ULONG>(4097, 0);
  PVIDEO_PRIV_DEVICE_EXTENSION extension_ = nullptr;
  ULONG saved_level_ = 0;
};

TEST_F(PagePool, RunsGoAfterTheHighestThenToTheFirstFit) {
  EXPECT_EQ(Allocate(4), 0);
  EXPECT_EQ(FakeAgp::reservations, 1);
  EXPECT_EQ(Allocate(2), 4);
  EXPECT_EQ(Allocate(3), 6);
  // The map: n - (i - a) for each page of a run.
  EXPECT_EQ(map_[0], 4u);
  EXPECT_EQ(map_[3], 1u);
  EXPECT_EQ(map_[6], 3u);
  EXPECT_EQ(Release(4), NO_ERROR);
  // Pages 0 to 3 and 6 to 8 are taken, so the end is 9. 9 + 4090 = 4099 passes the 4096 pages of
  // the pool, and the gap at 4 holds only two.
  EXPECT_EQ(Allocate(4090), -1) << "9 + 4090 pages do not fit";
  // 9 + 4087 = 4096 fills the pool to its last page, which forces the next run into the gap.
  EXPECT_EQ(Allocate(4087), 9) << "after the highest run while it fits";
  EXPECT_EQ(Allocate(2), 4) << "then the first free gap";
  EXPECT_EQ(Release(9), NO_ERROR);
  // Releasing 9 and then 6 leaves page 5 as the highest in use; an end that stayed at 9 would put
  // the next run there.
  EXPECT_EQ(Release(6), NO_ERROR);
  // The end moved down past the free pages: the next run goes right after page 5.
  EXPECT_EQ(Allocate(1), 6);
  EXPECT_EQ(FakeAgp::reservations, 1) << "one reservation for the adapter's life";
}

TEST_F(PagePool, ReleaseRules) {
  ULONG result = 0;
  EXPECT_EQ(Release(0), static_cast<ULONG>(ERROR_NOT_ENOUGH_MEMORY)) << "no pool yet";
  ASSERT_EQ(Allocate(4), 0);
  // The entries of this run are 4, 3, 2, 1; page 2 is in use but is not the run's first page.
  EXPECT_EQ(Release(2), static_cast<ULONG>(ERROR_INVALID_PARAMETER)) << "inside a run";
  EXPECT_EQ(Release(10), static_cast<ULONG>(NO_ERROR)) << "a page of no run: no change";
  EXPECT_EQ(map_[0], 4u);
  EXPECT_EQ(Release(4096), static_cast<ULONG>(ERROR_NOT_ENOUGH_MEMORY)) << "outside the pool";
  EXPECT_EQ(Release(0), static_cast<ULONG>(NO_ERROR));
  EXPECT_EQ(map_[0], 0u);
  // The same call succeeded two lines up; with the pool empty the answer is an error, unlike that
  // for free page 10 while a run was in use.
  EXPECT_EQ(Release(0), static_cast<ULONG>(ERROR_NOT_ENOUGH_MEMORY)) << "nothing in use";
  EXPECT_EQ(Allocate(0, &result), -1);
  EXPECT_EQ(result, static_cast<ULONG>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(Allocate(4097, &result), -1);
  // A virtual commitment that fails gives the physical one back.
  FakeAgp::fail_virtual = true;
  const int frees = FakeAgp::frees;
  EXPECT_EQ(Allocate(1, &result), -1);
  EXPECT_EQ(FakeAgp::frees, frees + 1);
  // The pool was empty, so the failed run would have begun at page 0; its entry must stay free.
  EXPECT_EQ(map_[0], 0u);
}

TEST(ModeTiming, RefreshIsComputedIn64BitsAndRefusesZeroTotals) {
  VIDEO_PRIV_MODE_TIMING t{};
  t.PixelClock = 25175;
  t.HorizontalActive = 640;
  t.Horizontal[0] = 16, t.Horizontal[1] = 96, t.Horizontal[2] = 48;  // total 800
  t.VerticalActive = 480;
  t.Vertical[0] = 10, t.Vertical[1] = 2, t.Vertical[2] = 33;  // total 525
  // 25175 * 1000 / (800 * 525) = 59.94, cut down to 59 and not rounded.
  EXPECT_EQ(ModeTimingRefresh(&t), 59u);
  // A clock x 1000 beyond 32 bits.
  t.PixelClock = 4000000;
  EXPECT_EQ(ModeTimingRefresh(&t), 9523u);
  VIDEO_PRIV_MODE_TIMING zero{};
  zero.PixelClock = 25175;
  zero.VerticalActive = 480;
  // The horizontal total is zero, so the product of the totals is too; the answer is 0 instead of
  // a division by zero.
  EXPECT_EQ(ModeTimingRefresh(&zero), 0u);
}

}  // namespace
