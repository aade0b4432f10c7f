// Monitor profiles: sections chosen by the board's serial text, the head flag and "Any serial
// number", the chain of further sections, files and buffers that end early, the conversion into
// mode records and the timing lookup; the information file read through the port driver.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "edid.h"
#include "settings.h"
#include "v310_machine.h"

namespace {

// Stores the value low byte first. The vector is not grown here, so both bytes must already exist.
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v), f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Holds the entry fields that the tests vary; Section fills in the rest. Bit n - 1 of bytes_mask
// stands for n bytes per pixel, so 1 | 4 | 8 admits depths 8, 24 and 32 but not 16, which the
// lookup cases below rely on.
struct Entry {
  uint16_t width, height, refresh, bytes_mask, variants;
  uint32_t clock;
};

// A section: 108-byte header (name at 4, flags at 100, count at 104) and 48-byte entries.
std::vector<uint8_t> Section(const std::string& name, bool head1, const std::vector<Entry>& es) {
  std::vector<uint8_t> s(108 + 48 * es.size(), 0);
  // A name longer than 32 bytes is cut. The zero fill of the section ends the text, so Match can
  // read it back as a C string.
  std::memcpy(&s[4], name.data(), name.size() < 32 ? name.size() : 32);
  // Two sections of one name and the same entries differ only in this flag, so its value in the
  // output tells which of them was copied.
  Put32(s, 100, head1 ? 4 : 0);
  Put16(s, 104, static_cast<uint16_t>(es.size()));
  for (size_t i = 0; i < es.size(); ++i) {
    const size_t e = 108 + 48 * i;
    Put16(s, e, es[i].width), Put16(s, e + 2, es[i].height), Put16(s, e + 6, es[i].refresh);
    Put16(s, e + 8, 60), Put16(s, e + 10, es[i].bytes_mask), Put16(s, e + 12, es[i].variants);
    Put32(s, e + 16, es[i].clock);
    Put16(s, e + 22, 16), Put16(s, e + 24, 96), Put16(s, e + 26, 48);
    Put16(s, e + 32, 10), Put16(s, e + 34, 2), Put16(s, e + 36, 33);
    // With these three bytes RecordsAndTimingLookup expects TimingFlags 4 | 8.
    s[e + 42] = 0, s[e + 44] = 1, s[e + 46] = 1;
  }
  return s;
}

// A file with `header` sections listed in the header and `chain` sections chained after them.
std::vector<uint8_t> File(const std::vector<std::vector<uint8_t>>& header,
                          const std::vector<std::vector<uint8_t>>& chain = {}) {
  std::vector<uint8_t> f(48, 0);
  // 0xFFFF marks an unused slot. A slot left at 0 would read as an offset to the start of the
  // file.
  for (int i = 0; i < 4; ++i) Put16(f, 40 + 2 * i, 0xFFFF);
  Put16(f, 34, 0xFFFF);
  for (size_t i = 0; i < header.size(); ++i) {
    // The size before the insert is the offset at which the section will start. The header has
    // four slots, at 40 to 46, so a fifth section would write its offset over the first section's
    // bytes.
    Put16(f, 40 + 2 * i, static_cast<uint16_t>(f.size()));
    f.insert(f.end(), header[i].begin(), header[i].end());
  }
  if (!chain.empty()) {
    Put16(f, 32, 201);
    Put16(f, 34, static_cast<uint16_t>(f.size()));
    for (size_t i = 0; i < chain.size(); ++i) {
      const size_t element = f.size();
      f.resize(f.size() + 4);
      f.insert(f.end(), chain[i].begin(), chain[i].end());
      // The link in front of a section can be set only once that section is appended, because the
      // size is then the offset of the next element. With no header sections and one-entry
      // sections of 156 bytes, the first link is at 48, its section at 52 and the next link at 48
      // + 4 + 156 = 208.
      Put32(f, element, i + 1 < chain.size() ? static_cast<uint32_t>(f.size()) : 0xFFFFFFFFu);
    }
  }
  return f;
}

// Runs the profile functions on a bare extension, with no adapter started. The constructor sets up
// just the two serial texts; everything else is zero.
class MonitorProfile : public ::testing::Test {
 protected:
  MonitorProfile() : extension_(new VIDEO_PRIV_DEVICE_EXTENSION) {
    std::memset(extension_.get(), 0, sizeof *extension_);
    // Hal points into the extension itself, so the extension must stay where it was allocated.
    extension_->Hal = &extension_->HalStorage;
    std::strcpy(extension_->Hal->SerialText, "ORV0533SIM000001");
    std::strcpy(extension_->Hal->HeadSerial, "ALT-SERIAL");
  }
  // The matched section's name, or "" with the status.
  std::string Match(const std::vector<uint8_t>& file, ULONG head, ULONG out_bytes = 4096) {
    // A code left by an earlier match must not be mistaken for this call's.
    extension_->Hal->Status = 0;
    // The 0xEE fill makes bytes that ProfileMatch leaves alone recognisable afterwards.
    out_.assign(out_bytes, 0xEE);
    if (ProfileMatch(extension_.get(), file.data(), static_cast<ULONG>(file.size()), head,
                     out_.data(), out_bytes) != 0)
      return "";
    return std::string(reinterpret_cast<const char*>(&out_[48 + 4]));
  }
  std::unique_ptr<VIDEO_PRIV_DEVICE_EXTENSION> extension_;
  std::vector<uint8_t> out_;
};

const std::vector<Entry> kOne = {{1024, 768, 60, 1 | 4 | 8, 1, 65000}};

TEST_F(MonitorProfile, SerialTextAndHeadFlagChooseTheSection) {
  // The middle section has the right name but the head 1 flag, so head 0 must pass over it and go
  // on to the third.
  const auto file = File({Section("OTHER", false, kOne), Section("ORV0533SIM000001", true, kOne),
                          Section("ORV0533SIM000001", false, kOne)});
  EXPECT_EQ(Match(file, 0), "ORV0533SIM000001");
  EXPECT_EQ(out_[48 + 100], 0) << "the head 0 section";
  EXPECT_EQ(Match(file, 1), "ORV0533SIM000001");
  EXPECT_EQ(out_[48 + 100], 4);
  // The copy is a one-section file.
  EXPECT_EQ(out_[34] | out_[35] << 8, 0xFFFF);
  EXPECT_EQ(out_[40] | out_[41] << 8, 48);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(out_[40 + 2 * i] | out_[41 + 2 * i] << 8, 0xFFFF);
  // Section leaves this word 0. ProfileMatch sets it to where the entries start in the copy: 48
  // bytes of file header + 108 of section header = 156.
  EXPECT_EQ(out_[48 + 106] | out_[48 + 107] << 8, 156);
  EXPECT_EQ(out_[156] | out_[157] << 8, 1024);
}

TEST_F(MonitorProfile, AlternateSerialChainAndAnySerialNumber) {
  // The name equals HeadSerial, not SerialText, and stands only in the chain, so the search must
  // try both texts and go on after the header's sections.
  EXPECT_EQ(Match(File({Section("OTHER", false, kOne)}, {Section("ALT-SERIAL", false, kOne)}), 0),
            "ALT-SERIAL");
  const auto any = File({Section("Any serial number", true, kOne)});
  EXPECT_EQ(Match(any, 0), "Any serial number") << "no flag test";
  EXPECT_EQ(Match(any, 1), "Any serial number");
  // The text needs only to begin with "Any serial number"; the extra "s" does not stop the match.
  EXPECT_EQ(Match(File({}, {Section("OTHER", false, kOne), Section("Any serial numbers", false,
                                                                    kOne)}),
                  0),
            "Any serial numbers");
  // Nothing fits: the generic setting takes the first header section.
  const auto none = File({Section("OTHER", false, kOne)});
  EXPECT_EQ(Match(none, 0), "");
  EXPECT_EQ(extension_->Hal->Status, 0x90024070u);
  extension_->Settings.Value[34] = 1;
  EXPECT_EQ(Match(none, 0), "OTHER");
}

TEST_F(MonitorProfile, ReaderStaysInsideFileAndBuffer) {
  // Truncated file: the header alone, a section offset past the end, a short section.
  auto file = File({Section("ORV0533SIM000001", false, kOne)});
  // At 40 bytes the file ends just before the four section slots.
  EXPECT_EQ(Match(std::vector<uint8_t>(file.begin(), file.begin() + 40), 0), "");
  // The section header would run from 48 to 156, but the file stops at 148.
  EXPECT_EQ(Match(std::vector<uint8_t>(file.begin(), file.begin() + 48 + 100), 0), "");
  // Entries running past the end are dropped.
  auto cut = std::vector<uint8_t>(file.begin(), file.end() - 1);
  EXPECT_EQ(Match(cut, 0), "ORV0533SIM000001");
  // The single entry ends at byte 204 and the file has 203, so the section still matches but its
  // count is corrected to 0.
  EXPECT_EQ(out_[48 + 104], 0);
  // A section with more entries than the output holds keeps what fits.
  const auto many = File({Section("ORV0533SIM000001", false, std::vector<Entry>(5, kOne[0]))});
  // The buffer has 156 + 96 + 10 = 262 bytes. A third entry would end at 300, so two of the five
  // are kept.
  EXPECT_EQ(Match(many, 0, 156 + 48 * 2 + 10), "ORV0533SIM000001");
  EXPECT_EQ(out_[48 + 104], 2);
  EXPECT_EQ(out_[156 + 48 * 2], 0xEE) << "nothing written past the entries that fit";
  // A chain that points at itself ends.
  auto loop = File({}, {Section("OTHER", false, kOne)});
  // The only element sits at 48, right after the header, and now links to itself. Without a bound
  // on the walk this call would not return.
  Put32(loop, 48, 48);
  EXPECT_EQ(Match(loop, 0), "");
  // A chain element past the file's end is no candidate.
  auto far = File({}, {Section("Any serial number", false, kOne)});
  // The section would match any board if it were reached, so an empty result shows that the offset
  // 65520 was refused in a file of 208 bytes.
  Put16(far, 34, 0xFFF0);
  EXPECT_EQ(Match(far, 0), "");
}

TEST_F(MonitorProfile, RecordsAndTimingLookup) {
  const auto file = File({Section("ORV0533SIM000001", false,
                                  {{800, 600, 56, 1, 1, 36000}, {1024, 768, 75, 4 | 8, 2, 78750},
                                   {1024, 768, 60, 1 | 4 | 8, 1, 65000}})});
  ASSERT_EQ(Match(file, 0), "ORV0533SIM000001");
  std::vector<uint8_t> head(156 + 128 * 4, 0);
  // Records of 128 bytes are written from offset 156. There is room for 4 and the profile has 3
  // entries.
  ProfileToModes(out_.data(), static_cast<ULONG>(out_.size()), head.data(), 4);
  VIDEO_PRIV_MODE_RECORD first;
  std::memcpy(&first, &head[156], sizeof first);
  EXPECT_EQ(first.Width, 800u);
  EXPECT_EQ(first.DesktopHeight, 600u);
  EXPECT_EQ(first.Depth, 1u);
  EXPECT_EQ(first.PixelClock, 36000u);
  EXPECT_EQ(first.HSyncWidth, 96u);
  EXPECT_EQ(first.VBackPorch, 33u);
  EXPECT_EQ(first.TimingFlags, 4u | 8u);
  PHAL state = extension_->Hal;
  // The first record that fits wins, and Variant is compared bit by bit. Depth 24 with variant 3
  // fits both 1024 x 768 entries and takes 75 Hz, which is listed first; depth 32 with variant 1
  // skips that entry, whose variants are 2, and gets 60 Hz. No entry has the mask bit for depth
  // 16, and variant 4 shares no bit with the entry that allows depth 8.
  struct Case {
    ULONG depth, variant, refresh, status;
  } cases[] = {{32, 1, 60, 0}, {32, 2, 75, 0}, {24, 3, 75, 0}, {8, 1, 60, 0},
               {16, 1, 0, 0x90026070u}, {8, 4, 0, 0x90026070u}};
  for (const Case& c : cases) {
    state->Status = 0;
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = 1024, r.Height = 768, r.Depth = c.depth, r.Variant = c.variant;
    EXPECT_EQ(ProfileFindTiming(state, head.data(), 4, &r), c.status) << c.depth << "/" << c.variant;
    EXPECT_EQ(r.Refresh, c.refresh) << c.depth << "/" << c.variant;
  }
}

class MonitorProfileFile : public V310Machine {};

TEST_F(MonitorProfileFile, InformationFileThroughThePortDriver) {
  Open();
  const auto file = File({Section("Any serial number", false, kOne)});
  // The simulated drive C: is the folder "C" below the machine's file root, so the file written
  // here is the one the registry path names.
  const std::string folder = sim::Machine::Current().FsRoot() + "/C/Profiles";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/monitor.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const std::string path = "C:\\Profiles\\monitor.dat";
  Registry().SetString(kKey, "User.VxaInfoFileName", path);
  std::vector<UCHAR> profile(156 + 48 * 4, 0);
  extension_->Hal->Status = 0;
  EXPECT_EQ(InfoFileRead(extension_, profile.data(), static_cast<ULONG>(profile.size()), 0), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&profile[52])), "Any serial number");
  // A missing file records the file's code; the information record round-trips 284 bytes.
  Registry().SetString(kKey, "User.VxaInfoFileName", "C:\\Profiles\\none.dat");
  EXPECT_EQ(InfoFileRead(extension_, profile.data(), static_cast<ULONG>(profile.size()), 0),
            0x90023304u);
  extension_->Hal->Status = 0;
  // Different fills in the two buffers make the comparison prove that all 284 bytes came back.
  std::vector<UCHAR> record(284, 0x5A), back(284, 0);
  EXPECT_EQ(InfoRegistryWrite(extension_, 1, record.data()), 0u);
  EXPECT_EQ(InfoRegistryRead(extension_, 1, back.data()), 0u);
  EXPECT_EQ(back, record);
  // The record was written for head 1 only, so head 0 has none to read.
  EXPECT_EQ(InfoRegistryRead(extension_, 0, back.data()), 0x9004B308u);
  extension_->Hal->Status = 0;
}

TEST_F(MonitorProfileFile, HeadProfileLoadsOnceFromTheFile) {
  Open();
  const auto file = File({Section("Any serial number", false,
                                  {{800, 600, 56, 1, 1, 36000}, {1024, 768, 60, 13, 1, 65000}})});
  const std::string folder = sim::Machine::Current().FsRoot() + "/C/Profiles";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/monitor.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  Registry().SetString(kKey, "User.VxaInfoFileName", "C:\\Profiles\\monitor.dat");
  // An empty buffer of 284 + 128 x 3 bytes: its first record's width is -1.
  std::vector<UCHAR> buffer(284 + 128 * 3, 0);
  // The first record starts at 156, and 284 is 156 + 128, the header and one record. The buffer
  // therefore holds four records, the count given to ProfileFindTiming below.
  std::memset(&buffer[156], 0xFF, 4);
  extension_->Hal->Status = 0;
  LoadHeadProfile(extension_, 0, buffer.data(), static_cast<ULONG>(buffer.size()));
  VIDEO_PRIV_MODE_RECORD r = {};
  r.Width = 1024, r.Height = 768, r.Depth = 32, r.Variant = 1;
  EXPECT_EQ(ProfileFindTiming(extension_->Hal, buffer.data(), 4, &r), 0u);
  EXPECT_EQ(r.PixelClock, 65000u);
  // The first 284 bytes are kept for the next load.
  auto stored = Registry().GetValue(kKey, "User.VxaInfoRegistry0");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, std::vector<uint8_t>(buffer.begin(), buffer.begin() + 284));
  // Without the file and with "Vxa.VxaInfoFileUpdate" 0 the stored record serves.
  Registry().SetString(kKey, "User.VxaInfoFileName", "C:\\Profiles\\gone.dat");
  extension_->Settings.Value[32] = 0;
  std::vector<UCHAR> again(284 + 128 * 3, 0);
  std::memset(&again[156], 0xFF, 4);
  LoadHeadProfile(extension_, 0, again.data(), static_cast<ULONG>(again.size()));
  // Only the header and the first record can come back this way, since no more than 284 bytes were
  // stored.
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + 284), stored->data);
  extension_->Hal->Status = 0;
}

}  // namespace
