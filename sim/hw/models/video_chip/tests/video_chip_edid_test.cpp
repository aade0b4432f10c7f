// The simulated monitors' EDID blocks against independent readers: each block of every kind
// equals its checked-in copy, and edid-decode reads it as it did when the copy was made (its
// reading and exit status kept beside it by tests/edid/update-readings); the corrupt block is
// rejected. Each monitor's detailed timings are the coordinated video timings libxcvt computes.
#include <gtest/gtest.h>
#include <libxcvt/libxcvt.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"

namespace {

std::string EdidSlurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// edid-decode's reading of a block (standard output and error, then the exit status line).
std::string EdidDecode(const std::array<uint8_t, 128>& block) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/edid-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return "cannot make a temporary file";
  const bool written =
      ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  ::close(fd);
  std::string out;
  if (written) {
    const std::string command = std::string("edid-decode --check < '") + path.data() + "' 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      const int status = ::pclose(p);
      out += "exit status: " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
    }
  }
  ::unlink(path.data());
  return out;
}

TEST(VideoChipEdidReaders, EdidDecodeReadsEveryKindAsRecorded) {
  for (const char* kind : {"1.3", "1.2", "digital", "interlaced", "bad-checksum"}) {
    SCOPED_TRACE(kind);
    const auto block = sim::BuildEdid(sim::VideoChipEdidOptions(kind));
    const std::string dir = std::string(EDID_FIXTURE_DIR) + "/" + kind;
    EXPECT_EQ(std::string(block.begin(), block.end()), EdidSlurp(dir + ".bin"))
        << "the builder changed: run tests/edid/update-readings and review the readings";
    const std::string reading = EdidDecode(block);
    EXPECT_EQ(reading, EdidSlurp(dir + ".txt"));
    const bool corrupt = std::string(kind) == "bad-checksum";
    EXPECT_EQ(reading.find("exit status: 0\n") == std::string::npos, corrupt) << reading;
    if (corrupt) EXPECT_NE(reading.find("hecksum"), std::string::npos) << reading;
  }
}

// A detailed timing descriptor read back into a mode line (an interlaced one per frame).
struct EdidModeLine {
  uint64_t clock_khz;
  unsigned hd, hss, hse, ht, vd, vss, vse, vt;
  bool interlaced, h_positive, v_positive;
};

EdidModeLine EdidReadDetailed(const uint8_t* d) {
  EdidModeLine m{};
  m.clock_khz = (d[0] | d[1] << 8) * 10u;
  const unsigned ha = d[2] | (d[4] >> 4) << 8, hb = d[3] | (d[4] & 0xF) << 8;
  const unsigned va = d[5] | (d[7] >> 4) << 8, vb = d[6] | (d[7] & 0xF) << 8;
  const unsigned hfp = d[8] | (d[11] >> 6) << 8, hsw = d[9] | ((d[11] >> 4) & 3) << 8;
  const unsigned vfp = (d[10] >> 4) | ((d[11] >> 2) & 3) << 4, vsw = (d[10] & 0xF) | (d[11] & 3)
                                                                                         << 4;
  m.interlaced = d[17] & 0x80;
  m.h_positive = d[17] & 0x02, m.v_positive = d[17] & 0x04;
  m.hd = ha, m.hss = ha + hfp, m.hse = ha + hfp + hsw, m.ht = ha + hb;
  // A field's lines: the frame has twice the active and total lines; the sync keeps its place
  // after the frame's active lines.
  const unsigned k = m.interlaced ? 2 : 1;
  m.vd = va * k, m.vss = va * k + vfp, m.vse = va * k + vfp + vsw, m.vt = (va + vb) * k;
  return m;
}

TEST(VideoChipEdidReaders, DetailedTimingsAreLibxcvtModeLines) {
  struct Case {
    const char* kind;
    int descriptor;
    int width, height;
    float refresh;
    bool interlaced;
  } cases[] = {{"1.3", 0, 1024, 768, 60, false},
               {"1.2", 0, 1024, 768, 60, false},
               {"digital", 0, 1024, 768, 60, false},
               {"interlaced", 0, 1024, 768, 60, false},
               {"interlaced", 1, 1920, 1080, 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " descriptor " << c.descriptor);
    const auto block = sim::BuildEdid(sim::VideoChipEdidOptions(c.kind));
    const EdidModeLine got = EdidReadDetailed(&block[54 + 18 * c.descriptor]);
    libxcvt_mode_info* want =
        libxcvt_gen_mode_info(c.width, c.height, c.refresh, false, c.interlaced);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(got.clock_khz, want->dot_clock);
    EXPECT_EQ(got.hd, want->hdisplay);
    EXPECT_EQ(got.hss, want->hsync_start);
    EXPECT_EQ(got.hse, want->hsync_end);
    EXPECT_EQ(got.ht, want->htotal);
    EXPECT_EQ(got.vd, want->vdisplay);
    EXPECT_EQ(got.vss, want->vsync_start);
    EXPECT_EQ(got.vse, want->vsync_end);
    EXPECT_EQ(got.vt, want->vtotal);
    EXPECT_EQ(got.interlaced, (want->mode_flags & LIBXCVT_MODE_FLAG_INTERLACE) != 0);
    EXPECT_EQ(got.h_positive, (want->mode_flags & LIBXCVT_MODE_FLAG_HSYNC_POSITIVE) != 0);
    EXPECT_EQ(got.v_positive, (want->mode_flags & LIBXCVT_MODE_FLAG_VSYNC_POSITIVE) != 0);
    std::free(want);
  }
}

}  // namespace
