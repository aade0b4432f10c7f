// Every operation of the library's kernel driver, as raw records: inputs and presets at the
// offsets the protocol gives, the answers checked at those offsets, and every other byte of the
// record (header included) and the bytes after it as they were sent. The sizes are written out
// here once more, so that the driver's public header is checked against them too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/ioports.h"
#include "sim/testing/hwq_driver_machine.h"
#include "winerror.h"

using namespace simtest::hwqdrv;

namespace {

// Fills whatever a test does not set, so that a stray write of zeros or ones into an unused byte
// shows up.
constexpr uint8_t kPattern = 0xC3;
constexpr size_t kGuard = 64;

// The value for port 0xCF8: enable bit 31, bus from bit 16, device from bit 11, function from bit
// 8, then the register offset. Bus 1, device 2, function 3, offset 0x3C gives 0x8001133C. The
// segment has no place in it.
uint32_t ConfigAddress(const sim::PciLocation& at, unsigned offset) {
  return 0x80000000u | unsigned(at.bus) << 16 | unsigned(at.device) << 11 |
         unsigned(at.function) << 8 | offset;
}

// A request record built byte by byte, on the heap with exactly its record size plus a guard.
class Raw {
 public:
  // The header is 16 bytes: the operation at 0, the payload size at 8, and four bytes that keep
  // the pattern. The input length is a separate figure and need not be header plus payload:
  // operation 25 has a 40-byte payload, a 56-byte record, and an input length of 40.
  Raw(uint32_t code, uint64_t operation, uint32_t payload_size, uint32_t input_length)
      : code_(code),
        size_(16 + payload_size),
        input_length_(input_length),
        bytes_(size_ + kGuard, kPattern) {
    std::memcpy(bytes_.data(), &operation, 8);
    std::memcpy(bytes_.data() + 8, &payload_size, 4);
    // The PCI list is left out of the check because its size grows with the number of locations
    // asked for.
    if (!(code == PCI && operation == 2)) {
      HWQ_REQUEST_SIZE listed = HwqRequestSize(code, operation);
      EXPECT_EQ(listed.PayloadSize, payload_size) << "payload size of operation " << operation;
      EXPECT_EQ(listed.InputLength, input_length) << "input length of operation " << operation;
    }
  }
  // An input or preset at a payload offset.
  Raw& In(uint32_t offset, unsigned width, uint64_t value) {
    // Copies the low bytes of the value, which relies on a little-endian host; width may be 8 at
    // most.
    std::memcpy(bytes_.data() + 16 + offset, &value, width);
    return *this;
  }
  Raw& InBytes(uint32_t offset, const void* data, size_t length) {
    std::memcpy(bytes_.data() + 16 + offset, data, length);
    return *this;
  }
  // The input length sent, when a test wants another than the operation's own.
  Raw& InputLength(uint32_t value) {
    input_length_ = value;
    return *this;
  }
  // The header's payload size field, when a test wants another than the operation's own.
  Raw& PayloadSizeField(uint32_t value) {
    std::memcpy(bytes_.data() + 8, &value, 4);
    return *this;
  }
  // An answer the driver must give; anything else must stay as sent.
  Raw& Expect(uint32_t offset, unsigned width, uint64_t value) {
    answers_.push_back({offset, width, value, true});
    return *this;
  }
  // An answer field whose value the test looks at itself.
  Raw& Answer(uint32_t offset, unsigned width) {
    answers_.push_back({offset, width, 0, false});
    return *this;
  }
  // The snapshot is taken after all inputs are in place, so Verify compares against exactly what
  // was sent. The returned count starts at 0xFFFFFFFF to show that the driver really sets it to 0;
  // answers come back in the record, not in an output buffer.
  uint32_t Send(sim::HwqDriver& driver) {
    sent_ = bytes_;
    uint32_t returned = 0xFFFFFFFF;
    uint32_t rc = driver.IoControl(code_, bytes_.data(), input_length_, nullptr, 0, &returned);
    EXPECT_EQ(returned, 0u);
    return rc;
  }
  // Checks the answers and that no other byte changed.
  void Verify() const {
    std::vector<bool> answer_byte(bytes_.size(), false);
    for (const auto& a : answers_) {
      for (unsigned i = 0; i < a.width; ++i) answer_byte[16 + a.offset + i] = true;
      if (a.check) {
        EXPECT_EQ(Get(a.offset, a.width), a.value) << "answer at +" << a.offset;
      }
    }
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (!answer_byte[i]) {
        EXPECT_EQ(bytes_[i], sent_[i]) << "byte " << i << " of the record changed";
      }
  }
  uint64_t Get(uint32_t offset, unsigned width) const {
    // Starts from zero, so fields narrower than 8 bytes come back zero-extended.
    uint64_t v = 0;
    std::memcpy(&v, bytes_.data() + 16 + offset, width);
    return v;
  }
  const uint8_t* Payload(uint32_t offset) const { return bytes_.data() + 16 + offset; }

 private:
  struct AnswerField {
    uint32_t offset;
    unsigned width;
    uint64_t value;
    // False for a field that may change but whose value is not compared.
    bool check;
  };
  uint32_t code_;
  // Must stay declared before bytes_, whose initializer uses it.
  size_t size_;
  uint32_t input_length_;
  std::vector<uint8_t> bytes_, sent_;
  std::vector<AnswerField> answers_;
};

// Sends and verifies in one step; answers the request's result.
uint32_t SendAndVerify(sim::HwqDriver& driver, Raw& raw) {
  uint32_t rc = raw.Send(driver);
  raw.Verify();
  return rc;
}

HWQ_DEVICE_LOCATION Location(const sim::PciLocation& at) {
  return LocationOf(at);
}

class DriverOps : public ::testing::Test {
 protected:
  // The running test's name goes into the machine's name, so each test of this fixture has its
  // own.
  DriverOps()
      : m_("ops" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  sim::HwqDriver& d() { return m_.driver(); }
  uint64_t pid() const { return static_cast<uint64_t>(::getpid()); }
  TestMachine m_;
};

TEST_F(DriverOps, PortOperationsReachTheConfigurationLatchAndAnswerInPlace) {
  // Selects dword 0 of the NIC's configuration space, 0x10FB8086. The data ports from 0xCFC then
  // show its bytes in little-endian order: the byte at 0xCFC is 0x86 and the word at 0xCFE is
  // 0x10FB.
  sim::PortWrite(0xCF8, 4, ConfigAddress(kNic, 0));
  Raw r1(OS, 1, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), r1.In(0, 1, 0).In(8, 8, 0xCFC).Expect(0, 1, 0x86)), 0u);
  Raw r2(OS, 2, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), r2.In(0, 2, 0).In(8, 8, 0xCFE).Expect(0, 2, 0x10FB)), 0u);
  Raw r3(OS, 3, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), r3.In(0, 4, 0).In(8, 8, 0xCFC).Expect(0, 4, 0x10FB8086)), 0u);

  // This port write moves the latch to register 0x3C, so the byte written through 0xCFC next lands
  // there. Write operations answer a one-byte success flag at offset 0, which is preset to 0 so
  // that the 1 must come from the driver.
  Raw w9(OS, 9, 24, 40);
  EXPECT_EQ(
      SendAndVerify(
          d(), w9.In(0, 1, 0).In(8, 8, 0xCF8).In(16, 4, ConfigAddress(kNic, 0x3C)).Expect(0, 1, 1)),
      0u);
  Raw w7(OS, 7, 24, 40);
  EXPECT_EQ(SendAndVerify(d(), w7.In(0, 1, 0).In(8, 8, 0xCFC).In(16, 1, 0x5A).Expect(0, 1, 1)), 0u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, 0x3C, 1), 0x5Au);
  sim::PortWrite(0xCF8, 4, ConfigAddress(kNic, 0x04));
  Raw w8(OS, 8, 24, 40);
  EXPECT_EQ(SendAndVerify(d(), w8.In(0, 1, 0).In(8, 8, 0xCFC).In(16, 2, 0x0006).Expect(0, 1, 1)),
            0u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, 0x04, 2), 0x0006u);

  // A port number beyond the port space: the request fails and the presets stand.
  Raw bad(OS, 3, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), bad.In(0, 4, 0).In(8, 8, 0x10000)),
            uint32_t(ERROR_INVALID_PARAMETER));
}

TEST_F(DriverOps, MapRegisterAndUnmapOperationsAnswerAtTheirOffsets) {
  sim::PhysicalMemory& ram = m_.memory();
  uint32_t word = 0x12345678;
  ram.Write(0x100010, &word, 4);

  Raw map(OS, 25, 40, 40);
  // Status at 0, mapped address at 8, physical address at 16, length at 24. The status is preset
  // to 1 because success is 0 and would otherwise look like an untouched field.
  map.In(0, 4, 1).In(8, 8, 0).In(16, 8, 0x100000).In(24, 4, 0x2000);
  EXPECT_EQ(SendAndVerify(d(), map.Expect(0, 4, 0).Answer(8, 8).Expect(24, 4, 0x2000)), 0u);
  uint64_t va = map.Get(8, 8);
  EXPECT_GE(va, 0xFFFF800000000000ull) << "driver-mode addresses are kernel addresses";

  // The dword at 0x100010 lies in memory as 78 56 34 12, so the word at +0x12 reads 0x1234 and the
  // byte at +0x11 reads 0x56.
  Raw r15(OS, 15, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), r15.In(0, 4, 0).In(8, 8, va + 0x10).Expect(0, 4, 0x12345678)), 0u);
  Raw r14(OS, 14, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), r14.In(0, 2, 0).In(8, 8, va + 0x12).Expect(0, 2, 0x1234)), 0u);
  Raw r13(OS, 13, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), r13.In(0, 1, 0).In(8, 8, va + 0x11).Expect(0, 1, 0x56)), 0u);
  // Three writes of falling width fill seven adjacent bytes, 0x20 to 0x26. Reading them back
  // through physical memory shows that each write kept to its own width and place.
  Raw w21(OS, 21, 24, 40);
  EXPECT_EQ(
      SendAndVerify(d(), w21.In(0, 1, 0).In(8, 8, va + 0x20).In(16, 4, 0xCAFEF00D).Expect(0, 1, 1)),
      0u);
  Raw w20(OS, 20, 24, 40);
  EXPECT_EQ(
      SendAndVerify(d(), w20.In(0, 1, 0).In(8, 8, va + 0x24).In(16, 2, 0xBEEF).Expect(0, 1, 1)),
      0u);
  Raw w19(OS, 19, 24, 40);
  EXPECT_EQ(SendAndVerify(d(), w19.In(0, 1, 0).In(8, 8, va + 0x26).In(16, 1, 0x42).Expect(0, 1, 1)),
            0u);
  uint8_t got[8] = {};
  ram.Read(0x100020, got, 7);
  const uint8_t want[7] = {0x0D, 0xF0, 0xFE, 0xCA, 0xEF, 0xBE, 0x42};
  EXPECT_EQ(std::memcmp(got, want, 7), 0);

  Raw phys(OS, 37, 24, 24);
  EXPECT_EQ(SendAndVerify(d(), phys.In(0, 8, 0).In(8, 8, va + 0x123).Expect(0, 8, 0x100123)), 0u);

  // An address past the mapping: nothing is read or written, the presets stand.
  Raw past(OS, 15, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), past.In(0, 4, 0).In(8, 8, va + 0x2000)),
            uint32_t(ERROR_INVALID_PARAMETER));
  // Four bytes from 0x1FFE end two bytes past the 0x2000 mapped, so an access that only starts
  // inside is refused as well.
  Raw past_write(OS, 21, 24, 40);
  EXPECT_EQ(SendAndVerify(d(), past_write.In(0, 1, 0).In(8, 8, va + 0x1FFE).In(16, 4, 1)),
            uint32_t(ERROR_INVALID_PARAMETER));

  Raw unmap(OS, 26, 40, 40);
  unmap.In(0, 4, 1).In(8, 8, va).In(16, 8, 0x100000).In(24, 4, 0x2000);
  EXPECT_EQ(SendAndVerify(d(), unmap.Expect(0, 4, 0)), 0u);
  // The request itself succeeds here and the failure is told in the status field. Reading through
  // the old address, by contrast, fails the request.
  Raw again(OS, 26, 40, 40);
  again.In(0, 4, 1).In(8, 8, va).In(16, 8, 0x100000).In(24, 4, 0x2000);
  EXPECT_EQ(SendAndVerify(d(), again.Expect(0, 4, HWQ_MMAP_ADDRESS_NOT_MAPPED)), 0u);
  Raw gone(OS, 15, 16, 32);
  EXPECT_EQ(SendAndVerify(d(), gone.In(0, 4, 0).In(8, 8, va + 0x10)),
            uint32_t(ERROR_INVALID_PARAMETER));

  // Nothing at the address: the map fails in its status and leaves the address at its preset.
  Raw nothing(OS, 25, 40, 40);
  // The address and length are not declared as answers, so Verify also proves that a failed map
  // leaves both alone.
  nothing.In(0, 4, 1).In(8, 8, 0).In(16, 8, 0x80000000).In(24, 4, 0x1000);
  EXPECT_EQ(SendAndVerify(d(), nothing.Expect(0, 4, HWQ_MMAP_FAILED)), 0u);
}

TEST_F(DriverOps, DirectModeOperationsCarryTheProcessId) {
  Raw map(OS, 57, 40, 40);
  // The same layout as operation 25, with the process id added at offset 32. The address that
  // comes back is the host pointer to the machine's RAM, which this process can use directly.
  map.In(0, 4, 1).In(8, 8, 0).In(16, 8, 0x200000).In(24, 4, 0x1000).In(32, 8, pid());
  EXPECT_EQ(SendAndVerify(d(), map.Expect(0, 4, 0).Answer(8, 8).Expect(24, 4, 0x1000)), 0u);
  uint64_t va = map.Get(8, 8);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(va), m_.memory().RamPointer(0x200000, 0x1000));

  Raw phys(OS, 59, 24, 24);
  EXPECT_EQ(
      SendAndVerify(d(), phys.In(0, 8, 0).In(8, 8, va + 0x44).In(16, 8, 0).Expect(0, 8, 0x200044)),
      0u);

  Raw unmap(OS, 58, 40, 40);
  unmap.In(0, 4, 1).In(8, 8, va).In(16, 8, 0x200000).In(24, 4, 0x1000).In(32, 8, pid());
  EXPECT_EQ(SendAndVerify(d(), unmap.Expect(0, 4, 0)), 0u);

  Raw dma(OS, 55, 32, 32);
  // Length at 8, alignment at 12, process id at 24; the driver answers the virtual address at 0
  // and the physical one at 16.
  dma.In(0, 8, 0).In(8, 4, 0x3000).In(12, 4, 0x1000).In(16, 8, 0).In(24, 8, pid());
  EXPECT_EQ(SendAndVerify(d(), dma.Answer(0, 8).Answer(16, 8)), 0u);
  uint64_t dma_va = dma.Get(0, 8), dma_phys = dma.Get(16, 8);
  EXPECT_EQ(dma_phys % 0x1000, 0u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(dma_va), m_.memory().RamPointer(dma_phys, 0x3000));
  Raw free_dma(OS, 56, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), free_dma.In(0, 8, dma_va).In(8, 8, pid())), 0u);

  // Another process's id: nothing is mapped into this one.
  Raw other(OS, 57, 40, 40);
  other.In(0, 4, 1).In(8, 8, 0).In(16, 8, 0x200000).In(24, 4, 0x1000).In(32, 8, pid() + 1);
  EXPECT_EQ(SendAndVerify(d(), other.Expect(0, 4, HWQ_MMAP_FAILED)),
            uint32_t(ERROR_INVALID_PARAMETER));
  Raw other_dma(OS, 55, 32, 32);
  other_dma.In(0, 8, 0).In(8, 4, 0x1000).In(12, 4, 0).In(16, 8, 0).In(24, 8, pid() + 1);
  EXPECT_EQ(SendAndVerify(d(), other_dma), uint32_t(ERROR_INVALID_PARAMETER));
}

TEST_F(DriverOps, DmaFillCopyAndDelayOperations) {
  Raw dma(OS, 38, 32, 32);
  dma.In(0, 8, 0).In(8, 4, 0x100).In(12, 4, 0x100).In(16, 8, 0);
  EXPECT_EQ(SendAndVerify(d(), dma.Answer(0, 8).Answer(16, 8)), 0u);
  uint64_t va = dma.Get(0, 8), phys = dma.Get(16, 8);
  ASSERT_NE(va, 0u);
  EXPECT_EQ(phys % 0x100, 0u);

  Raw fill(OS, 48, 24, 24);
  // Fill value at 0, destination at 8, length at 16. On success the destination field holds the
  // destination itself, which is how the copy operations answer too.
  EXPECT_EQ(SendAndVerify(d(), fill.In(0, 4, 0xA7).In(8, 8, va).In(16, 8, 0x100).Expect(8, 8, va)),
            0u);
  // Read by physical address, so this also checks that the two addresses of the allocation name
  // the same memory.
  std::vector<uint8_t> host(0x100);
  m_.memory().Read(phys, host.data(), host.size());
  EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](uint8_t b) { return b == 0xA7; }));

  // Fifteen characters and the terminator make 16 bytes, so the string comparison at the end is
  // valid. The text travels from the host to +0x10, on to +0x80, and back to the host, once
  // through each copy operation.
  char text[] = "sixteen bytes!!";
  Raw to(OS, 51, 24, 24);
  EXPECT_EQ(SendAndVerify(d(), to.In(0, 8, reinterpret_cast<uint64_t>(text))
                                   .In(8, 8, va + 0x10)
                                   .In(16, 8, 16)
                                   .Expect(8, 8, va + 0x10)),
            0u);
  Raw between(OS, 50, 24, 24);
  EXPECT_EQ(
      SendAndVerify(
          d(),
          between.In(0, 8, va + 0x10).In(8, 8, va + 0x80).In(16, 8, 16).Expect(8, 8, va + 0x80)),
      0u);
  char back[16] = {};
  Raw from(OS, 49, 24, 24);
  EXPECT_EQ(SendAndVerify(d(), from.In(0, 8, va + 0x80)
                                   .In(8, 8, reinterpret_cast<uint64_t>(back))
                                   .In(16, 8, 16)
                                   .Expect(8, 8, reinterpret_cast<uint64_t>(back))),
            0u);
  EXPECT_STREQ(back, text);

  // A copy that runs past the allocation does nothing and says so in its destination field.
  char untouched[0x200] = {};
  // From +0x80, 0x81 bytes end at 0x101, one past the 0x100 allocated. The destination buffer is
  // larger than that, so only the source range can be the reason for the refusal.
  Raw past(OS, 49, 24, 24);
  EXPECT_EQ(SendAndVerify(d(), past.In(0, 8, va + 0x80)
                                   .In(8, 8, reinterpret_cast<uint64_t>(untouched))
                                   .In(16, 8, 0x81)
                                   .Expect(8, 8, 0)),
            uint32_t(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(
      std::all_of(std::begin(untouched), std::end(untouched), [](char c) { return c == 0; }));

  Raw physical(OS, 37, 24, 24);
  EXPECT_EQ(SendAndVerify(d(), physical.In(0, 8, 0).In(8, 8, va + 5).Expect(0, 8, phys + 5)), 0u);
  Raw free_dma(OS, 39, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), free_dma.In(0, 8, va)), 0u);
  Raw free_again(OS, 39, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), free_again.In(0, 8, va)), uint32_t(ERROR_INVALID_PARAMETER));

  // The machine's clock is virtual, so the difference is exactly the delay asked for, in
  // microseconds.
  uint64_t before = m_.clock().NowMicroseconds();
  Raw delay(OS, 36, 4, 4);
  EXPECT_EQ(SendAndVerify(d(), delay.In(0, 4, 2500)), 0u);
  EXPECT_EQ(m_.clock().NowMicroseconds() - before, 2500u);
}

TEST_F(DriverOps, OperationsTheLibraryDoesNotSendAnswerPlausibly) {
  Raw version(OS, 27, 8, 8);
  EXPECT_EQ(SendAndVerify(d(), version.In(0, 8, 0).Expect(0, 8, 0x0001000300010000ull)), 0u);

  // No answers are declared for these three, so their records must come back byte for byte as
  // sent.
  Raw q40(OS, 40, 16, 16), q41(OS, 41, 16, 16), q42(OS, 42, 24, 24);
  EXPECT_EQ(SendAndVerify(d(), q40.In(0, 4, 0).In(8, 8, 7)), uint32_t(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(SendAndVerify(d(), q41.In(0, 4, 0).In(8, 8, 7)), uint32_t(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(SendAndVerify(d(), q42.In(0, 4, 0).In(8, 8, 7).In(16, 4, 1).In(20, 4, 2)),
            uint32_t(ERROR_NOT_SUPPORTED));

  // The debug print copies at most 199 characters, whether or not the text ends.
  std::string long_text(200, 'x');
  // The payload is a 4-byte status and 200 bytes of text. Here all 200 are characters and no
  // terminator follows, so the driver must stop by count and log 199.
  Raw print(OS, 47, 204, 220);
  EXPECT_EQ(
      SendAndVerify(
          d(),
          print.In(0, 4, HWQ_DEBUG_PRINT_FAILED).InBytes(4, long_text.data(), 200).Expect(0, 4, 0)),
      0u);
  // Only the six bytes of the text are set; the rest stays at the pattern, which must not appear
  // in the log after the terminator.
  Raw hello(OS, 47, 204, 220);
  EXPECT_EQ(
      SendAndVerify(
          d(), hello.In(0, 4, HWQ_DEBUG_PRINT_FAILED).InBytes(4, "hello\0", 6).Expect(0, 4, 0)),
      0u);
  auto log = d().DebugLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], std::string(199, 'x'));
  EXPECT_EQ(log.back(), "hello");

  EXPECT_FALSE(d().DebugSwitch());
  // The switch takes one byte and answers nothing. Once it is on, the next request leaves a line
  // with its operation number at the end of the log.
  Raw debug(OS, 54, 1, 17);
  EXPECT_EQ(SendAndVerify(d(), debug.In(0, 1, 1)), 0u);
  EXPECT_TRUE(d().DebugSwitch());
  Raw traced(OS, 27, 8, 8);
  SendAndVerify(d(), traced.In(0, 8, 0).Answer(0, 8));
  EXPECT_NE(d().DebugLog().back().find("operation 27"), std::string::npos);
}

TEST_F(DriverOps, PciOperationsAnswerAtTheirOffsets) {
  HWQ_DEVICE_LOCATION nic = Location(kNic);
  // Taken from the bus model rather than written as a number, so the test follows the machine's
  // description.
  size_t present = m_.bus().PresentFunctions().size();

  Raw count(PCI, 1, 2, 18);
  EXPECT_EQ(SendAndVerify(d(), count.In(0, 2, 0).Expect(0, 2, present)), 0u);

  // The list: too little room answers the number needed; enough room gets every location.
  const uint32_t room = static_cast<uint32_t>(present);
  // For n locations the payload is n * 264 + 272 bytes: 8 for status and count, then n + 1 slots
  // of 264. The input length adds the 16-byte header. Asking for one location too few must change
  // only the status and the count.
  Raw short_list(PCI, 2, (room - 1) * 264 + 272, (room - 1) * 264 + 288);
  EXPECT_EQ(SendAndVerify(d(), short_list.In(0, 4, 0)
                                   .In(4, 2, room - 1)
                                   .Expect(0, 4, HWQ_NOT_ENOUGH_SPACE)
                                   .Expect(4, 2, room)),
            0u);
  Raw list(PCI, 2, room * 264 + 272, room * 264 + 288);
  // The answers cover exactly the locations asked for, so the spare slot behind them must stay
  // unchanged.
  list.In(0, 4, 0).In(4, 2, room).Expect(0, 4, 0).Expect(4, 2, room).Answer(8, room * 264);
  EXPECT_EQ(SendAndVerify(d(), list), 0u);
  std::vector<uint32_t> listed;
  for (uint32_t i = 0; i < room; ++i) {
    HWQ_DEVICE_LOCATION l;
    std::memcpy(&l, list.Payload(8 + i * 264), sizeof l);
    listed.push_back(l.PciAddress);
  }
  EXPECT_NE(std::find(listed.begin(), listed.end(), nic.PciAddress), listed.end());

  Raw read(PCI, 4, 280, 296);
  read.In(0, 4, 0).InBytes(8, &nic, 264).In(272, 4, 0).In(276, 4, 0);
  EXPECT_EQ(SendAndVerify(d(), read.Expect(0, 4, 0).Expect(276, 4, 0x10FB8086)), 0u);
  // The register is given as a dword index here, 0x3C / 4 = 15. Of the value 0x17E only the low
  // byte, 0x7E, is checked at 0x3C.
  Raw write(PCI, 5, 280, 296);
  write.In(0, 4, 0).InBytes(8, &nic, 264).In(272, 4, 0x3C / 4).In(276, 4, 0x0000017E);
  EXPECT_EQ(SendAndVerify(d(), write.Expect(0, 4, 0)), 0u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, 0x3C, 1), 0x7Eu);

  // Unlike the dword operations, this one takes a byte offset at 272. Its 256 bytes end at 532,
  // and the last four bytes of the 536-byte payload must stay as sent.
  Raw bytes(PCI, 3, 536, 552);
  bytes.In(0, 4, 0).InBytes(8, &nic, 264).In(272, 4, 0).Expect(0, 4, 0).Answer(276, 256);
  EXPECT_EQ(SendAndVerify(d(), bytes), 0u);
  for (unsigned i = 0; i < 256; i += 4) {
    uint32_t v;
    std::memcpy(&v, bytes.Payload(276 + i), 4);
    EXPECT_EQ(v, m_.bus().ReadConfig(kNic, static_cast<uint16_t>(i), 4)) << "offset " << i;
  }
  // Only 16 bytes remain from offset 4080 to the end at 4096, so the answer's byte 16 is the first
  // one filled with 0xFF.
  Raw tail(PCI, 3, 536, 552);
  tail.In(0, 4, 0).InBytes(8, &nic, 264).In(272, 4, 4096 - 16).Expect(0, 4, 0).Answer(276, 256);
  EXPECT_EQ(SendAndVerify(d(), tail), 0u);
  EXPECT_EQ(tail.Get(276 + 16, 1), 0xFFu) << "past the end of configuration space";

  // Byte offset at 272, width at 276, value at 280. A width of 3 is refused in the status field
  // while the request succeeds, and the register keeps 0x10 instead of taking 0x20.
  Raw set(PCI, 6, 288, 304);
  set.In(0, 4, 0).InBytes(8, &nic, 264).In(272, 4, 0x0C).In(276, 1, 1).In(280, 4, 0x10);
  EXPECT_EQ(SendAndVerify(d(), set.Expect(0, 4, 0)), 0u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, 0x0C, 1), 0x10u);
  Raw bad_width(PCI, 6, 288, 304);
  bad_width.In(0, 4, 0).InBytes(8, &nic, 264).In(272, 4, 0x0C).In(276, 1, 3).In(280, 4, 0x20);
  EXPECT_EQ(SendAndVerify(d(), bad_width.Expect(0, 4, HWQ_INVALID_PARAMETER)), 0u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, 0x0C, 1), 0x10u);
}

TEST_F(DriverOps, BookkeepingAndInterruptOperationsAnswerAtTheirOffsets) {
  // The handle answered here stands for the caller in the later requests. It has to be bound to a
  // function before the name and interrupt operations can say anything about one.
  Raw create(DRV, 3, 8, 24);
  EXPECT_EQ(SendAndVerify(d(), create.In(0, 8, 0).Answer(0, 8)), 0u);
  uint64_t context = create.Get(0, 8);
  EXPECT_NE(context, 0u);

  HWQ_DEVICE_LOCATION nic = Location(kNic);
  Raw bind(DRV, 1, 272, 288);
  EXPECT_EQ(SendAndVerify(d(), bind.In(0, 8, context).InBytes(8, &nic, 264)), 0u);
  Raw name(DRV, 2, 272, 288);
  EXPECT_EQ(SendAndVerify(d(), name.In(0, 8, context).Answer(8, 264)), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.Payload(8)),
               "\\??\\PCI#VEN_8086&DEV_10FB&SUBSYS_000C8086&REV_01#3&11583659&0&18#"
               "{ad498944-762f-11d0-8dcb-00c04fc3358c}\\{3B9E5A10-7C42-4E8F-A1D3-000000000300}");

  // A function no miniport drives has no name.
  Raw other(DRV, 3, 8, 24);
  SendAndVerify(d(), other.In(0, 8, 0).Answer(0, 8));
  HWQ_DEVICE_LOCATION other_nic = Location(kOtherNic);
  Raw bind_other(DRV, 1, 272, 288);
  EXPECT_EQ(SendAndVerify(d(), bind_other.In(0, 8, other.Get(0, 8)).InBytes(8, &other_nic, 264)),
            0u);
  // The first four bytes of the name are preset to a non-zero value, so the empty string found
  // there must have been written by the driver.
  Raw no_name(DRV, 2, 272, 288);
  EXPECT_EQ(
      SendAndVerify(d(), no_name.In(0, 8, other.Get(0, 8)).In(8, 4, 0x41414141).Answer(8, 264)),
      0u);
  EXPECT_EQ(no_name.Get(8, 1), 0u);

  // The order matters: set up, query, raise, query, release. One raise is reported by one query,
  // and the next query finds nothing again.
  Raw setup(INTR, 1, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), setup.In(0, 4, 1).In(8, 8, context).Expect(0, 4, 0)), 0u);
  Raw none(INTR, 2, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), none.In(4, 1, 0).In(8, 8, context).Expect(4, 1, 0)), 0u);
  d().RaiseInterrupt(kNic);
  Raw occurred(INTR, 2, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), occurred.In(4, 1, 0).In(8, 8, context).Expect(4, 1, 1)), 0u);
  Raw once(INTR, 2, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), once.In(4, 1, 0).In(8, 8, context).Expect(4, 1, 0)), 0u);
  Raw release(INTR, 3, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), release.In(0, 4, 1).In(8, 8, context).Expect(0, 4, 0)), 0u);
  d().RaiseInterrupt(kNic);
  Raw released(INTR, 2, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), released.In(4, 1, 0).In(8, 8, context).Expect(4, 1, 0)), 0u)
      << "not set up: none reported";

  // A context bound to a function that is not there cannot set up interrupts.
  HWQ_DEVICE_LOCATION absent = Location(kAbsent);
  // Binding does not look for the function, so this succeeds. Its absence shows only at setup, as
  // a status in a request that itself returns 0.
  Raw bind_absent(DRV, 1, 272, 288);
  EXPECT_EQ(SendAndVerify(d(), bind_absent.In(0, 8, other.Get(0, 8)).InBytes(8, &absent, 264)), 0u);
  Raw setup_absent(INTR, 1, 16, 16);
  EXPECT_EQ(
      SendAndVerify(
          d(),
          setup_absent.In(0, 4, 1).In(8, 8, other.Get(0, 8)).Expect(0, 4, HWQ_INVALID_PCI_SLOT)),
      0u);

  Raw free_context(DRV, 4, 8, 24);
  EXPECT_EQ(SendAndVerify(d(), free_context.In(0, 8, context)), 0u);
  // A freed context fails the whole request, and the status keeps its preset of 1; compare the
  // absent function above, which is told in the status.
  Raw freed(INTR, 1, 16, 16);
  EXPECT_EQ(SendAndVerify(d(), freed.In(0, 4, 1).In(8, 8, context)),
            uint32_t(ERROR_INVALID_PARAMETER))
      << "preset stands";
  Raw free_again(DRV, 4, 8, 24);
  EXPECT_EQ(SendAndVerify(d(), free_again.In(0, 8, context)), uint32_t(ERROR_INVALID_PARAMETER));

  // Requests have worked without an open so far; Open itself needs StartDriver first. After one
  // successful open the count of operation 6 is 1.
  ASSERT_EQ(d().Open(), uint32_t(ERROR_FILE_NOT_FOUND)) << "not loaded yet";
  ASSERT_EQ(m_.StartDriver(), 0u);
  ASSERT_EQ(d().Open(), 0u);
  Raw opens(DRV, 6, 4, 4);
  EXPECT_EQ(SendAndVerify(d(), opens.In(0, 4, 0).Expect(0, 4, 1)), 0u);
  d().Close();

  Raw in_use(DRV, 8, 272, 272);
  EXPECT_EQ(SendAndVerify(d(), in_use.InBytes(0, &nic, 264).In(264, 1, 0).Expect(264, 1, 0)), 0u);
  // The location is at 0, the result at 264 and the wanted mark at 265. Marking is test-and-set:
  // the first request answers 1, a second one 0, and clearing answers 1.
  Raw mark(DRV, 7, 272, 272);
  EXPECT_EQ(
      SendAndVerify(d(), mark.InBytes(0, &nic, 264).In(264, 1, 0).In(265, 1, 1).Expect(264, 1, 1)),
      0u);
  Raw marked(DRV, 8, 272, 272);
  EXPECT_EQ(SendAndVerify(d(), marked.InBytes(0, &nic, 264).In(264, 1, 0).Expect(264, 1, 1)), 0u);
  Raw twice(DRV, 7, 272, 272);
  EXPECT_EQ(
      SendAndVerify(d(), twice.InBytes(0, &nic, 264).In(264, 1, 0).In(265, 1, 1).Expect(264, 1, 0)),
      0u)
      << "an adapter in use is not marked again";
  Raw clear(DRV, 7, 272, 272);
  EXPECT_EQ(
      SendAndVerify(d(), clear.InBytes(0, &nic, 264).In(264, 1, 0).In(265, 1, 0).Expect(264, 1, 1)),
      0u);
  EXPECT_FALSE(d().InUse(kNic));
}

// ---- Bad requests -----------------------------------------------------------------------------

struct Operation {
  uint32_t code;
  uint64_t op;
};

// Both the size test and the arbitrary-bytes test walk this list, so an operation missing from it
// is checked by neither.
std::vector<Operation> AllOperations() {
  std::vector<Operation> all;
  for (uint64_t op : {1,  2,  3,  7,  8,  9,  13, 14, 15, 19, 20, 21, 25, 26, 27, 36, 37,
                      38, 39, 40, 41, 42, 47, 48, 49, 50, 51, 54, 55, 56, 57, 58, 59})
    all.push_back({OS, op});
  for (uint64_t op = 1; op <= 6; ++op) all.push_back({PCI, op});
  for (uint64_t op = 1; op <= 3; ++op) all.push_back({INTR, op});
  for (uint64_t op : {1, 2, 3, 4, 6, 7, 8}) all.push_back({DRV, op});
  return all;
}

TEST_F(DriverOps, ShortInputLengthsAndPayloadSizesAreRejectedWithTheRecordUntouched) {
  for (const auto& [code, op] : AllOperations()) {
    SCOPED_TRACE("code " + std::to_string(code) + " operation " + std::to_string(op));
    HWQ_REQUEST_SIZE size = HwqRequestSize(code, op);
    // Each record is wrong in one figure only, by a single byte: first the input length, then the
    // payload size in the header. With no answers declared, any write before the size check would
    // show.
    Raw short_input(code, op, size.PayloadSize, size.InputLength);
    EXPECT_EQ(SendAndVerify(d(), short_input.InputLength(size.InputLength - 1)),
              uint32_t(ERROR_INSUFFICIENT_BUFFER));
    Raw short_payload(code, op, size.PayloadSize, size.InputLength);
    short_payload.PayloadSizeField(size.PayloadSize - 1);
    EXPECT_EQ(SendAndVerify(d(), short_payload), uint32_t(ERROR_INSUFFICIENT_BUFFER));
  }
}

TEST_F(DriverOps, UnknownCodesOperationsAndNullRecordsFailWithoutAWrite) {
  const Operation unknown[] = {
      {OS, 0},   {OS, 4},   {OS, 52}, {OS, 60}, {OS, 1ull << 40}, {PCI, 0},        {PCI, 7},
      {INTR, 0}, {INTR, 4}, {DRV, 0}, {DRV, 5}, {DRV, 9},         {0x80862017, 1}, {0x80862003, 1}};
  for (const auto& [code, op] : unknown) {
    SCOPED_TRACE("code " + std::to_string(code) + " operation " + std::to_string(op));
    std::vector<uint8_t> record(16 + 600, kPattern);
    std::memcpy(record.data(), &op, 8);
    // 600 bytes of payload and 616 of input, header included, leave the size no reason for
    // refusal; only the code or the operation number can be.
    uint32_t size = 600;
    std::memcpy(record.data() + 8, &size, 4);
    auto sent = record;
    EXPECT_EQ(d().IoControl(code, record.data(), 616, nullptr, 0, nullptr),
              uint32_t(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(record, sent);
  }
  // Preset to 7 to show that the returned count is set to 0 even when the request fails. The calls
  // before this one pass no count at all.
  uint32_t returned = 7;
  EXPECT_EQ(d().IoControl(OS, nullptr, 32, nullptr, 0, &returned),
            uint32_t(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(returned, 0u);
  // Three bytes cannot hold even the operation number, so the length must be checked before the
  // header is read.
  uint8_t tiny[3] = {1, 0, 0};
  EXPECT_EQ(d().IoControl(OS, tiny, 3, nullptr, 0, nullptr), uint32_t(ERROR_INSUFFICIENT_BUFFER));

  // A list whose count asks for more room than its payload size gives.
  Raw list(PCI, 2, 272, 288);
  EXPECT_EQ(SendAndVerify(d(), list.In(0, 4, 0).In(4, 2, 5)), uint32_t(ERROR_INSUFFICIENT_BUFFER));
}

// Every operation with an exact-size record full of one byte value: whatever the values say, no
// request reads or writes outside its record (the sanitizer build checks the reads).
TEST_F(DriverOps, RecordsOfArbitraryBytesNeverReachOutsideTheRecord) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x41}, uint8_t{0xFF}}) {
    for (const auto& [code, op] : AllOperations()) {
      SCOPED_TRACE("fill " + std::to_string(fill) + " code " + std::to_string(code) + " op " +
                   std::to_string(op));
      if (code == OS && op == 36 && fill != 0) continue;  // a delay of hours is fine but pointless
      HWQ_REQUEST_SIZE size = HwqRequestSize(code, op);
      // The larger of the two figures, since either may reach further: operation 25 needs 56 bytes
      // for its record but sends an input length of 40. Nothing is allocated beyond that, so a
      // sanitizer sees the first byte outside.
      size_t length = std::max<size_t>(16 + size.PayloadSize, size.InputLength);
      auto record = std::make_unique<uint8_t[]>(length);
      std::memset(record.get(), fill, length);
      // The operation and the payload size are put right after the fill; otherwise the requests
      // would be turned away at the header and their payloads never looked at.
      std::memcpy(record.get(), &op, 8);
      std::memcpy(record.get() + 8, &size.PayloadSize, 4);
      d().IoControl(code, record.get(), size.InputLength, nullptr, 0, nullptr);
    }
  }
  // Results are ignored on purpose: the test passes when all the requests return without a crash
  // or a sanitizer report.
  SUCCEED();
}

}  // namespace
