// The private requests as the display driver sends them: each row's length rules before anything
// is touched, the shared block's fields, the buffer service and the physical-memory views.
#include "miniport_private_test_fixture.h"

namespace {

using miniporttest::StartedAdapter;

// The tests below talk to the adapter through `Send` and read `extension_` or `chip_` directly
// when an answer has to match the driver's own state or a chip register.
class PrivateRequests : public StartedAdapter {};

TEST_F(PrivateRequests, EachRowChecksItsLengthsAndAnswers) {
  // Each row holds the request code, input length, output length, expected status, expected byte
  // count and a label. Pairs such as 19 and 20 bytes for 0x23200C pin the exact limit. Some
  // requests want an exact length, so more room fails too: 0x232244 takes 12 bytes and refuses 16.
  // The refusing status differs between requests and is part of what is checked.
  const miniporttest::RequestRow rows[] = {
      {0x23200C, 0, 19, STATUS_BUFFER_TOO_SMALL, 0, "pointer caps short"},
      {0x23200C, 0, 20, STATUS_SUCCESS, 20, "pointer caps"},
      {0x232014, 0, 3, STATUS_BUFFER_TOO_SMALL, 0, "board type short"},
      {0x232014, 0, 4, STATUS_SUCCESS, 4, "board type"},
      {0x23204C, 0, 4, STATUS_SUCCESS, 4, "device count"},
      {0x232050, 4, 0, STATUS_SUCCESS, 0, "check device"},
      {0x232040, 0, 5, STATUS_BUFFER_TOO_SMALL, 0, "pci id short"},
      {0x232040, 0, 6, STATUS_SUCCESS, 6, "pci id"},
      {0x232048, 0, 2511, STATUS_BUFFER_TOO_SMALL, 0, "hal state short"},
      {0x232048, 0, 2512, STATUS_SUCCESS, 2512, "hal state"},
      {0x2321C4, 23, 24, STATUS_BUFFER_TOO_SMALL, 0, "kernel pointers short input"},
      {0x2321C4, 24, 24, STATUS_SUCCESS, 24, "kernel pointers"},
      {0x232238, 0, 24, STATUS_SUCCESS, 24, "interlocked functions"},
      {0x232238, 0, 32, STATUS_INVALID_PARAMETER, 0, "interlocked functions 32"},
      {0x232238, 4, 24, STATUS_INVALID_PARAMETER, 0, "interlocked functions with input"},
      {0x232244, 0, 12, STATUS_SUCCESS, 12, "head info"},
      {0x232244, 0, 16, STATUS_BUFFER_TOO_SMALL, 0, "head info 16"},
      {0x23224C, 0, 4, STATUS_SUCCESS, 4, "flag 29"},
      {0x23224C, 0, 8, STATUS_BUFFER_TOO_SMALL, 0, "flag 29 of 8"},
      {0x232264, 0, 4, STATUS_SUCCESS, 4, "flag 40"},
      {0x232114, 0, 3, STATUS_BUFFER_TOO_SMALL, 0, "device map short"},
      {0x232114, 0, 4, STATUS_SUCCESS, 4, "device map"},
      {0x23202C, 0, 4, STATUS_SUCCESS, 4, "setting 2"},
      {0x23203C, 0, 643, STATUS_BUFFER_TOO_SMALL, 0, "settings short"},
      {0x23203C, 0, 644, STATUS_SUCCESS, 644, "settings"},
      {0x232250, 3, 0, STATUS_INVALID_PARAMETER, 0, "surface active short"},
      {0x232250, 4, 0, STATUS_SUCCESS, 0, "surface active"},
      {0x232270, 3, 4, STATUS_BUFFER_TOO_SMALL, 0, "selection short"},
      {0x232270, 4, 4, STATUS_SUCCESS, 4, "selection"},
      {0x2321C0, 39, 0, STATUS_BUFFER_TOO_SMALL, 0, "buffer service short"},
      {0x2321C0, 41, 0, STATUS_BUFFER_TOO_SMALL, 0, "buffer service long"},
      {0x2320C8, 15, 8, STATUS_BUFFER_TOO_SMALL, 0, "map physical short"},
      {0x2320CC, 7, 0, STATUS_BUFFER_TOO_SMALL, 0, "unmap physical short"},
      {0x23225C, 3, 8, STATUS_INVALID_PARAMETER, 0, "alloc pool short"},
      {0x23225C, 4, 7, STATUS_INVALID_PARAMETER, 0, "alloc pool short output"},
      {0x232260, 7, 0, STATUS_INVALID_PARAMETER, 0, "free pool short"},
      {0x23222C, 9, 0, STATUS_BUFFER_TOO_SMALL, 0, "free pool 2 of 9"},
      {0x23223C, 8, 2, STATUS_BUFFER_TOO_SMALL, 0, "crtc access of 2"},
      {0x232240, 8, 0, STATUS_SUCCESS, 0, "record callback without one"},
      {0x232240, 4, 0, STATUS_BUFFER_TOO_SMALL, 0, "record callback short"},
      {0x232228, 24, 16, STATUS_BUFFER_TOO_SMALL, 0, "alloc pages short output"},
      // Sent by the display driver, served by nobody: the registered table answers 1
      // (ERROR_INVALID_FUNCTION).
      {0x2320A8, 0, 16, STATUS_NOT_IMPLEMENTED, 0, "read image"},
      {0x2320AC, 0, 16, STATUS_NOT_IMPLEMENTED, 0, "write image"},
      {0x2320C0, 0, 16, STATUS_NOT_IMPLEMENTED, 0, "query value"},
  };
  CheckRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(PrivateRequests, DeviceAnswersCarryTheAdapterValues) {
  uint32_t words[5] = {};
  ASSERT_EQ(Send(0x232014, nullptr, 0, words, 4), STATUS_SUCCESS);
  EXPECT_EQ(words[0], 15u) << "the board class";
  ASSERT_EQ(Send(0x23204C, nullptr, 0, words, 4), STATUS_SUCCESS);
  EXPECT_EQ(words[0], 1u);
  uint8_t id[6] = {};
  ASSERT_EQ(Send(0x232040, nullptr, 0, id, 6), STATUS_SUCCESS);
  // The answer is packed 16-bit fields, with the vendor at byte 0 and the device at byte 2. The
  // vendor is compared with the extension, the device with a fixed number, so this test depends on
  // the adapter the fixture sets up.
  EXPECT_EQ(At<uint16_t>(id, 0), extension_->VendorId);
  EXPECT_EQ(At<uint16_t>(id, 2), 0x0533u);
  ASSERT_EQ(Send(0x232244, nullptr, 0, words, 12), STATUS_SUCCESS);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 0u);
  // Device index 2 on one adapter: refused, the selection unchanged.
  uint32_t select = 2;
  EXPECT_EQ(Send(0x232020, &select, 4, nullptr, 0), STATUS_INVALID_PARAMETER);
  // Starts at 1 so that the 0 expected below has to come from the request and not from the initial
  // value.
  uint32_t selection = 1;
  ASSERT_EQ(Send(0x232270, &selection, 4, &selection, 4), STATUS_SUCCESS);
  EXPECT_EQ(selection, 0u) << "adapter 0 still serves";
  select = 0;
  EXPECT_EQ(Send(0x232020, &select, 4, nullptr, 0), STATUS_SUCCESS);
  uint32_t head = 2;
  EXPECT_EQ(Send(0x232054, &head, 4, &head, 4), STATUS_INVALID_PARAMETER);
  // The device map marks the adapter's initialisation order; other words are left alone.
  uint32_t map[3] = {7, 7, 7};
  ASSERT_EQ(Send(0x232114, nullptr, 0, map, 12), STATUS_SUCCESS);
  EXPECT_EQ(map[0], 1u);
  EXPECT_EQ(map[1], 7u);
}

TEST_F(PrivateRequests, KernelPointersGiveTheSharedBlockAndTheHardwareLayer) {
  // Slot 0 is a bit mask of what is wanted: bit 0 the shared block in slot 1, bit 1 the hardware
  // layer in slot 2. Here 3 asks for both, and the two filler values must be replaced; further
  // down, a mask of 1 leaves slot 2 at 0x2222.
  uint64_t pointers[3] = {3, 0x1111, 0x2222};
  ASSERT_EQ(Send(0x2321C4, pointers, 24, pointers, 24), STATUS_SUCCESS);
  const uint8_t* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pointers[1]));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(extension_->Hal), pointers[2]);
  // The same signature word that `BufferCall` puts at the start of its input; the buffer service
  // refuses a request carrying another one.
  EXPECT_EQ(At<uint32_t>(block, 40), 0xBADABE01u);
  const uint32_t physical = At<uint32_t>(block, 36);
  EXPECT_NE(physical, 0u);
  EXPECT_EQ(physical % 4096, 0u);
  // The address published in the block must be the one programmed into the chip, so the register
  // is read from the chip and not from driver state.
  EXPECT_EQ(chip_->ReadRegister(0x1E50, 4), physical) << "the engine's sync-tag block";
  EXPECT_EQ(At<uint32_t>(block, 296), 4096u);
  EXPECT_NE(At<uint64_t>(block, 304), 0u);
  // The fields at bytes 304 and 320 must hold the same value, while the one between them at 312
  // only has to be non-zero.
  EXPECT_EQ(At<uint64_t>(block, 304), At<uint64_t>(block, 320));
  EXPECT_NE(At<uint64_t>(block, 312), 0u);
  const uint32_t level = At<uint32_t>(block, 592);
  EXPECT_TRUE(level == 0x500 || level == 0x501) << level;
  // Only the asked-for slots are written.
  uint64_t only_block[3] = {1, 0, 0x2222};
  ASSERT_EQ(Send(0x2321C4, only_block, 24, only_block, 24), STATUS_SUCCESS);
  EXPECT_EQ(only_block[1], pointers[1]);
  EXPECT_EQ(only_block[2], 0x2222u);
}

TEST_F(PrivateRequests, InterlockedFunctionsAreThePortsOwn) {
  uint64_t functions[3] = {};
  ASSERT_EQ(Send(0x232238, nullptr, 0, functions, 24), STATUS_SUCCESS);
  // The answers are raw function addresses in the order exchange, increment, decrement, and the
  // test calls them directly. Exchange returns the old value, the other two the new one: the word
  // goes 5, 9, 10, 9 and the calls return 5, 10 and 9.
  auto exchange = reinterpret_cast<LONG (*)(LONG volatile*, LONG)>(functions[0]);
  auto increment = reinterpret_cast<LONG (*)(LONG volatile*)>(functions[1]);
  auto decrement = reinterpret_cast<LONG (*)(LONG volatile*)>(functions[2]);
  LONG volatile word = 5;
  EXPECT_EQ(exchange(&word, 9), 5);
  EXPECT_EQ(increment(&word), 10);
  EXPECT_EQ(decrement(&word), 9);
}

// The buffer service's request with its input and output in the caller's memory.
struct BufferCall {
  // Both buffers are 8 bytes longer than the length announced, so a call with length 0 still has a
  // real address. The output starts as 0xEE, which lets a test tell an untouched byte from a
  // written 0.
  std::vector<uint8_t> in, out;
  // Five 64-bit words, 40 bytes in all: sub-command, input address, input length, output address,
  // output length. The addresses point into the vectors above, so those must not be resized after
  // construction, and a copied `BufferCall` would still point at the original's buffers.
  uint64_t request[5] = {};
  BufferCall(uint32_t sub, size_t in_length, size_t out_length)
      : in(in_length + 8, 0), out(out_length + 8, 0xEE) {
    const uint32_t signature = 0xBADABE01;
    // An input shorter than the signature goes without one, as in the zero-length call of
    // sub-command 12.
    if (in_length >= 4) std::memcpy(in.data(), &signature, 4);
    request[0] = sub;
    request[1] = reinterpret_cast<uintptr_t>(in.data());
    request[2] = in_length;
    request[3] = reinterpret_cast<uintptr_t>(out.data());
    request[4] = out_length;
  }
  // Writes at a byte offset without a bounds check, so the value has to end within the input
  // length plus the 8 spare bytes. Offset 0 replaces the signature.
  template <typename T>
  void In(size_t at, T v) {
    std::memcpy(in.data() + at, &v, sizeof v);
  }
  // Reads through a copy because the offset need not suit the alignment of `T`; as with `In`, the
  // caller keeps the offset in range.
  template <typename T>
  T Out(size_t at) const {
    T v;
    std::memcpy(&v, out.data() + at, sizeof v);
    return v;
  }
};

TEST_F(PrivateRequests, BufferServiceAllocatesHandsOutAndFrees) {
  // Sub-command 3 takes 12 bytes, with the page count at byte 4, and gives 24: a status at byte 0,
  // the buffer's address at byte 8 and its bus address at byte 16.
  BufferCall alloc(3, 12, 24);
  alloc.In<uint32_t>(4, 2);
  ASSERT_EQ(Send(0x2321C0, alloc.request, 40, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(alloc.Out<uint32_t>(0), 0u);
  const uint64_t address = alloc.Out<uint64_t>(8);
  const uint32_t physical = alloc.Out<uint32_t>(16);
  ASSERT_NE(address, 0u);
  EXPECT_NE(physical, 0u);
  uint32_t first = 0;
  // This word has to be read before the fill below, which overwrites it along with the rest of the
  // buffer.
  std::memcpy(&first, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), 4);
  EXPECT_EQ(first, physical) << "the buffer's first word is its bus address";
  // The whole two pages are the caller's.
  std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), 0x5A, 8192);

  BufferCall never(5, 32, 4);
  // The address is inside the two-page buffer but is not its start, so freeing goes by the exact
  // address handed out. The refusal must also leave the buffer allocated, because the next call
  // frees it.
  never.In<uint64_t>(8, address + 4096);
  EXPECT_EQ(Send(0x2321C0, never.request, 40, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(never.Out<uint32_t>(0), 0xEEEEEEEEu) << "an address never handed out changes nothing";

  BufferCall free_call(5, 32, 4);
  free_call.In<uint64_t>(8, address);
  EXPECT_EQ(Send(0x2321C0, free_call.request, 40, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(free_call.Out<uint32_t>(0), 0u);
  // The same request again, its input still holding the freed address: the first call has to have
  // forgotten the buffer for this one to be refused.
  EXPECT_EQ(Send(0x2321C0, free_call.request, 40, nullptr, 0), STATUS_INVALID_PARAMETER)
      << "freed once";
}

TEST_F(PrivateRequests, BufferServiceLengthAndSignatureRules) {
  // A wrong output length writes nothing.
  BufferCall short_out(3, 12, 16);
  // Only the output length is off, 16 where sub-command 3 gives 24; the signature and page count
  // are in order.
  short_out.In<uint32_t>(4, 1);
  EXPECT_EQ(Send(0x2321C0, short_out.request, 40, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(short_out.Out<uint64_t>(0), 0xEEEEEEEEEEEEEEEEull);
  // The right output length with a wrong input length or signature gets status 0.
  BufferCall long_in(1, 36, 4);
  EXPECT_EQ(Send(0x2321C0, long_in.request, 40, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(long_in.Out<uint32_t>(0), 0u);
  BufferCall signature(4, 24, 16);
  // Replaces the signature the constructor wrote. Of the 16 output bytes only the status word is
  // then cleared, which the 0xEE left at byte 4 shows.
  signature.In<uint32_t>(0, 0xBADABE02);
  EXPECT_EQ(Send(0x2321C0, signature.request, 40, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(signature.Out<uint32_t>(0), 0u);
  EXPECT_EQ(signature.Out<uint32_t>(4), 0xEEEEEEEEu);
  // The no-operations answer 0 with status 0.
  BufferCall noop(1, 32, 4);
  EXPECT_EQ(Send(0x2321C0, noop.request, 40, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(noop.Out<uint32_t>(0), 0u);
  // Unchecked and unknown sub-commands.
  BufferCall unchecked(12, 0, 0);
  EXPECT_EQ(Send(0x2321C0, unchecked.request, 40, nullptr, 0), STATUS_SUCCESS);
  // The signature and lengths are those sub-command 1 was just accepted with, so the number 7
  // alone causes the refusal, and no status is written.
  BufferCall unknown(7, 32, 4);
  EXPECT_EQ(Send(0x2321C0, unknown.request, 40, nullptr, 0), STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(unknown.Out<uint32_t>(0), 0xEEEEEEEEu);
  // A page count whose size overflows is a shortage.
  BufferCall huge(3, 12, 24);
  // 0x100000 pages of 4096 bytes make 2^32, the first size that no longer fits 32 bits and would
  // wrap to 0.
  huge.In<uint32_t>(4, 0x00100000);
  EXPECT_EQ(Send(0x2321C0, huge.request, 40, nullptr, 0), STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(PrivateRequests, PoolBlocksAreZeroedAndReleased) {
  uint64_t buffer[1] = {};
  uint32_t size = 300;
  // One buffer serves both directions: its first 4 bytes carry the size in, and all 8 come back as
  // the block's address. The size is therefore kept in its own variable for the loop below.
  std::memcpy(buffer, &size, 4);
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(0x23225C, buffer, 4, buffer, 8, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 8u);
  const uint8_t* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(buffer[0]));
  ASSERT_NE(block, nullptr);
  for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << i;
  // `buffer` now holds the block's address, which is the 8-byte input this request takes. The
  // block is released through 0x23222C here, not through 0x232260.
  EXPECT_EQ(Send(0x23222C, buffer, 8, nullptr, 0), STATUS_SUCCESS);
}

TEST_F(PrivateRequests, MapPhysicalAnswersAFailureAndLeavesTheOutput) {
  // Length 0 maps nothing: a failure, the output as it was.
  uint8_t buffer[16] = {};
  const uint64_t start = 0x100000;
  std::memcpy(buffer, &start, 8);
  const uint64_t marker = 0x1234;
  // Starts at 99 so that the 0 checked after the failure has to be written by the call.
  ULONG_PTR returned = 99;
  EXPECT_EQ(Send(0x2320C8, buffer, 16, buffer, 8, &returned), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(returned, 0u);
  // A range that wraps the address space cannot be translated either.
  const uint64_t top = ~0ull - 100;
  // The start lies 101 bytes below the top of the 64-bit space, so a length of 4096 runs past it.
  const uint32_t length = 4096;
  std::memcpy(buffer, &top, 8);
  std::memcpy(buffer + 8, &length, 4);
  uint8_t out[16];
  // `out` is both input and output of the call, and `buffer` stays behind as the reference for the
  // comparison.
  std::memcpy(out, buffer, 16);
  EXPECT_EQ(Send(0x2320C8, out, 16, out, 8, &returned), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(std::memcmp(out, buffer, 8), 0);
  (void)marker;
}

TEST_F(PrivateRequests, SynchronisedCrtcAccessReadsAndWrites) {
  // Byte 0 is the operation, 2 to write and 1 to read, byte 4 the register index and byte 5 the
  // value. A write also answers with the register's value in its single output byte.
  uint8_t in[8] = {2, 0, 0, 0, 0x13, 0x50};  // write CRTC 0x13 := 0x50
  uint8_t out = 0;
  ASSERT_EQ(Send(0x23223C, in, 8, &out, 1), STATUS_SUCCESS);
  EXPECT_EQ(out, 0x50);
  uint8_t read[8] = {1, 0, 0, 0, 0x13, 0};
  ASSERT_EQ(Send(0x23223C, read, 8, &out, 1), STATUS_SUCCESS);
  EXPECT_EQ(out, 0x50);
}

}  // namespace

namespace {

class ModeRequests : public miniporttest::StartedAdapter {};

TEST_F(ModeRequests, SetModeTimingRefusesZeroTotalsAndAModelessHead) {
  uint8_t timing[32] = {};
  const uint32_t clock = 25175;
  // Only the clock is filled in. The rest of the timing stays 0, which gives the zero totals
  // refused below.
  std::memcpy(timing, &clock, 4);
  // A reference into the live hardware state, so the edits below change what the driver sees;
  // `saved` is the copy that undoes them.
  VIDEO_PRIV_MODE_RECORD& head = extension_->Hal->HeadMode[0];
  const VIDEO_PRIV_MODE_RECORD saved = head;
  head.Width = 0;
  EXPECT_EQ(Send(0x232070, timing, 32, nullptr, 0), STATUS_INVALID_PARAMETER) << "no mode";
  // With a mode on the head the first refusal no longer applies, and the same timing now fails for
  // its totals.
  head.Width = 640, head.Height = 480, head.Depth = 8;
  EXPECT_EQ(Send(0x232070, timing, 32, nullptr, 0), STATUS_INVALID_PARAMETER) << "zero totals";
  // The totals are still zero, yet the status is the one for a short buffer: the length is checked
  // first.
  EXPECT_EQ(Send(0x232070, timing, 31, nullptr, 0), STATUS_BUFFER_TOO_SMALL);
  // Reached even if a check above fails, because EXPECT carries on where ASSERT would leave the
  // test.
  head = saved;
}

TEST_F(ModeRequests, EdidSizeAndBlock) {
  uint8_t out[200];
  ULONG_PTR returned = 0;
  // An output of exactly 4 bytes asks for the size. The 100 bytes tried next are neither that nor
  // room for the 128-byte block, so they are refused.
  ASSERT_EQ(Send(0x23208C, nullptr, 0, out, 4, &returned), STATUS_SUCCESS);
  EXPECT_EQ(At<uint32_t>(out, 0), 128u);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(Send(0x23208C, nullptr, 0, out, 100), STATUS_BUFFER_TOO_SMALL);
  uint8_t* record = reinterpret_cast<uint8_t*>(&extension_->Hal->Monitor[0]);
  // The block is kept from byte 12 of the monitor record. The pattern falls from 255 to 128
  // without repeating, so a copy from a wrong offset would show.
  for (int i = 0; i < 128; ++i) record[12 + i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(Send(0x23208C, nullptr, 0, out, 200, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 128u);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(out[i], 255 - i) << i;
  uint32_t adapter = 1;
  std::memcpy(out, &adapter, 4);
  EXPECT_EQ(Send(0x23208C, out, 4, out, 200), STATUS_INVALID_PARAMETER) << "no adapter 1";
}

}  // namespace

namespace {

class StoredRequests : public miniporttest::StartedAdapter {
 protected:
  // VIDEO_PRIV_REGISTRY_REQUEST: wide name (512 bytes), data (1024), length, scope.
  std::vector<uint8_t> RegistryRequest(const std::u16string& name, const std::vector<uint8_t>& data,
                                       uint32_t length, uint32_t scope = 0) {
    // The layout adds up to 512 + 1024 + 4 + 4 = 1544 bytes. `length` is written as given,
    // whatever the size of `data`, so a test can announce 1025 bytes. Zero filling ends a name of
    // up to 255 characters.
    std::vector<uint8_t> r(1544, 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(name.size() * 2, 512));
    if (!data.empty())
      std::memcpy(r.data() + 512, data.data(), std::min<size_t>(data.size(), 1024));
    std::memcpy(r.data() + 1536, &length, 4);
    std::memcpy(r.data() + 1540, &scope, 4);
    return r;
  }
  uint8_t Dac(uint8_t index) {
    // The index has to be written before the data port is read, as it selects the register that
    // the read returns.
    chip_->WriteRegister(0x3C00, 1, index);
    return static_cast<uint8_t>(chip_->ReadRegister(0x3C0A, 1));
  }
};

TEST_F(StoredRequests, RegistryValuesOfTheDeviceKey) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  auto write = RegistryRequest(u"Vxa.TestBlob", data, 6);
  ASSERT_EQ(Send(0x232180, write.data(), 1544, nullptr, 0), STATUS_SUCCESS);
  auto read = RegistryRequest(u"Vxa.TestBlob", {}, 6);
  ULONG_PTR returned = 0;
  // The value comes back at the start of the output, over the name sent in the same buffer, and
  // not at byte 512 where a write carries it.
  ASSERT_EQ(Send(0x232184, read.data(), 1544, read.data(), 1544, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 6u);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 6), data);
  // Lengths above 1024, an output shorter than the length, names without their end, scopes.
  auto long_write = RegistryRequest(u"Vxa.TestBlob", data, 1025);
  EXPECT_EQ(Send(0x232180, long_write.data(), 1544, nullptr, 0), STATUS_INVALID_PARAMETER);
  auto long_read = RegistryRequest(u"Vxa.TestBlob", {}, 1025);
  EXPECT_EQ(Send(0x232184, long_read.data(), 1544, long_read.data(), 1544),
            STATUS_BUFFER_TOO_SMALL);
  auto short_out = RegistryRequest(u"Vxa.TestBlob", {}, 6);
  std::vector<uint8_t> out(1544);
  std::memcpy(out.data(), short_out.data(), 1544);
  EXPECT_EQ(Send(0x232184, out.data(), 1544, out.data(), 5), STATUS_BUFFER_TOO_SMALL);
  // 256 characters of 2 bytes fill the 512-byte name field and leave no room for a terminating
  // zero.
  auto unterminated = RegistryRequest(std::u16string(256, u'A'), data, 6);
  EXPECT_EQ(Send(0x232180, unterminated.data(), 1544, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Send(0x232184, unterminated.data(), 1544, unterminated.data(), 1544),
            STATUS_INVALID_PARAMETER);
  auto scope7 = RegistryRequest(u"Vxa.TestBlob", data, 6, 7);
  EXPECT_EQ(Send(0x232180, scope7.data(), 1544, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Send(0x232180, write.data(), 1543, nullptr, 0), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(StoredRequests, UserBlobIsKeptPerAdapter) {
  uint8_t blob[40];
  for (int i = 0; i < 40; ++i) blob[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(Send(0x23226C, blob, 40, nullptr, 0), STATUS_SUCCESS);
  uint8_t out[64] = {};
  // The input word selects the answer: 0 gives the blob's size, 1 the blob itself, and 2 is
  // refused below even with enough room.
  uint32_t which = 0;
  std::memcpy(out, &which, 4);
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(0x232268, out, 4, out, 4, &returned), STATUS_SUCCESS);
  EXPECT_EQ(At<uint32_t>(out, 0), 40u);
  which = 1;
  // The size answer has overwritten this word, since input and output share the buffer, so the
  // selector is written again before each call.
  std::memcpy(out, &which, 4);
  EXPECT_EQ(Send(0x232268, out, 4, out, 39), STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(Send(0x232268, out, 4, out, 64, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 40u);
  EXPECT_EQ(std::memcmp(out, blob, 40), 0);
  EXPECT_EQ(Send(0x232268, out, 3, out, 64), STATUS_BUFFER_TOO_SMALL);
  which = 2;
  std::memcpy(out, &which, 4);
  EXPECT_EQ(Send(0x232268, out, 4, out, 64), STATUS_BUFFER_TOO_SMALL);
  // A shorter blob replaces it.
  ASSERT_EQ(Send(0x23226C, blob, 8, nullptr, 0), STATUS_SUCCESS);
  which = 0;
  std::memcpy(out, &which, 4);
  ASSERT_EQ(Send(0x232268, out, 4, out, 4), STATUS_SUCCESS);
  EXPECT_EQ(At<uint32_t>(out, 0), 8u);
  // Storing nothing, with no buffer at all, is accepted as well.
  ASSERT_EQ(Send(0x23226C, nullptr, 0, nullptr, 0), STATUS_SUCCESS);
}

TEST_F(StoredRequests, OutputSwitchSetsAndClearsTheDacBits) {
  // The first word is the switch value and the second the adapter index. The values used, 5 to set
  // the DAC bits and 4 to clear them, differ only in bit 0.
  uint32_t in[2] = {5, 0};
  ASSERT_EQ(Send(0x232108, in, 8, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(Dac(0x2A) & 0x20, 0x20);
  EXPECT_EQ(Dac(0x2B) & 0x20, 0x20);
  in[0] = 4;
  ASSERT_EQ(Send(0x232108, in, 8, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(Dac(0x2A) & 0x20, 0) << "0x2B reads the line's level, high once released";
  in[1] = 1;
  EXPECT_EQ(Send(0x232108, in, 8, nullptr, 0), STATUS_INVALID_PARAMETER) << "no adapter 1";
  // The adapter index is still the refused 1, but 7 bytes give the short-buffer status, so the
  // length is checked before the index.
  EXPECT_EQ(Send(0x232108, in, 7, nullptr, 0), STATUS_BUFFER_TOO_SMALL);
}

}  // namespace
