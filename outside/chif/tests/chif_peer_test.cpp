// Peer mode: the channel driver carries the standard commands to an independent controller
// (ipmi_sim, through its system interface) while its own commands and the receive queue stay on
// our model. What comes back through "\\.\Global\EKONCHIF" agrees with what ipmitool and FreeIPMI
// read from the same peer over the network, also after a reading changes on the peer's console.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chif_channel.h"
#include "chif_kernel_controls.h"
#include "chif_test_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/machine.h"
#include "sim/testing/ipmi_sim_peer.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/mgmt_server_fixture.h"
#include <windows.h>

namespace {

using PeerModeBytes = std::vector<uint8_t>;

class ChifPeerMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!simtest::IpmiSimPeer::Available()) GTEST_SKIP() << "ipmi_sim is not installed";
    content_ = simtest::ServerPeerContent();
    peer_ = std::make_unique<simtest::IpmiSimPeer>(content_);
    simtest::MachineDescription d = chiftest::ChifServerDescription();
    d.Set({{"channel peer", "port", std::to_string(peer_->SerialPort())},
           {"channel peer", "sdr", "whole-record"}});
    folder_.Open("chif-peer", d);
    ASSERT_EQ(chiftest::InstallChifHere(), 0u);
    ASSERT_EQ(chiftest::StartChif(), 0u);
    started_ = true;
    handle_ = CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (started_) chiftest::StopChif();
  }
  static sim::MgmtController& Controller() {
    return *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
  }
  // One request through the driver: the completion code and the data after it (code 0x100 when no
  // reply came).
  struct Answer {
    unsigned completion = 0x100;
    PeerModeBytes data;
  };
  Answer Ask(uint8_t netfn, uint8_t command, const PeerModeBytes& data = {}) {
    PeerModeBytes p = {static_cast<uint8_t>(10 + data.size()), 0, ++sequence_, 0, 0, 0, 1, 0,
                       static_cast<uint8_t>(netfn << 2), command};
    p.insert(p.end(), data.begin(), data.end());
    if (sequence_ == 64) sequence_ = 0;
    DWORD n = 0;
    Answer a;
    if (!WriteFile(handle_, p.data(), static_cast<DWORD>(p.size()), &n, nullptr)) return a;
    PeerModeBytes reply(1024);
    if (!ReadFile(handle_, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr) || n < 11)
      return a;
    EXPECT_EQ(reply[2], p[2]);
    EXPECT_EQ(reply[9], command);
    a.completion = reply[10];
    a.data.assign(reply.begin() + 11, reply.begin() + n);
    return a;
  }
  simtest::IpmiSimPeerContent content_;
  std::unique_ptr<simtest::IpmiSimPeer> peer_;
  simtest::MachineFolder folder_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool started_ = false;
  uint8_t sequence_ = 0;
};

TEST_F(ChifPeerMode, GetDeviceIdThroughTheDriverEqualsIpmitoolMcInfo) {
  Answer a = Ask(0x06, 0x01);
  ASSERT_EQ(a.completion, 0u);
  ASSERT_GE(a.data.size(), 11u);
  int status = 0;
  const std::string info = peer_->Ipmitool({"mc", "info"}, &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_EQ(simtest::IpmitoolField(info, "Device ID"), std::to_string(a.data[0]));
  EXPECT_EQ(simtest::IpmitoolField(info, "Device Revision"), std::to_string(a.data[1] & 0x0F));
  EXPECT_EQ(simtest::IpmitoolField(info, "Manufacturer ID"),
            std::to_string(a.data[6] | a.data[7] << 8 | (a.data[8] & 0x0F) << 16));
  EXPECT_NE(
      simtest::IpmitoolField(info, "Product ID").find(std::to_string(a.data[9] | a.data[10] << 8)),
      std::string::npos);
  // The model's own identity differs from the peer's: the answer was the peer's.
  EXPECT_EQ(a.data[6], 0x5A);
  EXPECT_EQ(a.data[7], 0x4B);
  ASSERT_FALSE(Controller().Exchanges().empty());
  EXPECT_EQ(Controller().Exchanges().back().command, 0x01) << "logged on our side too";
}

// Whole records from the peer through the driver name the sensors ipmitool lists, and their
// readings agree with ipmitool and FreeIPMI, before and after the console changes one.
TEST_F(ChifPeerMode, SdrAndReadingsAgreeWithIpmitoolAndFreeIpmi) {
  std::vector<PeerModeBytes> records;
  uint16_t id = 0;
  for (int guard = 0; guard < 100 && id != 0xFFFF; ++guard) {
    Answer a =
        Ask(0x0A, 0x23, {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0xFF});
    ASSERT_EQ(a.completion, 0u) << "record " << id;
    ASSERT_GE(a.data.size(), 2u + 5u);
    id = static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
    records.emplace_back(a.data.begin() + 2, a.data.end());
  }
  ASSERT_EQ(records.size(), content_.sdr.size());
  int status = 0;
  const std::string elist = peer_->Ipmitool({"sdr", "elist"}, &status);
  ASSERT_EQ(status, 0) << elist;
  for (const PeerModeBytes& r : records) {
    ASSERT_GE(r.size(), 48u);
    const std::string name(r.begin() + 48,
                           r.begin() + 48 + std::min<size_t>(r[47] & 0x1F, r.size() - 48));
    EXPECT_NE(elist.find(name + " "), std::string::npos) << name;
  }

  using namespace simtest::server_sensors;
  auto sensors = [this] {
    int code = 0;
    std::string out = peer_->Run(
        {"ipmi-sensors", "-D", "LAN", "-h", "127.0.0.1:" + std::to_string(peer_->LanPort()),
         "--config-file", peer_->Folder() + "/freeipmi.conf", "--sdr-cache-directory",
         peer_->Folder(), "--quiet-cache", "--no-header-output", "--comma-separated-output"},
        &code);
    EXPECT_EQ(code, 0) << out;
    return out;
  };
  Answer reading = Ask(0x04, 0x2D, {kInletAmbient});
  ASSERT_EQ(reading.completion, 0u);
  ASSERT_FALSE(reading.data.empty());
  EXPECT_EQ(reading.data[0], 22);
  EXPECT_NE(elist.find("| 22 degrees C"), std::string::npos);
  EXPECT_NE(sensors().find("01-Inlet Ambient,Temperature,22.00"), std::string::npos);

  ASSERT_TRUE(peer_->Console("sensor_set_value 0x20 0 0x01 31 0"));
  reading = Ask(0x04, 0x2D, {kInletAmbient});
  ASSERT_EQ(reading.completion, 0u);
  EXPECT_EQ(reading.data[0], 31);
  EXPECT_NE(peer_->Ipmitool({"sdr", "elist"}).find("| 31 degrees C"), std::string::npos);
  EXPECT_NE(sensors().find("01-Inlet Ambient,Temperature,31.00"), std::string::npos);
}

// Our own commands and the receive queue stay on the model (the peer would answer 0xC1 and
// 0xD4); a peer that goes away leaves the standard commands unanswered, as a silent controller.
TEST_F(ChifPeerMode, OwnCommandsStayOnTheModelAndAGonePeerIsSilent) {
  Answer oem = Ask(0x36, 0x07);
  EXPECT_NE(oem.completion, 0xC1u);
  EXPECT_NE(oem.completion, 0x100u);
  Answer flags = Ask(0x06, 0x31);
  EXPECT_EQ(flags.completion, 0u);
  ASSERT_EQ(flags.data.size(), 1u);

  peer_.reset();  // ended by its process id
  PeerModeBytes p = {10, 0, 9, 0, 0, 0, 1, 0, 0x06 << 2, 0x01};
  DWORD n = 0;
  CloseHandle(handle_);
  handle_ = CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteFile(handle_, p.data(), static_cast<DWORD>(p.size()), &n, nullptr) ||
              GetLastError() == ERROR_IO_PENDING);
  PeerModeBytes reply(64);
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ReadFile(handle_, reply.data(), static_cast<DWORD>(reply.size()), &n, &o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(o.hEvent, 10000), static_cast<DWORD>(WAIT_TIMEOUT));
  CancelIo(handle_);
  GetOverlappedResult(handle_, &o, &n, TRUE);
  CloseHandle(o.hEvent);
}

}  // namespace
