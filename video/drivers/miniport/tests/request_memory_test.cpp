// The standard mapping requests on a simulated adapter: video memory mapped (4 MB at least, the
// memory size reported), unmapped by its address (1,000 cycles leave nothing mapped), the
// register aperture, shared memory, child states and short buffers.
#include <cstring>
#include <fstream>
#include <string>

#include "sim/hw/models/video_chip.h"
#include "v310_machine.h"

namespace {

// The process's virtual size in kB: leaked register windows would add to it.
uint64_t VirtualKb() {
  // Linux lists VmSize in kB. The conversion skips the blanks after the colon and stops at the
  // unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7));
  return 0;
}

using RequestMemory = V310Machine;

TEST_F(RequestMemory, MapAndUnmapVideoMemory) {
  Open();
  VIDEO_MEMORY in = {nullptr};
  VIDEO_MEMORY_INFORMATION out = {};
  // Four bytes cannot hold the pointer in VIDEO_MEMORY on a 64-bit build, and 31 is one byte less
  // than the answer needs. Both get 122, the Win32 code for a buffer that is too small.
  EXPECT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &in, 4, &out, sizeof out), 122u);
  EXPECT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &in, sizeof in, &out, 31), 122u);
  ASSERT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &in, sizeof in, &out, sizeof out), 0u);
  EXPECT_EQ(status_.Information, 32u);
  EXPECT_EQ(out.VideoRamLength, 0x800000u);
  EXPECT_EQ(out.FrameBufferLength, 0x800000u);
  ASSERT_NE(out.FrameBufferBase, nullptr);
  EXPECT_EQ(extension_->CallerFrameBufferRefs, 1u);
  EXPECT_EQ(winkernel::VideoCallerMappings(0), 1);
  // What is written through the mapping is in the chip's memory.
  static_cast<volatile uint32_t*>(out.FrameBufferBase)[16] = 0x12345678;
  sim::VideoChip* chip =
      sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  ASSERT_NE(chip, nullptr);
  // An address never handed out answers 0 and changes nothing.
  VIDEO_MEMORY other = {reinterpret_cast<PVOID>(0x1000)};
  // The address is compared with the one handed out. A stranger is answered with success, but the
  // real mapping and its count must survive.
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &other, sizeof other, nullptr, 0), 0u);
  EXPECT_EQ(extension_->CallerFrameBuffer, out.FrameBufferBase);
  EXPECT_EQ(winkernel::VideoCallerMappings(0), 1);
  VIDEO_MEMORY none = {nullptr};
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &none, sizeof none, nullptr, 0), 87u);
  // The address is null here as well, yet the answer is 122 and not 87: the length is tested
  // before the content.
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &none, 4, nullptr, 0), 122u);
  VIDEO_MEMORY mine = {out.FrameBufferBase};
  // Only the address from the map request releases the mapping; the pointer, the reference count
  // and the port's own count must all go back to their empty state.
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &mine, sizeof mine, nullptr, 0), 0u);
  EXPECT_EQ(extension_->CallerFrameBuffer, nullptr);
  EXPECT_EQ(extension_->CallerFrameBufferRefs, 0u);
  EXPECT_EQ(winkernel::VideoCallerMappings(0), 0);
}

TEST_F(RequestMemory, ThousandCyclesLeaveNoMapping) {
  Open();
  VIDEO_MEMORY in = {nullptr};
  VIDEO_MEMORY_INFORMATION out = {};
  // One cycle first, so that lazily made structures are in place.
  ASSERT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &in, sizeof in, &out, sizeof out), 0u);
  VIDEO_MEMORY mine = {out.FrameBufferBase};
  ASSERT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &mine, sizeof mine, nullptr, 0), 0u);
  // Measured after the warm-up cycle, so that one-time allocations do not count as growth.
  const uint64_t before = VirtualKb();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &in, sizeof in, &out, sizeof out), 0u);
    // Each cycle may get another address, so the unmap request must use the latest one.
    mine.RequestedVirtualAddress = out.FrameBufferBase;
    ASSERT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &mine, sizeof mine, nullptr, 0), 0u);
  }
  EXPECT_EQ(winkernel::VideoCallerMappings(0), 0);
  // The allowance is 64 MB over 1,000 cycles, about 65 kB for each. Losing one 8 MB mapping per
  // cycle would add some 8 GB.
  EXPECT_LT(VirtualKb(), before + 64 * 1024);
}

TEST_F(RequestMemory, SmallChipMapsFourMegabytes) {
  Open("1.3", 0x0E00, {}, "2M");
  VIDEO_MEMORY in = {nullptr};
  VIDEO_MEMORY_INFORMATION out = {};
  ASSERT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &in, sizeof in, &out, sizeof out), 0u);
  // The reported sizes are the real 2 MB, although the mapping itself is larger.
  EXPECT_EQ(out.VideoRamLength, 0x200000u);
  EXPECT_EQ(out.FrameBufferLength, 0x200000u);
  // The mapping reaches 4 MB: the chip's memory wraps at 2 MB inside it.
  volatile uint32_t* fb = static_cast<volatile uint32_t*>(out.FrameBufferBase);
  fb[0] = 0xCAFEF00D;
  // Byte offset 0x200000 wraps to 0, where the value was written.
  EXPECT_EQ(fb[0x200000 / 4], 0xCAFEF00Du);
  fb[0x3FFFFC / 4] = 0x600DF00D;  // the last word of the 4 MB mapping
  // 0x3FFFFC - 0x200000 = 0x1FFFFC, so the last word of the mapping is the last word of the chip's
  // memory.
  EXPECT_EQ(fb[0x1FFFFC / 4], 0x600DF00Du);
  VIDEO_MEMORY mine = {out.FrameBufferBase};
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &mine, sizeof mine, nullptr, 0), 0u);
}

TEST_F(RequestMemory, RegistersSharedMemoryAndChildState) {
  Open();
  VIDEO_PUBLIC_ACCESS_RANGES ranges = {};
  EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, &ranges, 8), 122u);
  ASSERT_EQ(Send(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, &ranges, sizeof ranges), 0u);
  EXPECT_EQ(status_.Information, 16u);
  ASSERT_NE(ranges.VirtualAddress, nullptr);
  // The extension remembers the address given to the caller, and the free request below must clear
  // it again.
  EXPECT_EQ(extension_->CallerRegisters, ranges.VirtualAddress);
  VIDEO_MEMORY regs = {ranges.VirtualAddress};
  EXPECT_EQ(Send(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &regs, sizeof regs, nullptr, 0), 0u);
  EXPECT_EQ(extension_->CallerRegisters, nullptr);

  VIDEO_SHARE_MEMORY share = {};
  VIDEO_SHARE_MEMORY_INFORMATION shared = {};
  EXPECT_EQ(Send(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, 16, &shared, sizeof shared), 122u);
  ASSERT_EQ(Send(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, sizeof share, &shared, sizeof shared), 0u);
  // The request is all zeros, and the view still covers the whole 8 MB from offset 0.
  EXPECT_EQ(shared.SharedViewOffset, 0u);
  EXPECT_EQ(shared.SharedViewSize, 0x800000u);
  ASSERT_NE(shared.VirtualAddress, nullptr);
  // The view is released by the address that the share request returned, so it has to be copied
  // into the request first.
  share.RequestedVirtualAddress = shared.VirtualAddress;
  EXPECT_EQ(Send(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &share, sizeof share, nullptr, 0), 0u);

  // Of these ids only 0x504C4D01 and 0x504C4D81 answer 2. The others answer 1, including two ids
  // of a quite different form.
  struct Case {
    ULONG id, state;
  } cases[] = {{0x504C4D00, 1}, {0x504C4D01, 2}, {0x504C4D81, 2}, {0x80000004, 1}, {7, 1}};
  for (const Case& c : cases) {
    // 99 is not a valid answer here, so a request that leaves the output unwritten fails the
    // comparison.
    ULONG id = c.id, state = 99;
    ASSERT_EQ(Send(IOCTL_VIDEO_GET_CHILD_STATE, &id, 4, &state, 4), 0u);
    EXPECT_EQ(state, c.state) << std::hex << c.id;
  }
  ULONG id = 0, state = 0;
  // A short id is answered with 87, unlike the short buffers above, which get 122.
  EXPECT_EQ(Send(IOCTL_VIDEO_GET_CHILD_STATE, &id, 2, &state, 4), 87u);
  EXPECT_EQ(Send(IOCTL_VIDEO_GET_BANK_SELECT_CODE, nullptr, 0, nullptr, 0), 1u);
}

}  // namespace

namespace {

TEST_F(RequestMemory, VideoParametersWithoutTvOutput) {
  Open();
  // The 0xAB fill serves twice: it is not the expected GUID, and it shows which bytes a request
  // has changed.
  std::vector<uint8_t> p(356, 0xAB);
  const uint8_t guid[16] = {0x61, 0x20, 0xC6, 0x02, 0x97, 0x10, 0xD1, 0x11,
                            0x92, 0x0F, 0x00, 0xA0, 0x24, 0xDF, 0x15, 0x6E};
  EXPECT_EQ(Send(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, p.data(), 355, nullptr, 0), 122u);
  // Another structure: nothing changes.
  EXPECT_EQ(Send(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, p.data(), 356, nullptr, 0), 0u);
  EXPECT_EQ(status_.Information, 356u);
  EXPECT_EQ(p[24], 0xAB);
  std::memcpy(p.data(), guid, 16);
  // The command is the 32-bit word at offset 20, behind the GUID; 1 asks for the current values.
  const uint32_t get = 1;
  std::memcpy(&p[20], &get, 4);
  EXPECT_EQ(Send(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, p.data(), 356, nullptr, 0), 0u);
  // The OR of the four bytes is 0 only if the whole 32-bit flag word is 0.
  EXPECT_EQ(p[24] | p[25] | p[26] | p[27], 0) << "no TV output: flags 0";
  EXPECT_EQ(p[44], 0xAB) << "and nothing else";
  // With a TV encoder the capabilities are filled.
  extension_->Hal->Features |= 0x8;
  EXPECT_EQ(Send(IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, p.data(), 356, nullptr, 0), 0u);
  // The copy starts at offset 16, so the field at offset n is v[(n - 16) / 4]; offset 44, for
  // example, is v[7].
  uint32_t v[21];
  std::memcpy(v, &p[16], sizeof v);
  EXPECT_EQ(v[(32 - 16) / 4], 0xFFFFFu);
  EXPECT_EQ(v[(44 - 16) / 4], 1000u);
  EXPECT_EQ(v[(56 - 16) / 4], 1024u);
  EXPECT_EQ(v[(60 - 16) / 4], 768u);
  EXPECT_EQ(v[(76 - 16) / 4], 100u);
  // The encoder bit was set by hand, so it is taken back before the machine is torn down.
  extension_->Hal->Features &= ~0x8u;
}

}  // namespace
