// Work a model hook leaves for after the access: it runs once the software access that ran the
// hook has released the file's lock, so that it may take another file's lock (and that file's
// hooks this one's) without two threads waiting on each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "sim/hw/regfile.h"

namespace {

using sim::RegisterDef;
using sim::RegisterFile;

TEST(RegisterFileAfterAccess, ActionsRunAfterTheAccessReleasedTheLock) {
  RegisterFile file("after-access", 0x100);
  std::vector<int> order;
  bool unlocked = false;
  RegisterDef go;
  go.name = "GO";
  go.offset = 0x0;
  go.on_write = [&](RegisterFile& f, uint64_t, uint64_t) {
    order.push_back(1);
    f.RunAfterAccess([&] {
      order.push_back(3);
      // Another thread reaches the file now: the lock is free.
      auto other = std::async(std::launch::async, [&] { return f.Peek(0x4); });
      unlocked = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    order.push_back(2);
  };
  ASSERT_TRUE(file.Declare(go));
  file.Write(0x0, 4, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(unlocked);

  // From a direct-mode window the same.
  order.clear();
  unlocked = false;
  std::vector<uint8_t> window(0x100, 0);
  file.Sync(window.data(), window.size());
  window[0] = 2;
  file.Sync(window.data(), window.size());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(unlocked);

  // Outside any access: at once.
  bool ran = false;
  file.RunAfterAccess([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(RegisterFileAfterAccess, TwoFilesWritingIntoEachOtherFromTwoThreads) {
  // Each file's write hook writes into the other file, as two functions that send each other a
  // packet: done after the access, the two threads never wait on each other's lock.
  RegisterFile a("a", 0x100), b("b", 0x100);
  // Counted apart: a file's queued actions run in whichever thread ends its access, so two
  // deliveries into one peer can run at once; a read-modify-write of its register could lose one.
  std::atomic<int> delivered{0};
  auto declare = [&delivered](RegisterFile& self, RegisterFile& peer) {
    RegisterDef send;
    send.name = "SEND";
    send.offset = 0x0;
    send.on_write = [&self, &peer, &delivered](RegisterFile&, uint64_t, uint64_t) {
      self.RunAfterAccess([&peer, &delivered] {
        peer.Write(0x8, 4, 1);
        ++delivered;
      });
    };
    ASSERT_TRUE(self.Declare(send));
  };
  declare(a, b);
  declare(b, a);
  constexpr int kRounds = 2000;
  auto one = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) a.Write(0x0, 4, 1);
  });
  auto two = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) b.Write(0x0, 4, 1);
  });
  ASSERT_EQ(one.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(two.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(delivered.load(), 2 * kRounds);
  EXPECT_EQ(a.Peek(0x8), 1u);
  EXPECT_EQ(b.Peek(0x8), 1u);
}

}  // namespace
