// The channel interface driver in this process's kernel, on virtual time, with the controller model
// at hand: late, silent and misframed replies, the device interface SetupAPI finds, removal and
// re-arrival, the controller's NMI, and a long run of exchanges.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chif_channel.h"
#include "chif_kernel_controls.h"
#include "chif_test_machine.h"
#include "sim/firmware/rom_service.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include <setupapi.h>
#include <windows.h>

namespace {

using ChifTestBytes = std::vector<uint8_t>;

// GUID_DEVINTERFACE_CHIF as its users spell it.
constexpr GUID kChifTestInterface = {
    0x2A13A525, 0xF6E7, 0x41EE, {0x8D, 0x82, 0x79, 0x56, 0x35, 0x75, 0xB7, 0x0E}};

ChifTestBytes ChifTestRequest(uint16_t sequence, uint8_t netfn, uint8_t command,
                              const ChifTestBytes& data) {
  ChifTestBytes p = {static_cast<uint8_t>(10 + data.size()),
                     0,
                     static_cast<uint8_t>(sequence),
                     static_cast<uint8_t>(sequence >> 8),
                     0,
                     0,
                     1,
                     0,
                     static_cast<uint8_t>(netfn << 2),
                     command};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

uint16_t ChifTestU16(const ChifTestBytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

class ChifDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d = chiftest::ChifServerDescription();
    d.Set({{"rom service", "subsystem_status", "2"},
           {"rom service", "boards", "1:4:0x0A"},
           {"rom service", "modules", "1:0:0x13:0x25:0x36"}});
    folder_.Open("chif-driver", d);
    ASSERT_EQ(chiftest::InstallChifHere(), 0u);
    ASSERT_EQ(chiftest::StartChif(), 0u);
  }
  void TearDown() override {
    chiftest::UnwatchNmis();
    chiftest::StopChif();
  }
  static sim::MgmtController& Controller() {
    return *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
  }
  static uint64_t NowMs() { return sim::Clock::Current().NowMilliseconds(); }
  static HANDLE Open(const char16_t* path = chif::kDevicePath) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  // A request written and waited for.
  static bool Send(HANDLE h, const ChifTestBytes& packet) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = WriteFile(h, packet.data(), static_cast<DWORD>(packet.size()), &n, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &o, &n, TRUE);
    const DWORD error = GetLastError();
    CloseHandle(o.hEvent);
    SetLastError(error);
    return ok && n == packet.size();
  }
  // A control request without output, waited for.
  static bool Control(HANDLE h, DWORD code, const void* in = nullptr, DWORD size = 0) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = DeviceIoControl(h, code, const_cast<void*>(in), size, nullptr, 0, &n, &o);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &o, &n, TRUE);
    CloseHandle(o.hEvent);
    return ok;
  }
  // A read started; the caller ends it with Finish.
  struct PendingRead {
    OVERLAPPED o{};
    ChifTestBytes buffer = ChifTestBytes(1024);
    bool pending = false;
    DWORD error = 0;
  };
  static void Start(HANDLE h, PendingRead* r) {
    r->o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = ReadFile(h, r->buffer.data(), static_cast<DWORD>(r->buffer.size()), &n, &r->o);
    r->error = ok ? 0 : GetLastError();
    r->pending = !ok && r->error == ERROR_IO_PENDING;
    if (ok) r->buffer.resize(n);
  }
  // Waits for the read's end: its error (0) and the bytes it brought.
  static DWORD Finish(HANDLE h, PendingRead* r) {
    if (r->pending) {
      DWORD n = 0;
      BOOL ok = GetOverlappedResult(h, &r->o, &n, TRUE);
      r->error = ok ? 0 : GetLastError();
      r->buffer.resize(ok ? n : 0);
      r->pending = false;
    }
    CloseHandle(r->o.hEvent);
    return r->error;
  }
  static ChifTestBytes Read(HANDLE h) {
    PendingRead r;
    Start(h, &r);
    return Finish(h, &r) ? ChifTestBytes{} : r.buffer;
  }
  simtest::MachineFolder folder_;
};

TEST_F(ChifDriver, ALateReplyArrivesAfterItsDelayOnTheMachineClock) {
  sim::IpmiCommandSwitch late;
  late.delay_ms = 1500;
  Controller().SetSwitch(0x06, 0x01, late);
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  PendingRead r;
  Start(h, &r);
  ASSERT_TRUE(r.pending);
  const uint64_t sent = NowMs();
  ASSERT_TRUE(Send(h, ChifTestRequest(9, 0x06, 0x01, {})));
  Sleep(1000);
  EXPECT_EQ(WaitForSingleObject(r.o.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "not there before its time";
  ASSERT_EQ(Finish(h, &r), 0u);
  EXPECT_GE(NowMs() - sent, 1500u);
  ASSERT_EQ(r.buffer.size(), 26u);
  EXPECT_EQ(ChifTestU16(r.buffer, 2), 9);

  // A handle closed while its reply is on the way: the reply goes nowhere, the next handle gets
  // only its own.
  ASSERT_TRUE(Send(h, ChifTestRequest(10, 0x06, 0x01, {})));
  CloseHandle(h);
  h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Controller().ClearSwitches();
  Sleep(3000);
  ASSERT_TRUE(Send(h, ChifTestRequest(11, 0x06, 0x01, {})));
  ChifTestBytes reply = Read(h);
  ASSERT_EQ(reply.size(), 26u);
  EXPECT_EQ(ChifTestU16(reply, 2), 11);
  CloseHandle(h);
}

TEST_F(ChifDriver, FramingSwitchesReachTheReader) {
  struct Case {
    const char* what;
    sim::IpmiReplyFraming framing;
    // Expected packets: sizes, sequences, length fields, markers; the last one's NetFn/LUN byte
    // and command.
    std::vector<size_t> sizes;
    std::vector<uint16_t> sequences;
    std::vector<uint16_t> lengths;
    std::vector<uint16_t> markers;
    uint8_t netfn_lun = 0x07 << 2;  // Get Device ID's response NetFn, LUN 0
    uint8_t command = 0x01;
  };
  sim::IpmiReplyFraming stale, short_marked, short_bare, low_length, next_command, request_netfn,
      lun_one;
  stale.stale_replies = 2;
  short_marked.missing_bytes = 3;
  short_marked.short_marker = true;
  short_bare.missing_bytes = 3;
  low_length.length_field = 10;
  next_command.command = 0x02;
  request_netfn.netfn_lun = 0x06 << 2;
  lun_one.netfn_lun = 0x07 << 2 | 1;
  const Case cases[] = {
      {"two stale replies first", stale, {26, 26, 26}, {21, 22, 20}, {26, 26, 26}, {0, 0, 0}},
      {"short with the marker", short_marked, {23}, {20}, {26}, {0xFFFF}},
      {"short without the marker", short_bare, {23}, {20}, {26}, {0}},
      {"length field below 11", low_length, {26}, {20}, {10}, {0}},
      {"command one higher", next_command, {26}, {20}, {26}, {0}, 0x07 << 2, 0x02},
      {"the request's NetFn", request_netfn, {26}, {20}, {26}, {0}, 0x06 << 2, 0x01},
      {"LUN 1", lun_one, {26}, {20}, {26}, {0}, 0x07 << 2 | 1, 0x01},
  };
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const Case& c : cases) {
    sim::IpmiCommandSwitch s;
    s.framing = c.framing;
    Controller().SetSwitch(0x06, 0x01, s);
    ASSERT_TRUE(Send(h, ChifTestRequest(20, 0x06, 0x01, {}))) << c.what;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      ChifTestBytes p = Read(h);
      ASSERT_EQ(p.size(), c.sizes[i]) << c.what << " packet " << i;
      EXPECT_EQ(ChifTestU16(p, 2), c.sequences[i]) << c.what << " packet " << i;
      EXPECT_EQ(ChifTestU16(p, 0), c.lengths[i]) << c.what << " packet " << i;
      EXPECT_EQ(ChifTestU16(p, 4), c.markers[i]) << c.what << " packet " << i;
      if (i + 1 == c.sizes.size()) {
        EXPECT_EQ(p[8], c.netfn_lun) << c.what;
        EXPECT_EQ(p[9], c.command) << c.what;
      }
    }
    PendingRead none;
    Start(h, &none);
    EXPECT_TRUE(none.pending) << c.what << ": nothing more";
    CancelIo(h);
    EXPECT_EQ(Finish(h, &none), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
  CloseHandle(h);
}

// A channel holds as many unread replies as its receive queue (two when the caller configured
// none); a write beyond them is refused busy (ERROR_BUSY, 170) and asks the controller nothing.
// A read makes room again; a reset empties the queue, late replies on their way included.
TEST_F(ChifDriver, UnreadRepliesAreBoundedByTheReceiveQueue) {
  struct Case {
    const char* what;
    uint32_t receive_count;  // 0: not configured
    size_t accepted;
  };
  const Case cases[] = {{"not configured", 0, 2}, {"one", 1, 1}, {"three", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    if (c.receive_count) {
      const uint32_t queues[4] = {2, 1024, c.receive_count, 1024};
      ASSERT_TRUE(Control(h, chif::kIoctlConfigureQueues, queues, sizeof queues));
    }
    Controller().ClearExchanges();
    size_t accepted = 0;
    DWORD refusal = 0;
    for (uint16_t sequence = 1; sequence <= 1000; ++sequence) {
      if (Send(h, ChifTestRequest(sequence, 0x06, 0x01, {}))) {
        ++accepted;
      } else if (!refusal) {
        refusal = GetLastError();
      }
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(refusal, static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(Controller().Exchanges().size(), c.accepted) << "refused requests are not asked";
    ChifTestBytes first = Read(h);
    ASSERT_EQ(first.size(), 26u);
    EXPECT_EQ(ChifTestU16(first, 2), 1);
    EXPECT_TRUE(Send(h, ChifTestRequest(2000, 0x06, 0x01, {}))) << "room again";
    ASSERT_TRUE(Control(h, chif::kIoctlReset));
    ASSERT_TRUE(Send(h, ChifTestRequest(3000, 0x06, 0x01, {})));
    ChifTestBytes own = Read(h);
    ASSERT_EQ(own.size(), 26u);
    EXPECT_EQ(ChifTestU16(own, 2), 3000) << "the reset dropped the older replies";
    CloseHandle(h);
  }

  // A late reply counts while it is on its way, and a reset drops it.
  sim::IpmiCommandSwitch late;
  late.delay_ms = 1500;
  Controller().SetSwitch(0x06, 0x01, late);
  HANDLE h = Open();
  ASSERT_TRUE(Send(h, ChifTestRequest(1, 0x06, 0x01, {})));
  ASSERT_TRUE(Send(h, ChifTestRequest(2, 0x06, 0x01, {})));
  EXPECT_FALSE(Send(h, ChifTestRequest(3, 0x06, 0x01, {})));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  ASSERT_TRUE(Control(h, chif::kIoctlReset));
  Controller().ClearSwitches();
  ASSERT_TRUE(Send(h, ChifTestRequest(4, 0x06, 0x01, {})));
  EXPECT_EQ(ChifTestU16(Read(h), 2), 4);
  Sleep(3000);
  PendingRead none;
  Start(h, &none);
  EXPECT_TRUE(none.pending) << "nothing arrived from before the reset";
  CancelIo(h);
  Finish(h, &none);
  CloseHandle(h);
}

// A silent controller: the read stays pending however long the machine waits, until cancelled.
TEST_F(ChifDriver, ASilentControllerLeavesTheReadPending) {
  sim::IpmiCommandSwitch silent;
  silent.no_reply = true;
  Controller().SetSwitch(0x0A, 0x20, silent);
  HANDLE h = Open();
  ASSERT_TRUE(Send(h, ChifTestRequest(3, 0x0A, 0x20, {})));
  PendingRead r;
  Start(h, &r);
  ASSERT_TRUE(r.pending);
  EXPECT_EQ(WaitForSingleObject(r.o.hEvent, 30000), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(CancelIo(h));
  EXPECT_EQ(Finish(h, &r), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  CloseHandle(h);
}

// SetupAPI lists the device interface; its path opens the same channel device.
TEST_F(ChifDriver, SetupApiFindsTheChannelInterface) {
  HDEVINFO set = SetupDiGetClassDevsW(&kChifTestInterface, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE) << GetLastError();
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kChifTestInterface, 0, &iface))
      << GetLastError();
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kChifTestInterface, 1, &iface));
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr);
  ASSERT_GT(required, 8u);
  std::vector<uint8_t> storage(required);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr))
      << GetLastError();
  std::u16string path = detail->DevicePath;
  SetupDiDestroyDeviceInfoList(set);

  HANDLE h = Open(path.c_str());
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(Send(h, ChifTestRequest(4, 0x06, 0x01, {})));
  ChifTestBytes reply = Read(h);
  ASSERT_EQ(reply.size(), 26u);
  EXPECT_EQ(reply[8], 0x07 << 2);
  CloseHandle(h);
}

// Removal cuts a pending read and closes the device to new opens; the driver's next start brings
// it back.
TEST_F(ChifDriver, RemovalCutsAPendingReadAndTheDeviceReturns) {
  for (bool surprise : {true, false}) {
    SCOPED_TRACE(surprise ? "surprise removal" : "orderly removal");
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    PendingRead r;
    Start(h, &r);
    ASSERT_TRUE(r.pending);
    ASSERT_TRUE(chiftest::RemoveChifDevice(surprise));
    EXPECT_EQ(Finish(h, &r), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_FALSE(Send(h, ChifTestRequest(1, 0x06, 0x01, {})));
    CloseHandle(h);
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    ASSERT_EQ(chiftest::StopChif(), 0u);
    ASSERT_EQ(chiftest::StartChif(), 0u);
    h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(Send(h, ChifTestRequest(2, 0x06, 0x01, {})));
    EXPECT_EQ(Read(h).size(), 26u);
    CloseHandle(h);
  }
}

// Chassis control 4 (diagnostic interrupt) reaches the kernel's NMI callbacks.
TEST_F(ChifDriver, ChassisControlFourRaisesAnNmi) {
  chiftest::WatchNmis();
  HANDLE h = Open();
  ASSERT_TRUE(Send(h, ChifTestRequest(5, 0x00, 0x02, {0x01})));  // power up: no NMI
  ChifTestBytes reply = Read(h);
  ASSERT_EQ(reply.size(), 11u);
  EXPECT_EQ(chiftest::NmisSeen(), 0u);
  ASSERT_TRUE(Send(h, ChifTestRequest(6, 0x00, 0x02, {0x04})));
  reply = Read(h);
  ASSERT_EQ(reply.size(), 11u);
  EXPECT_EQ(reply[10], 0x00);
  EXPECT_GE(chiftest::NmisSeen(), 1u);
  EXPECT_EQ(Controller().NmisRaised(), 1u);
  CloseHandle(h);
}

// The memory-data channel: a request framed with the memory-data header (kind 0x110) gets the
// memory subsystem's, a board's or a module's state, the same the system ROM's functions give,
// without counting as a ROM call.
TEST_F(ChifDriver, MemoryDataRequestsAreAnsweredFromTheMemoryState) {
  auto request = [](uint16_t sequence, uint32_t type, size_t size) {
    ChifTestBytes p(size, 0);
    auto put = [&p](size_t at, uint32_t v) {
      if (at + 4 <= p.size()) std::memcpy(p.data() + at, &v, 4);  // a status request ends at 52
    };
    p[0] = static_cast<uint8_t>(size);
    p[2] = static_cast<uint8_t>(sequence);
    p[3] = static_cast<uint8_t>(sequence >> 8);
    p[4] = 0x10;
    p[5] = 0x01;
    put(8, 0x24694352);
    put(16, 1);
    put(24, 1);
    put(36, 1);
    put(28, type);
    put(48, 0xFFFFFFFF);
    put(56, 0xFFFFFFFF);
    put(64, 0xFFFFFFFF);
    return p;
  };
  auto word = [](const ChifTestBytes& p, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, p.data() + at, 4);
    return v;
  };
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Status (type 1, 52 bytes; reply 56, status at 52).
  ASSERT_TRUE(Send(h, request(0, 1, 52)));
  ChifTestBytes r = Read(h);
  ASSERT_EQ(r.size(), 56u);
  EXPECT_EQ(ChifTestU16(r, 0), 56);
  EXPECT_EQ(ChifTestU16(r, 2), 0) << "the sequence may be 0";
  EXPECT_EQ(word(r, 8), 0u);
  EXPECT_EQ(word(r, 52), 2u);
  EXPECT_NE(word(r, 16), 0u);
  EXPECT_NE(word(r, 48), 0u);
  // Board 1 (type 2, 112 bytes; -1 at 72, board at 80): status 4, flags 0x0A (fault, one removable
  // flag).
  ChifTestBytes board = request(2, 2, 112);
  std::memset(board.data() + 72, 0xFF, 4);
  board[80] = 1;
  ASSERT_TRUE(Send(h, board));
  r = Read(h);
  ASSERT_EQ(r.size(), 116u);
  EXPECT_EQ(word(r, 8), 0u);
  EXPECT_EQ(word(r, 92), 4u);
  EXPECT_EQ(word(r, 100), 1u);
  EXPECT_EQ(word(r, 104), 0u);
  EXPECT_EQ(word(r, 108), 1u);
  EXPECT_EQ(word(r, 112), 1u);
  // Module 0 of processor board 1 (type 4, 124 bytes; board at 72, module at 88): AL 0x13 (present,
  // A 1, C 1), BL 0x25, BH 0x36.
  ChifTestBytes module = request(3, 4, 124);
  module[72] = 1;
  ASSERT_TRUE(Send(h, module));
  r = Read(h);
  ASSERT_EQ(r.size(), 128u);
  EXPECT_EQ(word(r, 8), 0u);
  EXPECT_EQ(word(r, 100), 1u);
  EXPECT_EQ(word(r, 104), 1u);
  EXPECT_EQ(word(r, 108), 0u);
  EXPECT_EQ(word(r, 112), 1u);
  EXPECT_EQ(word(r, 116), 5u);
  EXPECT_EQ(word(r, 124), 6u);
  // An unknown module and a malformed request fail with a non-zero status.
  module[88] = 7;
  ASSERT_TRUE(Send(h, module));
  r = Read(h);
  ASSERT_GE(r.size(), 12u);
  EXPECT_NE(word(r, 8), 0u);
  ChifTestBytes unknown = request(4, 9, 52);
  ASSERT_TRUE(Send(h, unknown));
  r = Read(h);
  ASSERT_GE(r.size(), 12u);
  EXPECT_NE(word(r, 8), 0u);
  EXPECT_TRUE(sim::Machine::Current().Get<sim::RomService>().Calls().empty()) << "no ROM call";
  CloseHandle(h);
}

// Many exchanges in a row, each answered once with its own sequence and nothing left over.
TEST_F(ChifDriver, AHundredThousandExchangesLoseNothing) {
  // Plain (not overlapped) I/O: each call waits for its request's end.
  HANDLE h = CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  constexpr int kExchanges = 100000;
  int wrong = 0;
  ChifTestBytes request = ChifTestRequest(1, 0x06, 0x01, {});
  ChifTestBytes reply(64);
  for (int i = 0; i < kExchanges; ++i) {
    request[2] = static_cast<uint8_t>(i % 64 + 1);
    DWORD n = 0;
    if (!WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &n, nullptr)) {
      ADD_FAILURE() << "write " << i << " failed: " << GetLastError();
      break;
    }
    if (!ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr) || n != 26 ||
        reply[2] != request[2] || reply[3] != 0 || reply[10] != 0)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Controller().Exchanges().size(), sim::MgmtController::kMaxExchanges);
  CloseHandle(h);
  // Nothing left over on the channel: a new request's reply is the next one read.
  h = Open();
  ASSERT_TRUE(Send(h, ChifTestRequest(40, 0x06, 0x01, {})));
  ChifTestBytes last = Read(h);
  ASSERT_EQ(last.size(), 26u);
  EXPECT_EQ(ChifTestU16(last, 2), 40);
  CloseHandle(h);
}

}  // namespace
