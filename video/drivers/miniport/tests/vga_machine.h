// A started adapter whose VGA side the tests drive: the chip's VGA ports read through the
// machine, its planes in video memory, and the standard requests sent through the video port.
#pragma once
#include <string>
#include <vector>

#include "miniport_machine.h"
#include "sim/hw/ioports.h"
#include "sim/hw/models/video_chip.h"
#include "video_request_harness.h"
#include "videocap_output.h"

namespace vgatest {

// The first line the capture tool prints for the machine's display.
inline std::string Captured() {
  const std::string out = videotest::VideocapOutput();
  return out.substr(0, out.find('\n'));
}

class VgaMachine : public miniporttest::StartedMiniport {
 protected:
  // The start maps the VGA windows only for a digital panel on the second head, which this chip
  // never has: the tests map them as that start does.
  void SetUp() override {
    StartOne("v310rkm-vga");
    ASSERT_TRUE(extension_->Hal->StateBits & HAL_STATE_VGA_FUNCTION)
        << "the first chip decodes VGA";
    ASSERT_FALSE(extension_->VgaSaveAreaMapped);
    PHYSICAL_ADDRESS memory, ports;
    memory.QuadPart = 0xA0000;
    ports.QuadPart = 0x3B0;
    extension_->VgaMemory = VideoPortGetDeviceBase(extension_, memory, 0x20000, FALSE);
    extension_->VgaPorts = VideoPortGetDeviceBase(extension_, ports, 48, TRUE);
    ASSERT_NE(extension_->VgaMemory, nullptr);
    ASSERT_NE(extension_->VgaPorts, nullptr);
    extension_->VgaSaveAreaMapped = TRUE;
  }
  void TearDown() override {
    if (extension_ != nullptr && extension_->VgaMemory != nullptr)
      VideoPortFreeDeviceBase(extension_, extension_->VgaMemory);
    StartedMiniport::TearDown();
  }
  static sim::VideoChip* Chip() {
    return sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  static sim::IoPortSpace& Ports() { return sim::Machine::Current().Get<sim::IoPortSpace>(); }
  static uint8_t In(uint16_t port) { return static_cast<uint8_t>(Ports().Read(port, 1)); }
  static void Out(uint16_t port, uint8_t value) { Ports().Write(port, 1, value); }
  static uint8_t Indexed(uint16_t port, uint8_t index) {
    Out(port, index);
    return In(static_cast<uint16_t>(port + 1));
  }
  static void SetIndexed(uint16_t port, uint8_t index, uint8_t value) {
    Out(port, index);
    Out(static_cast<uint16_t>(port + 1), value);
  }
  static uint8_t Attribute(uint8_t index) {
    In(0x3DA);
    Out(0x3C0, static_cast<uint8_t>(index | 0x20));
    const uint8_t value = In(0x3C1);
    In(0x3DA);
    return value;
  }
  // VGA planes in video memory: byte 4a + p holds plane p at plane address a.
  static uint8_t Plane(unsigned p, unsigned address) { return Chip()->Memory()[4 * address + p]; }
  static NTSTATUS Send(ULONG code, const void* in, ULONG in_length, void* out = nullptr,
                       ULONG out_length = 0, ULONG_PTR* returned = nullptr) {
    return videotest::SendVideoRequest(code, in, in_length, out, out_length, returned);
  }
  static NTSTATUS Reset() { return Send(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0); }
  // A font request as a display driver builds it: the header, then the glyphs.
  static NTSTATUS Font(USHORT width, USHORT height, ULONG size, ULONG length, UCHAR fill = 0x81) {
    std::vector<UCHAR> data(std::max<ULONG>(length, 8), fill);
    const USHORT words[2] = {width, height};
    std::memcpy(data.data(), words, 4);
    std::memcpy(data.data() + 4, &size, 4);
    return Send(IOCTL_VIDEO_LOAD_AND_SET_FONT, data.data(), length);
  }
};

}  // namespace vgatest
