// Children, power and interfaces of a started adapter, and the monitor-change event: replugging
// the monitor raises the hot-plug interrupt, whose DPC enumerates the children again and whose
// end signals the display driver's event.
#include <chrono>
#include <thread>

#include "miniport_private_test_fixture.h"
#include "query_interface.h"
#include "sim/hw/pci_bus.h"

namespace {

using miniporttest::StartedAdapter;

// Calls the entry points that the port driver uses for children, power and interfaces, and follows
// a monitor change from the chip's interrupt to the event. The tests set bits in the Hal by hand
// to choose a path, then read the chip's registers and the same Hal to see what the driver did.
// Hot-plug work needs its state bit set first and a registration through control code 0x232404,
// which 0x232408 ends. Child, Power and ScreenOn wrap the calls that the tests repeat.
class ChildrenAndPower : public StartedAdapter {
 protected:
  VP_STATUS Child(ULONG index, VIDEO_CHILD_TYPE* type, ULONG* uid, std::vector<uint8_t>* d) {
    // Filled with a marker so that a test can tell how far the driver wrote: the first byte still
    // 0xEE lies just past the descriptor.
    d->assign(256, 0xEE);
    VIDEO_CHILD_ENUM_INFO info{sizeof(VIDEO_CHILD_ENUM_INFO), 256, index, 0, nullptr};
    return HwGetVideoChildDescriptor(extension_, &info, type, d->data(), uid, nullptr);
  }
  VP_STATUS Power(ULONG id, ULONG state) {
    VIDEO_POWER_MANAGEMENT p{};
    p.Length = sizeof p;
    p.PowerState = state;
    return HwSetPowerState(extension_, id, &p);
  }
  bool ScreenOn() { return chip_->Timing().screen_on; }
};

TEST_F(ChildrenAndPower, EnumerationWithoutAndWithEdid) {
  VIDEO_CHILD_TYPE type{};
  ULONG uid = 0;
  std::vector<uint8_t> d;
  extension_->SkipMonitorRefresh = TRUE;
  // Bit 1 of the head's flags says that its record holds an EDID; it is cleared for the first half
  // of the test and set again below.
  extension_->Hal->Monitor[0].Flags &= ~2u;
  // 234 reports a child, 123 an index that has none now, and 1248 the end of the list. An
  // enumerator must go on after 123, because a later index may still answer.
  struct Case {
    ULONG index;
    VP_STATUS answer;
  } cases[] = {{1, 234}, {2, 123}, {3, 123}, {4, 123}, {5, 123}, {6, 1248}, {0xFFFFFFFF, 234}};
  for (const Case& c : cases) EXPECT_EQ(Child(c.index, &type, &uid, &d), c.answer) << c.index;
  ASSERT_EQ(Child(1, &type, &uid, &d), 234u);
  EXPECT_EQ(type, Monitor);
  EXPECT_EQ(uid, 0x504C4D80u);
  // This index stands for the adapter itself, not for a child behind it.
  ASSERT_EQ(Child(0xFFFFFFFF, &type, &uid, &d), 234u);
  EXPECT_EQ(type, VideoChip);
  EXPECT_EQ(uid, 0xFFFFFFFFu);
  EXPECT_EQ(d[16], 0xEE) << "16 bytes of text, no more";
  // With an EDID in head 0's record the descriptor is that EDID.
  uint8_t* record = reinterpret_cast<uint8_t*>(&extension_->Hal->Monitor[0]);
  // The EDID starts at byte 12 of the record. The pattern keeps the low byte of i * 3, so byte 3
  // is 9 and byte 100 is 300 - 256 = 44; a shifted copy would show.
  for (int i = 0; i < 128; ++i) record[12 + i] = static_cast<uint8_t>(i * 3);
  extension_->Hal->Monitor[0].Flags |= 2;
  ASSERT_EQ(Child(1, &type, &uid, &d), 234u);
  // The low byte of the id changes from 0x80 without an EDID to 0 with one, so the port driver
  // sees a different child.
  EXPECT_EQ(uid, 0x504C4D00u);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(d[i], static_cast<uint8_t>(i * 3)) << i;
  EXPECT_EQ(d[128], 0xEE);
  EXPECT_NE(extension_->Hal->MonitorBits & 8, 0u) << "mirrors head 0's EDID bit";
  // The port's own enumeration lists the monitor with its EDID.
  ASSERT_EQ(VideoPortEnumerateChildren(extension_, nullptr), NO_ERROR);
  const auto children = winkernel::VideoChildren(0);
  bool monitor = false;
  // Byte 3 of the pattern is 9, which shows that the descriptor came from the planted record.
  for (const auto& c : children)
    if (c.uid == 0x504C4D00u) monitor = c.descriptor.size() >= 128 && c.descriptor[3] == 9;
  EXPECT_TRUE(monitor);
}

TEST_F(ChildrenAndPower, WdmChildOnlyWhenEnabledOnCapableHardware) {
  VIDEO_CHILD_TYPE type{};
  ULONG uid = 0;
  std::vector<uint8_t> d;
  const ULONG one = 1;
  ASSERT_TRUE(RegistryWriteValue(extension_, WSTR("User.WDMEnable"), &one, 4));
  // The registry value alone is not enough: with both bits of 0x60 clear the child stays hidden,
  // and 0x20 by itself brings it out.
  extension_->Hal->Capabilities &= ~0x60u;
  EXPECT_EQ(Child(4, &type, &uid, &d), 123u) << "hardware without the capability";
  extension_->Hal->Capabilities |= 0x20;
  ASSERT_EQ(Child(4, &type, &uid, &d), 234u);
  EXPECT_EQ(type, Other);
  EXPECT_EQ(uid, 0x80000004u);
  // Eight UTF-16 characters fill exactly 16 bytes, so no terminator is written and byte 16 keeps
  // its marker.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(d.data()), 8), u"PLMVIDEO");
  EXPECT_EQ(d[16], 0xEE);
}

TEST_F(ChildrenAndPower, MonitorStatesTurnTheScreenOffAndOn) {
  EXPECT_EQ(Power(0x504C4D80, 4), NO_ERROR);
  EXPECT_FALSE(ScreenOn());
  // State 5 is hibernation, and it turns the monitor back on after state 4 turned it off. State 7
  // is past the last valid one.
  EXPECT_EQ(Power(0x504C4D80, 5), NO_ERROR);
  EXPECT_TRUE(ScreenOn());
  EXPECT_EQ(Power(0x504C4D80, 7), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Power(0x12345678, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Power(0x80000004, 3), NO_ERROR);
  // The 7 fills the second field, DPMSVersion, and PowerState stays 0, which the query for the
  // adapter refuses.
  VIDEO_POWER_MANAGEMENT p{sizeof p, 7, 0};
  EXPECT_EQ(HwGetPowerState(extension_, DISPLAY_ADAPTER_HW_ID, &p), ERROR_INVALID_PARAMETER);
  p.PowerState = 4;
  EXPECT_EQ(HwGetPowerState(extension_, 0x504C4D00, &p), NO_ERROR);
}

TEST_F(ChildrenAndPower, AdapterPowerDownAndUpActOncePerChange) {
  VIDEO_PRIV_HAL_STATE* hal = extension_->Hal;
  hal->StateBits |= 0x4000000;  // "EnableHotPlug"
  uint64_t handle = 0x4321;
  uint8_t out[8];
  std::memcpy(out, &handle, 8);
  // Registers the 8-byte event handle; with the state bit set above, this arms the hot-plug
  // interrupt, bit 0x200 of the enable register.
  ASSERT_EQ(Send(0x232404, out, 8, out, 4), STATUS_SUCCESS);
  EXPECT_NE(chip_->ReadRegister(0x1E1C, 4) & 0x200, 0u) << "armed while registered";
  // Read before the power-down, to compare with what the power-up writes back.
  const ULONG subsystem = sim::Machine::Current().Get<sim::PciBus>().ReadConfig(
      sim::PciLocation{0, 0, 5, 0}, 0x2C, 4);
  EXPECT_EQ(Power(DISPLAY_ADAPTER_HW_ID, 4), NO_ERROR);
  EXPECT_NE(hal->StateBits & 0x20000, 0u) << "saved for the power-down";
  EXPECT_EQ(chip_->ReadRegister(0x1E1C, 4) & 0x200, 0u) << "disarmed while off";
  // Clearing the saved bit by hand makes a second save visible: if the repeated state 4 did the
  // work again, the bit would come back.
  hal->StateBits &= ~0x20000u;
  EXPECT_EQ(Power(DISPLAY_ADAPTER_HW_ID, 4), NO_ERROR);
  EXPECT_EQ(hal->StateBits & 0x20000, 0u) << "a repeated state does nothing";
  // Puts back the bit the test took away, so that the power-up finds the state marked as saved and
  // restores it.
  hal->StateBits |= 0x20000;
  EXPECT_EQ(Power(DISPLAY_ADAPTER_HW_ID, 1), NO_ERROR);
  EXPECT_EQ(hal->StateBits & 0x20000, 0u) << "restored";
  EXPECT_EQ(chip_->ConfigRead(0x4C), subsystem) << "0x2C written back through its 0x4C alias";
  EXPECT_NE(chip_->ReadRegister(0x1E1C, 4) & 0x200, 0u) << "armed again";
  EXPECT_EQ(Power(DISPLAY_ADAPTER_HW_ID, 9), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(Send(0x232408, out, 8, out, 4), STATUS_SUCCESS);
  EXPECT_EQ(chip_->ReadRegister(0x1E1C, 4) & 0x200, 0u);
}

TEST_F(ChildrenAndPower, InterfacesByGuidSizeAndVersion) {
  uint8_t record[64] = {};
  // Every query writes into the same record, so an interface pointer taken from it holds only
  // until the next successful query.
  auto query = [&](const GUID& guid, USHORT size, USHORT version) {
    QUERY_INTERFACE q{&guid, size, version, reinterpret_cast<PINTERFACE>(record), nullptr};
    return HwQueryInterface(extension_, &q);
  };
  const GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(query(unknown, 48, 1), V310_E_NOTIMPL);
  // A known interface that cannot be given answers 2, unlike an unknown GUID or a wrong size or
  // version, which answer V310_E_NOTIMPL.
  EXPECT_EQ(query(kV310GpioInterface, 48, 1), 2u);
  EXPECT_EQ(query(kV310InterruptInterface, 48, 1), V310_E_NOTIMPL);
  EXPECT_EQ(query(kV310InterruptInterface, 40, 2), V310_E_NOTIMPL);
  ASSERT_EQ(query(kV310InterruptInterface, 40, 1), NO_ERROR);
  auto* interrupts = reinterpret_cast<VIDEO_PRIV_INTERRUPT_INTERFACE*>(record);
  EXPECT_EQ(interrupts->Header.Size, 40u);
  EXPECT_EQ(interrupts->Header.Context, extension_);
  VIDEO_PRIV_INTERRUPT_REGISTRATION r{0, nullptr, nullptr, nullptr};
  EXPECT_EQ(interrupts->SourceService(extension_, 256, &r), 0x80000000u);

  EXPECT_EQ(query(kV310DisplayPathInterface, 48, 1), V310_E_NOTIMPL);
  ASSERT_EQ(query(kV310DisplayPathInterface, 48, 2), NO_ERROR);
  auto* path = reinterpret_cast<VIDEO_PRIV_OWNERSHIP_INTERFACE*>(record);
  path->Acquire(extension_);
  EXPECT_EQ(path->Acquire(extension_), 256u) << "a second acquire before a release";

  ASSERT_EQ(query(kV310EngineLockInterface, 48, 1), NO_ERROR);
  auto* engine = reinterpret_cast<VIDEO_PRIV_OWNERSHIP_INTERFACE*>(record);
  EXPECT_EQ(engine->Acquire(extension_), 0u);
  // The engine lock also shows in the shared block: the dword at offset 532 is 1 while it is held
  // and 0 after the release.
  EXPECT_EQ(At<uint32_t>(SharedBlock(), 532), 1u);
  EXPECT_EQ(engine->Acquire(extension_), 256u);
  EXPECT_EQ(engine->Release(extension_), 0u);
  EXPECT_EQ(At<uint32_t>(SharedBlock(), 532), 0u);

  ASSERT_EQ(query(kV310RecordCallbackInterface, 48, 1), NO_ERROR);
  auto* callbacks = reinterpret_cast<VIDEO_PRIV_RECORD_CALLBACK_INTERFACE*>(record);
  // Static, because a lambda that is passed as a plain function pointer cannot capture locals.
  static ULONGLONG seen = 0;
  static PVOID seen_context = nullptr;
  V310_RECORD_CALLBACK routine = [](PVOID context, ULONGLONG value) {
    seen = value;
    seen_context = context;
  };
  V310_RECORD_CALLBACK other = [](PVOID, ULONGLONG) {};
  int context = 0;
  EXPECT_EQ(callbacks->Install(extension_, routine, &context), 0u);
  EXPECT_EQ(callbacks->Install(extension_, routine, &context), 256u);
  const uint64_t value = 0x1122334455667788ull;
  ASSERT_EQ(Send(0x232240, &value, 8, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(seen, value);
  EXPECT_EQ(seen_context, &context);
  // Removal must name the routine that is installed; another one answers 257 and leaves the
  // callback in place for the next call.
  EXPECT_EQ(callbacks->Remove(extension_, other), 257u);
  EXPECT_EQ(callbacks->Remove(extension_, routine), 0u);
}

TEST_F(ChildrenAndPower, ReplugSignalsTheNotificationEvent) {
  // Without a connected interrupt the monitor change would never reach the driver and the waits
  // below would just run out.
  ASSERT_TRUE(interrupt_connected_);
  extension_->Hal->StateBits |= 0x4000000;
  extension_->SkipMonitorRefresh = TRUE;
  uint64_t handle = 0x4321;
  uint8_t out[8];
  std::memcpy(out, &handle, 8);
  ASSERT_EQ(Send(0x232404, out, 8, out, 4), STATUS_SUCCESS);
  // This kernel has no user-mode handles: the event the reference would give stands in directly.
  static KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  extension_->Runtime.NotifyEvent = &event;
  const ULONG enumerations = winkernel::VideoChildEnumerations(0);
  chip_->SetMonitor(false);
  // The event is signalled asynchronously, so the test polls for up to 2000 waits of at least a
  // millisecond and stops as soon as it is set.
  for (int i = 0; i < 2000 && KeReadStateEvent(&event) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(KeReadStateEvent(&event), 0) << "signalled at the enumeration's end";
  EXPECT_GT(winkernel::VideoChildEnumerations(0), enumerations);
  EXPECT_EQ(chip_->ReadRegister(0x1E14, 4) & 0x200, 0u) << "acknowledged";
  // A notification event stays signalled until it is cleared; without this the second wait would
  // end at once and prove nothing.
  KeClearEvent(&event);
  chip_->SetMonitor(true);
  for (int i = 0; i < 2000 && KeReadStateEvent(&event) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(KeReadStateEvent(&event), 0) << "and again on the replug";
  // The event belongs to the test and was not obtained from the handle, so it is taken out before
  // the registration ends.
  extension_->Runtime.NotifyEvent = nullptr;
  ASSERT_EQ(Send(0x232408, out, 8, out, 4), STATUS_SUCCESS);
}

}  // namespace
