// The kernel driver client: what each client sends (control code, operation, payload size and
// input length), what it answers from the record the driver wrote, and its presets while the
// connection is closed.
#include <cstring>
#include <functional>
#include <string>

#include <windows.h>

#include "hwq_test_support.h"
#include "winnt_wdm/library/hwqioctllib.h"

namespace {

using namespace hwqtest;

// Each test starts on a freshly reset platform with an empty request log, so a test counts only
// the requests it caused itself. TearDown undoes the two things a test may leave behind:
// allocation failures and a closed connection.
class DriverClient : public ::testing::Test {
 protected:
  // The log is cleared last, so requests sent by the steps before it are not counted.
  void SetUp() override {
    ResetPlatform();
    UseTestMachine();
    Driver().ClearRequests();
  }
  // Runs even after an ASSERT ended the test early. The allocation limit is lifted first, so that
  // reconnecting does not run under it.
  void TearDown() override {
    FailAllocationsAfter(-1);
    if (!_HwqIsDriverConnectionOpen()) ConnectLibrary();
  }
  // The newest request, or a default-built record when nothing was sent, because back() on an
  // empty vector is undefined. In the frame table a silent client then fails by comparison, under
  // its row's name.
  DriverRequest Last() {
    std::vector<DriverRequest> requests = Driver().Requests();
    return requests.empty() ? DriverRequest{} : requests.back();
  }
};

// One row of the table: a call and the request it must leave in the log. Payload size and input
// length are separate because their difference varies: reading a port has 16 and 32, mapping has
// 40 and 40.
struct Frame {
  const char* name;
  std::function<void()> send;
  uint32_t code;
  uint64_t operation;
  uint32_t payloadSize;
  uint32_t inputLength;
};

// Runs every row against an emptied log and compares the last request. A row that allocates and
// frees in one expression therefore shows the freeing operation, and the allocating halves are
// checked after the loop.
TEST_F(DriverClient, EveryClientSendsItsFrame) {
  uint8_t buffer[64] = {};
  // The lambdas capture these locals by reference and run in table order. The map row fills in the
  // address and length that the unmap row then passes on, and the two user rows do the same, so
  // each unmap row must stay behind its map row.
  void* mapped = nullptr;
  uint32_t length = 16;
  uint64_t physical = 0;
  uint32_t value = 0;
  uint8_t bytes[256];
  char name[64];
  HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  // Two entries, to match the count of 2 in the PCI list row. That row expects 2 * 264 + 272 = 800
  // bytes of payload and 16 more of input.
  HWQ_DEVICE_LOCATION list[2];
  // The four control codes of the driver's protocol.
  const uint32_t os = 0x80862007u, pci = 0x8086200Bu;
  const uint32_t irq = 0x8086200Fu, bk = 0x80862013u;
  // Building the table sends nothing; each call is made when the loop invokes it. In the nested
  // rows the inner call runs first and its result goes straight to the outer one, so nothing stays
  // allocated.
  const Frame frames[] = {
      {"read port 8", [] { _HwqIoctlReadPort8(0x80); }, os, 1, 16, 32},
      {"read port 16", [] { _HwqIoctlReadPort16(0x80); }, os, 2, 16, 32},
      {"read port 32", [] { _HwqIoctlReadPort32(0xCFC); }, os, 3, 16, 32},
      {"write port 8", [] { _HwqIoctlWritePort8(0x80, 1); }, os, 7, 24, 40},
      {"write port 16", [] { _HwqIoctlWritePort16(0x80, 1); }, os, 8, 24, 40},
      {"write port 32", [] { _HwqIoctlWritePort32(0xCF8, 1); }, os, 9, 24, 40},
      {"read register 8", [&] { _HwqIoctlReadRegister8(buffer); }, os, 13, 16, 32},
      {"read register 16", [&] { _HwqIoctlReadRegister16(buffer); }, os, 14, 16, 32},
      {"read register 32", [&] { _HwqIoctlReadRegister32(buffer); }, os, 15, 16, 32},
      {"write register 8", [&] { _HwqIoctlWriteRegister8(buffer, 1); }, os, 19, 24, 40},
      {"write register 16", [&] { _HwqIoctlWriteRegister16(buffer, 1); }, os, 20, 24, 40},
      {"write register 32", [&] { _HwqIoctlWriteRegister32(buffer, 1); }, os, 21, 24, 40},
      {"map", [&] { _HwqIoctlMmapAddress(&mapped, 0, &length); }, os, 25, 40, 40},
      {"unmap", [&] { _HwqIoctlUnmapAddress(mapped, 0, length); }, os, 26, 40, 40},
      {"query value", [] { _HwqIoctlQueryValue(); }, os, 27, 8, 8},
      {"delay", [] { _HwqIoctlDelayMicroseconds(1); }, os, 36, 4, 4},
      {"physical address", [&] { _HwqIoctlGetPhysicalAddress(buffer); }, os, 37, 24, 24},
      {"allocate DMA", [&] { _HwqIoctlFreeDma(_HwqIoctlAllocateDma(64, 64, &physical)); }, os, 39,
       16, 16},
      {"query argument A", [] { _HwqIoctlQueryArgumentA(1); }, os, 40, 16, 16},
      {"query argument B", [] { _HwqIoctlQueryArgumentB(1); }, os, 41, 16, 16},
      {"query arguments", [] { _HwqIoctlQueryArguments(1, 2, 3); }, os, 42, 24, 24},
      {"driver print", [] { _HwqIoctlDebugPrint("text"); }, os, 47, 204, 220},
      {"fill", [&] { _HwqIoctlSetDmaMemory(buffer, 0, 4); }, os, 48, 24, 24},
      {"copy from", [&] { _HwqIoctlCopyFromDmaMemory(buffer, buffer + 8, 4); }, os, 49, 24, 24},
      {"copy between", [&] { _HwqIoctlCopyBetweenDmaMemory(buffer, buffer + 8, 4); }, os, 50, 24,
       24},
      {"copy to", [&] { _HwqIoctlCopyToDmaMemory(buffer, buffer + 8, 4); }, os, 51, 24, 24},
      {"driver debug", [] { _HwqIoctlSetDriverDebug(1); }, os, 54, 1, 17},
      {"allocate DMA to user",
       [&] { _HwqIoctlFreeDmaFromUser(_HwqIoctlAllocateDmaToUser(64, 64, &physical, 7), 7); }, os,
       56, 16, 16},
      {"map to user", [&] { _HwqIoctlMmapAddressToUser(&mapped, 0, &length, 7); }, os, 57, 40, 40},
      {"unmap from user", [&] { _HwqIoctlUnmapAddressFromUser(mapped, 0, length, 7); }, os, 58, 40,
       40},
      {"physical address from user", [&] { _HwqIoctlGetPhysicalAddressFromUser(buffer); }, os, 59,
       24, 24},
      {"PCI value", [] { _HwqIoctlPciQueryValue(); }, pci, 1, 2, 18},
      {"PCI list", [&] { _HwqIoctlGetPciLocations(list, 2); }, pci, 2, 2 * 264 + 272,
       2 * 264 + 272 + 16},
      {"PCI bytes", [&] { _HwqIoctlReadPciBytes(location, 0, bytes); }, pci, 3, 536, 552},
      {"PCI read", [&] { _HwqIoctlReadPciConfig32(location, 1, &value); }, pci, 4, 280, 296},
      {"PCI write", [&] { _HwqIoctlWritePciConfig32(location, 1, 0); }, pci, 5, 280, 296},
      {"PCI set", [&] { _HwqIoctlPciSetValue(location, 1, 2, 3); }, pci, 6, 288, 304},
      {"interrupt set-up", [] { _HwqIoctlInitializeInterrupts(5); }, irq, 1, 16, 16},
      {"interrupt query", [] { _HwqIoctlHasInterruptOccurred(5); }, irq, 2, 16, 16},
      {"interrupt release", [] { _HwqIoctlUninitializeInterrupts(5); }, irq, 3, 16, 16},
      {"bind context", [] { _HwqIoctlBindDeviceContext(5, 0x300); }, bk, 1, 272, 288},
      {"context name", [&] { _HwqIoctlGetDeviceContextName(5, name, sizeof(name)); }, bk, 2, 272,
       288},
      {"create context", [] { _HwqIoctlFreeDeviceContext(_HwqIoctlCreateDeviceContext()); }, bk, 4,
       8, 24},
      {"open count", [] { _HwqGetDriverOpenCount(); }, bk, 6, 4, 4},
      {"mark in use", [&] { _HwqIoctlSetAdapterInUse(location, 1); }, bk, 7, 272, 272},
      {"in use", [&] { _HwqIsAdapterInUse(location); }, bk, 8, 272, 272},
  };
  for (const Frame& frame : frames) {
    // Without this, a client that sent nothing would be compared with the request of the row
    // before it.
    Driver().ClearRequests();
    frame.send();
    DriverRequest request = Last();
    EXPECT_EQ(request.code, frame.code) << frame.name;
    EXPECT_EQ(request.operation, frame.operation) << frame.name;
    EXPECT_EQ(request.payload_size, frame.payloadSize) << frame.name;
    EXPECT_EQ(request.input_length, frame.inputLength) << frame.name;
  }
  // The user allocation and mapping rows pass 7, and no later row passes a process id, so the
  // value must still stand here.
  EXPECT_EQ(Driver().LastProcessId(), 7u) << "the process id the caller gave";
  // The operations the pairs above sent first.
  Driver().ClearRequests();
  // The results are dropped, since only the requests matter. The order of these three calls fixes
  // the indexes checked below.
  _HwqIoctlAllocateDma(64, 64, &physical);
  _HwqIoctlAllocateDmaToUser(64, 64, &physical, 7);
  _HwqIoctlCreateDeviceContext();
  std::vector<DriverRequest> first = Driver().Requests();
  // An assertion that stops the test, because the lines below index the vector.
  ASSERT_EQ(first.size(), 3u);
  // 38 allocates what 39 frees; likewise 55 goes with 56, and 3 with 4.
  EXPECT_EQ(first[0].operation, 38u);
  EXPECT_EQ(first[0].payload_size, 32u);
  EXPECT_EQ(first[1].operation, 55u);
  EXPECT_EQ(first[1].input_length, 32u);
  EXPECT_EQ(first[2].operation, 3u);
  EXPECT_EQ(first[2].input_length, 24u);
}

// Every output variable starts with a value different from its preset where the client is expected
// to overwrite it, so an untouched variable would fail the check.
TEST_F(DriverClient, AClosedConnectionSendsNothingAndAnswersThePresets) {
  DisconnectLibrary();
  Driver().ClearRequests();
  EXPECT_FALSE(_HwqIsDriverConnectionOpen());
  // Ones rather than zeros: a client that read this memory directly would answer 0x01010101 and
  // not the preset 0.
  uint8_t buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(_HwqIoctlReadPort32(0xCFC), 0u);
  EXPECT_EQ(_HwqIoctlWritePort8(0x80, 1), 0u);
  EXPECT_EQ(_HwqIoctlReadRegister32(buffer), 0u);
  EXPECT_EQ(_HwqIoctlWriteRegister32(buffer, 2), 0u);
  // Starts non-null, to show that the failed mapping clears the pointer while leaving the length
  // at 64.
  void* mapped = buffer;
  uint32_t length = 64;
  EXPECT_EQ(_HwqIoctlMmapAddress(&mapped, 0x1000, &length), 1u);
  EXPECT_EQ(mapped, nullptr);
  EXPECT_EQ(length, 64u) << "nothing granted";
  EXPECT_EQ(_HwqIoctlMmapAddressToUser(&mapped, 0x1000, &length, 1), 1u);
  EXPECT_EQ(_HwqIoctlUnmapAddress(buffer, 0x1000, 64), 1u);
  EXPECT_EQ(_HwqIoctlUnmapAddressFromUser(buffer, 0x1000, 64, 1), 1u);
  uint64_t physical = 9;
  EXPECT_EQ(_HwqIoctlAllocateDma(64, 64, &physical), nullptr);
  EXPECT_EQ(physical, 0u);
  EXPECT_EQ(_HwqIoctlGetPhysicalAddress(buffer), 0u);
  uint32_t value = 7;
  // Success here does not mean that a device answered. This differs from a request the driver
  // fails, where the value becomes all ones, so a caller cannot detect a closed connection from
  // the status.
  EXPECT_EQ(_HwqIoctlReadPciConfig32(Location(kTestAddress), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0u) << "the preset status 0 hands out the preset value";
  EXPECT_EQ(_HwqIoctlInitializeInterrupts(1), 1u);
  EXPECT_FALSE(_HwqIoctlHasInterruptOccurred(1));
  EXPECT_EQ(_HwqIoctlCreateDeviceContext(), 0u);
  EXPECT_EQ(_HwqGetDriverOpenCount(), 0u);
  EXPECT_FALSE(_HwqIoctlSetAdapterInUse(Location(kTestAddress), 1));
  EXPECT_FALSE(_HwqIsAdapterInUse(Location(kTestAddress)));
  EXPECT_EQ(_HwqIoctlDebugPrint("x"), HWQ_DEBUG_PRINT_FAILED);
  // Closing a connection that is already closed reports an invalid handle. TearDown opens it again
  // for the next test.
  EXPECT_EQ(_HwqCloseDriver(), HWQ_INVALID_DRIVER_HANDLE);
  // Covers all the calls above at once, the close included.
  EXPECT_TRUE(Driver().Requests().empty());
}

// The length is both input and output: the caller asks for 0x1000 bytes, and only 0x100 remain
// before the end of RAM, so 0x100 comes back. The kernel and user variants go through the same
// steps.
TEST_F(DriverClient, MapsHandTheGrantedLengthBack) {
  // 256 bytes before the end of the machine's RAM.
  const uint64_t nearTheEnd = Memory().RamSize() - 0x100;
  const uint32_t process = GetCurrentProcessId();
  for (bool toUser : {false, true}) {
    // Keeps the printed line checked below from being one left by an earlier mapping.
    ClearDebugLines();
    void* mapped = nullptr;
    uint32_t length = 0x1000;
    HWQ_STATUS status = toUser ? _HwqIoctlMmapAddressToUser(&mapped, nearTheEnd, &length, process)
                               : _HwqIoctlMmapAddress(&mapped, nearTheEnd, &length);
    // Stops here on failure, so that an address that was never mapped is not unmapped below.
    ASSERT_EQ(status, HWQ_SUCCESS);
    EXPECT_NE(mapped, nullptr);
    EXPECT_EQ(length, 0x100u) << "the driver granted less than asked";
    if (!toUser) {
      // The same lengths in decimal: 0x1000 is 4096 and 0x100 is 256. The user variant is checked
      // by the process id it delivered instead.
      EXPECT_TRUE(Printed("Req Len: 4096, Actual Len: 256\n"));
    } else {
      EXPECT_EQ(Driver().LastProcessId(), process);
    }
    // By now length holds the granted 0x100, and that is what has to be given back, not the 0x1000
    // asked for.
    EXPECT_EQ(toUser ? _HwqIoctlUnmapAddressFromUser(mapped, nearTheEnd, length, process)
                     : _HwqIoctlUnmapAddress(mapped, nearTheEnd, length),
              HWQ_SUCCESS)
        << "unmapping with the granted length";
  }
  EXPECT_TRUE(Driver().Mappings().empty());
  // A refused mapping leaves the caller's length alone.
  void* mapped = nullptr;
  uint32_t length = 0x1000;
  // The ull suffix makes the shift 64 bits wide; shifting a 32-bit int by 40 is undefined.
  EXPECT_EQ(_HwqIoctlMmapAddress(&mapped, 1ull << 40, &length), HWQ_MMAP_FAILED);
  EXPECT_EQ(length, 0x1000u);
  // A missing pointer gets a parameter error, distinct from the status of a mapping the driver
  // refused.
  EXPECT_EQ(_HwqIoctlMmapAddress(nullptr, 0, &length), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqIoctlMmapAddressToUser(&mapped, 0, nullptr, 1), HWQ_INVALID_PARAMETER);
}

TEST_F(DriverClient, PciReadsAnswerAllOnesUnlessTheDriverSucceeded) {
  uint32_t value = 0;
  // Fails one request only: the second read below succeeds without any reset.
  KernelDriver().FailPciRequests(1);
  EXPECT_EQ(_HwqIoctlReadPciConfig32(Location(kTestAddress), 0, &value), HWQ_IO_DRIVER_CALL_FAILED);
  // All ones is also what PCI hardware returns when no device responds, so callers can test for
  // one value.
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(_HwqIoctlReadPciConfig32(Location(kTestAddress), 0, &value), HWQ_SUCCESS);
  // The first configuration dword holds the device id in its upper 16 bits and the vendor id in
  // its lower 16.
  EXPECT_EQ(value, uint32_t{kTestDevice} << 16 | kTestVendor) << "the function's ids";
  Driver().ClearRequests();
  EXPECT_EQ(_HwqIoctlReadPciConfig32(Location(kTestAddress), 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqIoctlReadPciBytes(Location(kTestAddress), 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqIoctlGetPciLocations(nullptr, 2), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Driver().Requests().empty()) << "a missing answer pointer sends nothing";

  // Offset 200 lies well past the 64-byte standard header, so the check below shows that the copy
  // reaches beyond it. The value 0xC8 is 200 as well.
  PokeConfig(kTestAddress, 200, 1, 0xC8);
  uint8_t bytes[256] = {};
  EXPECT_EQ(_HwqIoctlReadPciBytes(Location(kTestAddress), 0, bytes), HWQ_SUCCESS);
  // Configuration space is little-endian: byte 0 is the low byte of the vendor id and byte 3 the
  // high byte of the device id.
  EXPECT_EQ(bytes[0], 0x86);
  EXPECT_EQ(bytes[3], kTestDevice >> 8);
  EXPECT_EQ(bytes[200], 0xC8);
}

TEST_F(DriverClient, TheLocationListIsCopiedOutOnSuccessAndItsRecordFreed) {
  // The machine's two functions: the test function and the function 0 beside it.
  HWQ_DEVICE_LOCATION list[2];
  // A fill that is neither zero nor a valid record, so the Marker check below proves the field was
  // written.
  memset(list, 0xEE, sizeof(list));
  EXPECT_EQ(_HwqIoctlGetPciLocations(list, 2), HWQ_SUCCESS);
  EXPECT_EQ(list[0].PciAddress, HwqMakePciAddress(0, 3, 0, 0));
  EXPECT_EQ(list[1].PciAddress, kTestAddress);
  EXPECT_EQ(list[1].Marker, 0u) << "whole records, as the driver wrote them";
  // The client's own allocation for the request must be gone by the time it returns.
  EXPECT_EQ(OutstandingAllocations(), 0);

  HWQ_DEVICE_LOCATION untouched[1] = {};
  // Two functions do not fit in one entry. The call fails as a whole and copies no partial list.
  EXPECT_EQ(_HwqIoctlGetPciLocations(untouched, 1), HWQ_NOT_ENOUGH_SPACE) << "room for one";
  EXPECT_EQ(untouched[0].PciAddress, 0u);
  Driver().ClearRequests();
  // Makes the very next allocation fail, so the client gives up before sending. The count of 3
  // exceeds the two entries of list, which works only because nothing is copied out.
  FailAllocationsAfter(0);
  EXPECT_EQ(_HwqIoctlGetPciLocations(list, 3), HWQ_INVALID_PARAMETER);
  FailAllocationsAfter(-1);
  EXPECT_TRUE(Driver().Requests().empty());
  EXPECT_EQ(OutstandingAllocations(), 0);
}

// The name passes two limits, the payload's and the caller's buffer, and the smaller one decides
// its length. Both results must end in a terminator.
TEST_F(DriverClient, NamesFromTheDriverAreCutToTheirBuffers) {
  Driver().context_names[0x0300] = std::string(300, 'n');  // longer than the payload holds
  uint64_t context = _HwqIoctlCreateDeviceContext();
  _HwqIoctlBindDeviceContext(context, 0x0300);
  EXPECT_EQ(Driver().LastBoundAddress(), 0x0300u);
  char small[16];
  memset(small, 'z', sizeof(small));
  _HwqIoctlGetDeviceContextName(context, small, sizeof(small));
  // 15 characters and the terminator fill the 16 bytes.
  EXPECT_EQ(std::string(small), std::string(15, 'n'));
  char large[400];
  memset(large, 'z', sizeof(large));
  _HwqIoctlGetDeviceContextName(context, large, sizeof(large));
  // The name has 300 characters and the buffer 400 bytes, so the payload is the limit here: 264 is
  // its 272 bytes less 8.
  EXPECT_EQ(strlen(large), 264u) << "no more than the payload carried";
  // A null buffer with a non-zero size must be tolerated; the check is that the test gets past
  // this call.
  _HwqIoctlGetDeviceContextName(context, nullptr, 10);
  _HwqIoctlFreeDeviceContext(context);
  EXPECT_EQ(Driver().LiveContexts(), 0u);

  // The driver print carries 199 characters at most.
  EXPECT_EQ(_HwqIoctlDebugPrint(std::string(500, 'p').c_str()), HWQ_SUCCESS);
}

// The mark is kept by the driver, and the setter's answer tells whether the driver confirmed the
// change, for clearing as well as for setting.
TEST_F(DriverClient, InUseMarksAndOpenCount) {
  const HWQ_DEVICE_LOCATION location = Location(kTestAddress);
  EXPECT_FALSE(_HwqIsAdapterInUse(location));
  EXPECT_TRUE(_HwqIoctlSetAdapterInUse(location, 1));
  EXPECT_TRUE(_HwqIsAdapterInUse(location));
  EXPECT_TRUE(_HwqIoctlSetAdapterInUse(location, 0));
  EXPECT_FALSE(_HwqIsAdapterInUse(location));
  // The driver now withholds its confirmation: the setter must answer false, and the adapter must
  // still read as not in use.
  Driver().confirm_in_use = false;
  EXPECT_FALSE(_HwqIoctlSetAdapterInUse(location, 1));
  EXPECT_FALSE(_HwqIsAdapterInUse(location));
  EXPECT_EQ(_HwqGetDriverOpenCount(), 1u) << "this process's connection";
  // Shows that the client passes on the driver's number and does not count connections itself.
  Driver().open_count_override = 4;
  EXPECT_EQ(_HwqGetDriverOpenCount(), 4u);
}

}  // namespace
