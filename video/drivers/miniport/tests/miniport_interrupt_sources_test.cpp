// Interrupt sources other components register handlers for, the bug-check dump and the
// hot-plug notification's requests.
#include "interrupts.h"
#include "miniport_private_test_fixture.h"

namespace {

using miniporttest::StartedAdapter;

// Drives InterruptSourceService on a started adapter and checks its answers against the source
// table and the chip's registers. Service packs a mask and a handler into a registration record;
// operation 256 registers, 257 takes away, 258 enables and 259 disables, and a handler must be
// registered before it can be enabled. Further tests get refusals from a bare extension, read a
// bug-check dump by byte offset, and send the notification and event requests with short and full
// buffers.
class InterruptSources : public StartedAdapter {
 protected:
  ULONG Service(ULONG operation, ULONG mask, V310_SOURCE_HANDLER handler) {
    VIDEO_PRIV_INTERRUPT_REGISTRATION r{mask, handler, nullptr, nullptr};
    return InterruptSourceService(extension_, operation, &r);
  }
};

// The bodies are empty because only registration is tested here. Two separate functions are
// needed, as a source refuses the same handler twice but takes a different one beside it.
void HandlerA(ULONG, ULONG, PVOID, PVOID) {}
void HandlerB(ULONG, ULONG, PVOID, PVOID) {}
// Each N makes a function with its own address, so one source accepts them all as different
// handlers.
template <int N>
void Numbered(ULONG, ULONG, PVOID, PVOID) {}
const V310_SOURCE_HANDLER kEleven[11] = {Numbered<0>, Numbered<1>, Numbered<2>, Numbered<3>,
                                         Numbered<4>, Numbered<5>, Numbered<6>, Numbered<7>,
                                         Numbered<8>, Numbered<9>, Numbered<10>};

TEST_F(InterruptSources, RegistrationResults) {
  // Without an interrupt the service answers 0x80000010 to a registration, and none of the results
  // below could be reached.
  ASSERT_TRUE(extension_->UsesInterrupt);
  EXPECT_EQ(Service(256, 0x8, HandlerA), 0u);
  EXPECT_EQ(Service(256, 0x8, HandlerA), 0x80000008u) << "twice on source 3";
  EXPECT_EQ(Service(256, 0, HandlerA), 0x80000000u) << "empty mask";
  EXPECT_EQ(Service(300, 0x8, HandlerA), 0x80000000u) << "unknown operation";
  EXPECT_EQ(Service(256, 0x1, HandlerB), 0x80000001u);
  EXPECT_EQ(Service(256, 0x100000, HandlerB), 0x80000001u);
  // Source 3 is registered at this point, but for HandlerA: enabling looks for the handler, not
  // just for a source in use.
  EXPECT_EQ(Service(258, 0x8, HandlerB), 0x80000004u) << "not registered";
  EXPECT_EQ(Service(257, 0x8, HandlerA), 0u);
  // One registration was made and taken away, so zero also shows that the refused calls above
  // added nothing to the count.
  EXPECT_EQ(extension_->Runtime.Sources.Total, 0u);
  // Mask 0x100 is bit 8, so all ten handlers go to source 8 and fill it.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Service(256, 0x100, kEleven[i]), 0u) << i;
  EXPECT_EQ(Service(256, 0x100, kEleven[10]), 0x80000008u) << "the eleventh";
  // A mask naming a full source refuses the whole registration.
  EXPECT_EQ(Service(256, 0x108, kEleven[10]), 0x80000008u);
  // Mask 0x108 names sources 3 and 8. Source 3 has room and source 8 is full; a registration done
  // source by source without checking first would leave 1 here and 11 in the total.
  EXPECT_EQ(extension_->Runtime.Sources.Sources[3].Registered, 0u);
  EXPECT_EQ(extension_->Runtime.Sources.Total, 10u);
}

// Bit 0 of register 0x3E38 follows the handlers together: it stays set while either one is enabled
// and clears when the last is disabled.
TEST_F(InterruptSources, DisablingOneOfTwoHandlersKeepsTheSourceOn) {
  EXPECT_EQ(Service(256, 0x10000, HandlerA), 0u);
  EXPECT_EQ(Service(256, 0x10000, HandlerB), 0u);
  EXPECT_EQ(Service(258, 0x10000, HandlerA), 0u);
  EXPECT_EQ(Service(258, 0x10000, HandlerB), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x3E38, 4) & 1, 1u);
  EXPECT_EQ(Service(259, 0x10000, HandlerA), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x3E38, 4) & 1, 1u) << "one handler still enabled";
  EXPECT_EQ(Service(259, 0x10000, HandlerB), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x3E38, 4) & 1, 0u);
}

TEST(InterruptSourcesWithoutVideoInput, VideoInputSourcesAreRefused) {
  static VIDEO_PRIV_DEVICE_EXTENSION extension{};
  extension.DeviceId = 0x051B;
  extension.UsesInterrupt = TRUE;
  // The extension is built by hand and no driver start has prepared its source table.
  ResetInterruptSources(&extension);
  VIDEO_PRIV_INTERRUPT_REGISTRATION r{0x10000, HandlerA, nullptr, nullptr};
  EXPECT_EQ(InterruptSourceService(&extension, 256, &r), 0x80000000u);
  extension.UsesInterrupt = FALSE;
  // The record still has the mask refused above, yet the answer changes: the missing interrupt is
  // reported ahead of the bad mask.
  EXPECT_EQ(InterruptSourceService(&extension, 256, &r), 0x80000010u);
  EXPECT_EQ(InterruptSourceService(nullptr, 256, &r), 0x80000010u);
}

TEST_F(InterruptSources, BugcheckDumpFieldByField) {
  // Six more events than the dump has room for, numbered 100 to 169, so the oldest six must drop
  // out and 106 comes first.
  for (ULONG i = 0; i < 70; ++i) RecordEvent(extension_, 100 + i);
  const auto dumps = winkernel::RaiseVideoBugcheck(0xEA);
  ASSERT_EQ(dumps.size(), 1u);
  const std::vector<uint8_t>& d = dumps[0].bytes;
  ASSERT_GE(d.size(), 504u);
  EXPECT_EQ(std::memcmp(d.data(), "Plm\0", 4), 0);
  EXPECT_EQ(At<uint16_t>(d.data(), 4), 504u);
  EXPECT_EQ(At<uint16_t>(d.data(), 6), 260u);
  EXPECT_EQ(At<uint32_t>(d.data(), 8), 0xEAu);
  const struct {
    size_t at;
    const char* tag;
  } tags[] = {{12, "Struct00"},  {48, "Struct01"},  {72, "Struct02"},
              {84, "Struct03"},  {116, "Struct04"}, {160, "Struct05"},
              {176, "Struct06"}, {188, "Struct07"}, {236, "Struct08"}};
  // Tags are compared over exactly 8 bytes, without a terminator; a block's data starts right
  // after its tag, so Struct03 at 84 has its data from 92.
  for (const auto& t : tags) EXPECT_EQ(std::memcmp(d.data() + t.at, t.tag, 8), 0) << t.tag;
  EXPECT_EQ(At<uint16_t>(d.data(), 22), 0x0533u);
  EXPECT_EQ(At<uint32_t>(d.data(), 36), extension_->Hal->MemorySize + extension_->Hal->SecondBankSize);
  EXPECT_EQ(At<uint32_t>(d.data(), 80) & 0x30u, 0x30u) << "found and initialised";
  EXPECT_EQ(At<uint32_t>(d.data(), 92 + 8), At<uint32_t>(SharedBlock(), 36));
  // The fifth dword after the Struct04 tag: 116 + 8 + 4 * 4 = 140.
  EXPECT_EQ(At<uint32_t>(d.data(), 124 + 4 * 4), chip_->ReadRegister(0x1E50, 4));
  // The ring's last 64 events, oldest first (the 70 recorded after the start's own).
  for (ULONG i = 0; i < 64; ++i) EXPECT_EQ(At<uint32_t>(d.data(), 248 + 4 * i), 106 + i) << i;
  // A buffer one byte short receives nothing.
  std::vector<uint8_t> small(503, 0xCC);
  WriteBugcheckDump(extension_, 0xEA, small.data(), 503);
  EXPECT_EQ(std::count(small.begin(), small.end(), 0xCC), 503);
}

TEST_F(InterruptSources, NotifyRequestsCheckTheirBuffers) {
  uint8_t out[16] = {};
  ULONG_PTR returned = 99;
  EXPECT_EQ(Send(0x23240C, nullptr, 0, out, 4, &returned), STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(returned, 0u);
  // The fill makes sure that the zero dword and the 1 at byte 5 were written by the request and
  // are not left from the initialisation.
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(Send(0x23240C, nullptr, 0, out, 8, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(At<uint32_t>(out, 0), 0u);
  EXPECT_EQ(out[5], 1) << "a monitor is plugged in";
  // A handle that is no event: the registration is kept, without an event.
  uint64_t handle = 0x4321;
  std::memcpy(out, &handle, 8);
  // Input and output share one buffer, so the 4-byte result overwrites the low half of the handle;
  // it has to be copied in again before a later request needs it.
  ASSERT_EQ(Send(0x232404, out, 8, out, 4, &returned), STATUS_SUCCESS);
  EXPECT_EQ(At<uint32_t>(out, 0), 0u);
  EXPECT_TRUE(extension_->Runtime.NotifyRegistered);
  EXPECT_EQ(extension_->Runtime.NotifyEvent, nullptr);
  EXPECT_EQ(Send(0x232408, out, 7, out, 4), STATUS_NOT_IMPLEMENTED);
  ASSERT_EQ(Send(0x232408, out, 8, out, 4), STATUS_SUCCESS);
  EXPECT_FALSE(extension_->Runtime.NotifyRegistered);
  // The event requests: a handle that is no event gives a null object.
  std::memcpy(out, &handle, 8);
  // The answer takes 16 bytes, with the object in the upper 8; one byte less is refused below.
  ASSERT_EQ(Send(0x232444, out, 8, out, 16, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(At<uint64_t>(out, 8), 0u);
  EXPECT_EQ(Send(0x232444, out, 8, out, 15), STATUS_NOT_IMPLEMENTED);
  const uint64_t null_object = 0;
  std::memcpy(out, &null_object, 8);
  // A null object, as the request above hands out for a bad handle, is accepted by both requests
  // that take one.
  EXPECT_EQ(Send(0x232448, out, 8, out, 4), STATUS_SUCCESS);
  EXPECT_EQ(Send(0x23244C, out, 8, out, 4), STATUS_SUCCESS);
}

}  // namespace
