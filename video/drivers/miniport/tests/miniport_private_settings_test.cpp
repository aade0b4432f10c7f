// The private requests over the settings and the first adapter's values, the scoped registry
// requests, the monitor's limits, I2C transfers and the output routing, sent as the display
// driver sends them.
#include <string>

#include "miniport_private_test_fixture.h"
#include "sim/machine/registry_store.h"

namespace {

// Fixture for the tests below. It adds binary registry values and the scoped request block to the
// started adapter, so a test can seed the registry, send a numbered request and compare the reply,
// the registry and the driver's extension.
class SettingsRequests : public miniporttest::StartedAdapter {
 protected:
  static void SetBytes(const std::string& name, const std::vector<uint8_t>& data) {
    Registry().SetValue(kKey, name, sim::kRegBinary, data);
  }
  // VIDEO_PRIV_REGISTRY_REQUEST: wide name (512 bytes), data (1024), length, scope.
  static std::vector<uint8_t> RegistryRequest(const std::u16string& name,
                                              const std::vector<uint8_t>& data, uint32_t length,
                                              uint32_t scope) {
    // 1544 is 512 + 1024 + 4 + 4. The zero fill also terminates the name, so a name must stay
    // under 256 characters and the data within 1024 bytes; nothing here checks either.
    std::vector<uint8_t> r(1544, 0);
    std::memcpy(r.data(), name.data(), name.size() * 2);
    // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!data.empty()) std::memcpy(r.data() + 512, data.data(), data.size());
    std::memcpy(r.data() + 1536, &length, 4);
    std::memcpy(r.data() + 1540, &scope, 4);
    return r;
  }
};

// A row gives the request code, input length, output length, expected status, expected returned
// byte count and a label. Many rows come in pairs around a limit: 27 bytes is too small for the
// desktop request while 28 gets past the length check and fails on the selector instead.
TEST_F(SettingsRequests, EachRowChecksItsLengthsAndAnswers) {
  // Zeroed buffers: no "Vxa.Flags" value, desktop selector 0, layout selector 0, reload mask 0.
  const miniporttest::RequestRow rows[] = {
      {0x232088, 0, 3, STATUS_BUFFER_TOO_SMALL, 0, "flags short"},
      {0x232088, 0, 4, STATUS_INVALID_PARAMETER, 0, "flags without the value"},
      {0x2320B4, 27, 28, STATUS_BUFFER_TOO_SMALL, 0, "desktop short input"},
      {0x2320B4, 28, 27, STATUS_BUFFER_TOO_SMALL, 0, "desktop short output"},
      {0x2320B4, 28, 28, STATUS_INVALID_PARAMETER, 0, "desktop with selector 0"},
      {0x23211C, 3, 4, STATUS_BUFFER_TOO_SMALL, 0, "layout short"},
      {0x23211C, 4, 4, STATUS_INVALID_PARAMETER, 0, "layout selector 0"},
      {0x232274, 3, 0, STATUS_BUFFER_TOO_SMALL, 0, "palette mode short"},
      {0x232274, 4, 0, STATUS_SUCCESS, 0, "palette mode"},
      {0x2320A4, 4, 3, STATUS_BUFFER_TOO_SMALL, 0, "reload short output"},
      {0x2320A4, 4, 4, STATUS_SUCCESS, 4, "reload nothing"},
      {0x232188, 643, 0, STATUS_BUFFER_TOO_SMALL, 0, "write settings short"},
      {0x23218C, 0, 643, STATUS_BUFFER_TOO_SMALL, 0, "read settings short"},
      {0x23218C, 0, 644, STATUS_SUCCESS, 644, "read settings"},
      {0x23221C, 0, 27, STATUS_BUFFER_TOO_SMALL, 0, "monitor limits short"},
      {0x23221C, 0, 28, STATUS_SUCCESS, 28, "monitor limits"},
      {0x232220, 27, 0, STATUS_BUFFER_TOO_SMALL, 0, "set monitor limits short"},
      {0x23210C, 3, 4, STATUS_BUFFER_TOO_SMALL, 0, "i2c short input"},
      {0x23210C, 4, 3, STATUS_BUFFER_TOO_SMALL, 0, "i2c short output"},
      {0x23210C, 4, 4, STATUS_SUCCESS, 4, "i2c"},
      {0x23210C, 4, 3000, STATUS_SUCCESS, 2080, "i2c reply at most 2080"},
      {0x23227C, 3, 4, STATUS_BUFFER_TOO_SMALL, 0, "routing short"},
      {0x232030, 0, 11, STATUS_BUFFER_TOO_SMALL, 0, "power caps short"},
      {0x232030, 0, 12, STATUS_SUCCESS, 12, "power caps"},
      {0x232034, 0, 11, STATUS_BUFFER_TOO_SMALL, 0, "power state short"},
      {0x232034, 0, 12, STATUS_SUCCESS, 12, "power state"},
      {0x232038, 11, 0, STATUS_BUFFER_TOO_SMALL, 0, "set power state short"},
      {0x232278, 0, 1535, STATUS_BUFFER_TOO_SMALL, 0, "default gamma short"},
      {0x232278, 0, 1536, STATUS_INVALID_PARAMETER, 0, "default gamma without tables"},
  };
  CheckRows(rows, sizeof rows / sizeof rows[0]);
}

TEST_F(SettingsRequests, FlagsDesktopAndPaletteModeOfTheFirstAdapter) {
  // The same request failed in the row table because the value was absent; storing it is what
  // turns the answer into success.
  SetDword("Vxa.Flags", 0x1234);
  uint32_t flags = 0;
  ASSERT_EQ(Send(0x232088, nullptr, 0, &flags, 4), STATUS_SUCCESS);
  EXPECT_EQ(flags, 0x1234u);

  // The order matters: these values are expected in reply words 1 to 5 in this sequence. DisplayY
  // and DesktopY are both 1024, so exchanging those two would go unnoticed.
  const std::pair<const char*, int32_t> desktop[] = {{"Vxa.DisplayX", 1280},
                                                     {"Vxa.DisplayY", 1024},
                                                     {"Vxa.DesktopX", 2560},
                                                     {"Vxa.DesktopY", 1024},
                                                     {"Vxa.Bpp", 32}};
  for (const auto& [name, value] : desktop) SetDword(name, value);
  // Word 0 carries selector 2 and the 9s mark words the request has not written. The last word is
  // expected to be 0, so it too must be filled in although no value here supplies it.
  uint32_t words[7] = {2, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(Send(0x2320B4, words, 28, words, 28), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(words + 1, words + 7),
            (std::vector<uint32_t>{1280, 1024, 2560, 1024, 32, 0}));
  // Four of the five values remain, DisplayX among them. Word 1 still reading 9 therefore shows
  // that the values found do not reach the caller when a later one is missing.
  Registry().DeleteValue(sim::RegKeyRef{kKey}, "Vxa.DesktopY");
  uint32_t missing[7] = {2, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(Send(0x2320B4, missing, 28, missing, 28), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(missing[1], 9u) << "nothing written when a value is missing";

  // The top bit is set to show that the mode is stored as a full 32-bit word. The registry helper
  // reads it back signed, hence the cast in the comparison.
  const uint32_t mode = 0x80000001;
  ASSERT_EQ(Send(0x232274, &mode, 4, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(GetDword("User.PaletteMode"), static_cast<int32_t>(0x80000001));
}

TEST_F(SettingsRequests, LayoutReportsWholeRecords) {
  // Selector 1 asks for the size needed, 104 bytes, and selector 2 for the records themselves. The
  // buffer holds 256 bytes, more than the 156 stored later, so its size cannot be what limits the
  // answer.
  uint32_t buffer[64] = {1};
  ASSERT_EQ(Send(0x23211C, buffer, 4, buffer, 4), STATUS_SUCCESS);
  EXPECT_EQ(buffer[0], 104u) << "one adapter's record";
  // Absent, shorter than a record, a record and a half.
  buffer[0] = 2;
  EXPECT_EQ(Send(0x23211C, buffer, 4, buffer, 104), STATUS_INVALID_PARAMETER);
  SetBytes("Vxa.LayoutData", std::vector<uint8_t>(50, 7));
  EXPECT_EQ(Send(0x23211C, buffer, 4, buffer, 104), STATUS_INVALID_PARAMETER);
  // 156 bytes is one 104-byte record plus 52 left over. The values 0 to 155 are distinct, so a
  // copy from the wrong offset fails the comparison.
  std::vector<uint8_t> layout(156);
  for (size_t i = 0; i < layout.size(); ++i) layout[i] = static_cast<uint8_t>(i);
  SetBytes("Vxa.LayoutData", layout);
  buffer[0] = 2;
  // One byte less than a record is refused outright instead of being answered with a truncated
  // record.
  EXPECT_EQ(Send(0x23211C, buffer, 4, buffer, 103), STATUS_BUFFER_TOO_SMALL);
  ULONG_PTR returned = 0;
  // With room for 256 bytes and 156 stored, 156 / 104 gives one whole record, so 104 bytes come
  // back and the half record is dropped.
  ASSERT_EQ(Send(0x23211C, buffer, 4, buffer, sizeof buffer, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 104u);
  EXPECT_EQ(std::memcmp(buffer, layout.data(), 104), 0);
  buffer[0] = 3;
  EXPECT_EQ(Send(0x23211C, buffer, 4, buffer, sizeof buffer), STATUS_INVALID_PARAMETER);
}

TEST_F(SettingsRequests, SettingsWrittenReadAndReloaded) {
  // 161 rows of 4 bytes make the 644-byte block. It is filled by a request first so that writing
  // it back alters just the two rows edited below.
  std::vector<int32_t> block(161);
  ASSERT_EQ(Send(0x23203C, nullptr, 0, block.data(), 644), STATUS_SUCCESS);
  // Kept because the driver's copy of this row must still hold the old value after the write;
  // adding 1 guarantees that the written value differs from it.
  const int32_t plain_before = extension_->Settings.Value[4];
  block[4] = plain_before + 1;  // "User.CenterDialogs", plain
  block[47] = 7;                // "Zentra.Clone.Enable", per board configuration
  // A write goes to the registry for both kinds of row, the per-configuration one under the "D00."
  // prefix. The driver's copy in the extension follows for row 47 but not for plain row 4.
  ASSERT_EQ(Send(0x232188, block.data(), 644, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(GetDword("User.CenterDialogs"), plain_before + 1);
  EXPECT_EQ(GetDword("D00.Zentra.Clone.Enable"), 7);
  EXPECT_EQ(extension_->Settings.Value[47], 7) << "non-plain rows taken into the copy";
  EXPECT_EQ(extension_->Settings.Value[4], plain_before) << "plain rows are not";

  // The registry is changed behind the driver's back, so for row 47 it holds 3 while the copy
  // holds 7. The read must answer 3, which proves that it goes to the registry and not to the
  // copy.
  SetDword("User.CenterDialogs", 5);
  SetDword("D00.Zentra.Clone.Enable", 3);
  std::vector<int32_t> read(161, -1);
  ASSERT_EQ(Send(0x23218C, nullptr, 0, read.data(), 644), STATUS_SUCCESS);
  EXPECT_EQ(read[4], 5);
  EXPECT_EQ(read[47], 3);
  EXPECT_EQ(extension_->Settings.Value[4], plain_before) << "the copy is not changed";
  EXPECT_EQ(extension_->Settings.Value[47], 7);

  // Reload: bits outside 0x700FFF are refused.
  const struct {
    // 0x700FFF covers bits 0-11 and 20-22. The refused masks use bit 12 and bit 23, the first bits
    // above those two ranges.
    uint32_t mask;
    NTSTATUS status;
  } masks[] = {{0x800000, STATUS_INVALID_PARAMETER},
               {0x1000, STATUS_INVALID_PARAMETER},
               {0x700FFF, STATUS_SUCCESS},
               {0x300, STATUS_SUCCESS}};
  for (const auto& m : masks) {
    // A fresh copy is sent because the same word serves as input and reply.
    uint32_t mask = m.mask;
    EXPECT_EQ(Send(0x2320A4, &mask, 4, &mask, 4), m.status) << m.mask;
  }
}

TEST_F(SettingsRequests, ReloadOfTheOutputGroupsFallsBackToOneOutput) {
  // Rows 37 "User.CRTCConfiguration" and 38 "User.SingleOutput" of the adapter before and after
  // a reload, with the second head's monitor present or not and configuration bit 6.
  VIDEO_PRIV_HAL_STATE* hal = extension_->Hal;
  // Both words are saved because the cases alter one bit in each. Building every case from the
  // saved values stops one case from leaking into the next.
  const ULONG flags = hal->Monitor[1].Flags, config = hal->ConfigBits;
  struct Case {
    // A fallback turns rows 37 and 38 from 1, 0 into 0, 1. The second case has configuration bit 6
    // but no second monitor and still falls back, so the bit alone does not keep two outputs. Mask
    // 0x001 leaves the same starting values untouched.
    uint32_t mask;
    int32_t crtc, single;
    bool second_monitor, bit6;
    int32_t crtc_after, single_after;
  } cases[] = {
      {0x300, 1, 0, false, false, 0, 1},  // nothing drives a second output
      {0x100, 1, 0, false, true, 0, 1},
      {0x001, 1, 0, false, false, 1, 0},  // not an output group: no choice made
      {0x300, 1, 2, false, false, 1, 2},  // already a single-output choice
      {0x300, 0, 0, true, true, 0, 0},    // a second monitor and bit 6: kept
  };
  for (const Case& c : cases) {
    // The rows are set straight in the driver's copy, not in the registry, so the reload starts
    // from exactly these values.
    extension_->Settings.Value[37] = c.crtc;
    extension_->Settings.Value[38] = c.single;
    // Bit 0 of the flags marks the second monitor as present; the other flag bits keep their
    // values.
    hal->Monitor[1].Flags = c.second_monitor ? (flags | 1) : (flags & ~1u);
    hal->ConfigBits = c.bit6 ? (config | 0x40) : (config & ~0x40u);
    uint32_t mask = c.mask;
    ASSERT_EQ(Send(0x2320A4, &mask, 4, &mask, 4), STATUS_SUCCESS) << c.mask;
    EXPECT_EQ(extension_->Settings.Value[37], c.crtc_after) << c.mask << " " << c.crtc;
    EXPECT_EQ(extension_->Settings.Value[38], c.single_after) << c.mask << " " << c.crtc;
  }
  hal->Monitor[1].Flags = flags, hal->ConfigBits = config;
}

TEST_F(SettingsRequests, RegistryScopesFormTheirNames) {
  // Scope 3 puts the television standard into the name, so this row decides between "PAL" and
  // another set and has to be fixed before the names are compared.
  extension_->Settings.Value[21] = 0;  // "User.NTSC" off: the PAL set
  struct Case {
    // The scopes share the "D00." prefix. Scope 2 adds "0.M00." and scope 3 adds "PAL.Set0."
    // before the requested name.
    uint32_t scope;
    const char* stored;
  } cases[] = {{1, "D00.Vxa.Scoped"}, {2, "D00.0.M00.Vxa.Scoped"}, {3, "D00.PAL.Set0.Vxa.Scoped"}};
  for (const Case& c : cases) {
    // The first byte is the scope number, so the three stored values differ and a read that formed
    // another scope's name would return the wrong bytes.
    const std::vector<uint8_t> data = {static_cast<uint8_t>(c.scope), 2, 3, 4, 5};
    auto write = RegistryRequest(u"Vxa.Scoped", data, 5, c.scope);
    ASSERT_EQ(Send(0x232180, write.data(), 1544, nullptr, 0), STATUS_SUCCESS) << c.scope;
    auto stored = Registry().GetValue(kKey, c.stored);
    ASSERT_TRUE(stored) << c.stored;
    EXPECT_EQ(stored->data, data) << c.stored;
    // The request is built without data, so the five bytes can come only from the registry. The
    // reply overwrites the start of the same block, where the name was, which is why the data is
    // compared from offset 0 and not 512.
    auto read = RegistryRequest(u"Vxa.Scoped", {}, 5, c.scope);
    ULONG_PTR returned = 0;
    ASSERT_EQ(Send(0x232184, read.data(), 1544, read.data(), 1544, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 5u);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 5), data) << c.scope;
  }
  // Scope 1 worked above, so this refusal comes from the missing value and not from the scope.
  auto absent = RegistryRequest(u"Vxa.Absent", {}, 4, 1);
  EXPECT_EQ(Send(0x232184, absent.data(), 1544, absent.data(), 1544), STATUS_INVALID_PARAMETER);
  // Scope 4 is one past the last known scope and must be refused for writing and reading alike.
  auto scope4 = RegistryRequest(u"Vxa.Scoped", {1}, 1, 4);
  EXPECT_EQ(Send(0x232180, scope4.data(), 1544, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Send(0x232184, scope4.data(), 1544, scope4.data(), 1544), STATUS_INVALID_PARAMETER);
  // A head the monitor scope cannot name.
  extension_->CurrentHead = 2;
  // The scope 2 name contains a head number, and with the current head at 2 no name is formed, so
  // the write is refused. The head is put back to 0 afterwards.
  auto head2 = RegistryRequest(u"Vxa.Scoped", {1}, 1, 2);
  EXPECT_EQ(Send(0x232180, head2.data(), 1544, nullptr, 0), STATUS_INVALID_PARAMETER);
  extension_->CurrentHead = 0;
}

TEST_F(SettingsRequests, MonitorLimitsStoredPerOutput) {
  // The 9s show that a request with nothing stored succeeds and writes seven zeros, instead of
  // failing or leaving the buffer as it was.
  uint32_t limits[7] = {9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(Send(0x23221C, nullptr, 0, limits, 28), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(limits, limits + 7), std::vector<uint32_t>(7, 0))
      << "nothing stored yet";
  // Output 5 means output 0.
  const uint32_t set[7] = {5, 1600, 1200, 30, 82, 50, 75};
  // Output 5 is taken as output 0, which shows in the "D00.0." name and in word 0 of the later
  // reply.
  ASSERT_EQ(Send(0x232220, set, 28, nullptr, 0), STATUS_SUCCESS);
  auto stored = Registry().GetValue(kKey, "D00.0.M00.Monitor.Limits");
  ASSERT_TRUE(stored);
  // The six limits are stored as little-endian 16-bit words: 1600 is 0x0640, giving 0x40, 6, and
  // 1200 is 0x04B0, giving 0xB0, 4. The output number is not in the data, since the name already
  // carries it.
  EXPECT_EQ(stored->data, (std::vector<uint8_t>{0x40, 6, 0xB0, 4, 30, 0, 82, 0, 50, 0, 75, 0}));
  ASSERT_EQ(Send(0x23221C, nullptr, 0, limits, 28), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint32_t>(limits, limits + 7),
            (std::vector<uint32_t>{0, 1600, 1200, 30, 82, 50, 75}));
  // A limit the stored 16-bit word cannot hold is refused, the stored one kept.
  const uint32_t too_wide[7] = {0, 70000, 1200, 30, 82, 50, 75};
  // 70000 exceeds 65535 and would be stored as 4464 if it were merely cut to 16 bits. The request
  // has to fail before it touches the stored value.
  EXPECT_EQ(Send(0x232220, too_wide, 28, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Registry().GetValue(kKey, "D00.0.M00.Monitor.Limits")->data, stored->data);
  // The second output gets a value of its own, with "Def" where the first output's name has "M00".
  const uint32_t second[7] = {1, 1024, 768, 31, 60, 56, 60};
  ASSERT_EQ(Send(0x232220, second, 28, nullptr, 0), STATUS_SUCCESS);
  EXPECT_TRUE(Registry().GetValue(kKey, "D00.1.Def.Monitor.Limits"));
}

TEST_F(SettingsRequests, I2cTransferRunsTheOperationAndAnswersItsResult) {
  // Kind 1 on port 0: the monitor's first eight EDID bytes from device address 0xA0.
  std::vector<uint8_t> buffer(2080, 0xEE);
  // Little-endian, this gives the bytes 0, 1, 0, 0: the kind of operation sits in byte 1.
  const uint32_t ddc = 0x100;
  std::memcpy(buffer.data(), &ddc, 4);
  // Byte 4 is the device address and bytes 6-7 are the little-endian count, here 8.
  buffer[4] = 0xA0, buffer[5] = 0, buffer[6] = 8, buffer[7] = 0;
  ULONG_PTR returned = 0;
  // The reply is a result word followed by data from offset 4, so 2080 bytes leave room for 2076
  // of data. The full 2080 are returned even though just eight were read.
  ASSERT_EQ(Send(0x23210C, buffer.data(), 8, buffer.data(), 2080, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 2080u);
  EXPECT_EQ(At<uint32_t>(buffer.data(), 0), 0u);
  // These eight bytes are the fixed header with which every EDID block begins, so they do not
  // depend on the monitor model.
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 4, buffer.begin() + 12),
            (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(buffer[12], 0) << "the reply buffer is cleared beyond the data";
  // Kind 0: one transaction record; command 3 is unknown (status 2, 0x80302090).
  std::vector<uint8_t> record(28, 0);
  // The record follows the leading word and takes 24 bytes, with its command in the first byte and
  // its status in the word at offset 16.
  record[4] = 3;
  // The request itself succeeds although the operation fails. The failure is reported in the
  // reply's first word and in the record's status, so a caller must look beyond the returned
  // status.
  ASSERT_EQ(Send(0x23210C, record.data(), 28, record.data(), 28), STATUS_SUCCESS);
  EXPECT_EQ(At<uint32_t>(record.data(), 0), 0x80302090u);
  EXPECT_EQ(At<uint32_t>(record.data(), 4 + 16), 2u);
  // A count beyond the reply's 2076 data bytes, a short data part, an unknown kind.
  const std::vector<std::vector<uint8_t>> refused = {
      {0, 1, 0, 0, 0xA0, 0, 0x1D, 0x08}, {0, 1, 0, 0, 0xA0}, {0, 0, 0, 0, 1, 2}, {0, 2, 0, 0}};
  // The first entry's count is 0x081D, or 2077, one more than the reply can hold. The next two end
  // before their data part is complete, and the last names kind 2.
  for (const auto& r : refused) {
    std::vector<uint8_t> io(r);
    // Padding gives room for a 16-byte reply, while the input length sent stays the original size,
    // so the short entries are still short to the driver. The input bytes after the first word
    // must come back as zeros.
    io.resize(16, 0);
    ASSERT_EQ(Send(0x23210C, io.data(), static_cast<ULONG>(r.size()), io.data(), 16),
              STATUS_SUCCESS);
    EXPECT_EQ(At<uint32_t>(io.data(), 0), 0x80302090u) << r.size();
    EXPECT_EQ(std::vector<uint8_t>(io.begin() + 4, io.end()), std::vector<uint8_t>(12, 0));
  }
}

class Routing : public SettingsRequests {
 protected:
  // The word goes in as a command or value and comes back as the answer. EXPECT is used because a
  // gtest ASSERT cannot be used in a function that returns a value.
  uint32_t Route(uint32_t value) {
    uint32_t io = value;
    EXPECT_EQ(Send(0x23227C, &io, 4, &io, 4), STATUS_SUCCESS) << value;
    return io;
  }
};

TEST_F(Routing, EnablesAndSelectorOnOtherBoards) {
  // Any configuration other than 3 would not reach the route word tested further down; here the
  // value is kept as three byte-wide fields.
  extension_->BoardConfiguration = 2;
  struct Case {
    uint32_t value, query;
  } cases[] = {{0xFFFFFFF1, 0x000001},  // -15
               {0xFFFFFFF2, 0x000100},  // -14
               {0xFFFFFFF3, 0x010000},  // -13
               {0x00010101, 0x010101},
               {0x00000201, 0x000201}};
  for (const Case& c : cases) {
    // 0xFFFFFFF0, or -16, queries the current state. A new command replaces the previous one:
    // after -15 has given 0x000001, -14 gives 0x000100 and not 0x000101.
    Route(c.value);
    EXPECT_EQ(Route(0xFFFFFFF0), c.query) << c.value;
  }
  uint32_t query = 0xFFFFFFF0;
  EXPECT_EQ(Send(0x23227C, &query, 4, &query, 3), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(Routing, RouteWordBitsOnBoardsOfConfigurationThree) {
  extension_->BoardConfiguration = 3;
  // A reference, so that it shows what the driver writes. The route word is the settings row at
  // 128 plus the adapter number.
  int32_t& route = extension_->Settings.Value[128 + extension_->AdapterNumber];
  struct Case {
    uint32_t value, query;
  } cases[] = {{0xFFFFFFF1, 0x00000},  // -15: bits 16-19 cleared
               {0xFFFFFFF2, 0x10000},  // -14: 17-19 cleared, 16 set
               {0xFFFFFFF3, 0x50000},  // -13: 17 and 19 cleared, 16 and 18 set
               {0x0003ABCD, 0x30000}};
  for (const Case& c : cases) {
    // Starting with bits 16-19 all set makes the cleared ones visible. For -14 the word becomes
    // 0x7FF11234, so the query answers 0x10000. For 0x0003ABCD the low half is ignored and 0x1234
    // stays.
    route = 0x7FFF1234 | 0xF0000;
    Route(c.value);
    EXPECT_EQ(static_cast<uint32_t>(route) & ~0xF0000u, 0x7FF01234u) << "other bits kept";
    EXPECT_EQ(Route(0xFFFFFFF0), c.query) << c.value;
  }
  // The loop left bits 16 and 17 set. Sending 0x20000 must clear bit 16, so a plain value replaces
  // the field instead of being merged into it.
  Route(0x20000);
  EXPECT_EQ(Route(0xFFFFFFF0), 0x20000u);
}

class PowerRequests : public SettingsRequests {
 protected:
  // The index is written to the port and the data read from the next one. This leaves the index
  // register changed, so a check of the driver's own index must come before a call to this.
  uint8_t Indexed(uint32_t index_port, uint8_t index) {
    chip_->WriteRegister(index_port, 1, index);
    return static_cast<uint8_t>(chip_->ReadRegister(index_port + 1, 1));
  }
};

TEST_F(PowerRequests, CapsAndMonitorStatesThroughTheSyncBits) {
  uint8_t caps[12] = {};
  ASSERT_EQ(Send(0x232030, nullptr, 0, caps, 12), STATUS_SUCCESS);
  EXPECT_EQ(caps[0], 1);
  EXPECT_EQ(At<uint32_t>(caps, 4), 16u);
  EXPECT_EQ(At<uint32_t>(caps, 8), 7u);
  // State, CRTC extension 1 bits 5-4, and whether the screen is on (sequencer 1 bit 5 clear).
  struct Case {
    // State 0 comes last on purpose in effect: the sync bits and the screen-off bit are set by
    // then, so the request has something to clear.
    uint8_t state, sync;
    bool screen_on;
  } cases[] = {{1, 0x10, false}, {2, 0x20, false}, {4, 0x30, false}, {0, 0x00, true}};
  for (const Case& c : cases) {
    // The request has to use sequencer index 1 to blank the screen, so finding 3 here afterwards
    // shows that it restored the index. That is read before Indexed overwrites it.
    chip_->WriteRegister(0x1FC4, 1, 0x03);  // a sequencer index the driver must leave
    uint8_t set[12] = {0, c.state};
    ASSERT_EQ(Send(0x232038, set, 12, nullptr, 0), STATUS_SUCCESS) << int(c.state);
    EXPECT_EQ(chip_->ReadRegister(0x1FC4, 1), 0x03u) << int(c.state);
    const uint8_t control = Indexed(0x1FDE, 1);
    EXPECT_EQ(control & 0x30, c.sync) << int(c.state);
    // Bits 7 and 3 must accompany the sync bits in the three states that are not fully on; for
    // state 0 they are left unchecked.
    if (c.state != 0) EXPECT_EQ(control & 0x88, 0x88) << int(c.state);
    EXPECT_EQ((Indexed(0x1FC4, 1) & 0x20) == 0, c.screen_on) << int(c.state);
    uint8_t get[12] = {};
    // The marker makes the check meaningful for state 0, which a zeroed buffer would pass without
    // being written.
    get[1] = 0xEE;
    ASSERT_EQ(Send(0x232034, nullptr, 0, get, 12), STATUS_SUCCESS);
    EXPECT_EQ(get[1], c.state);
  }
  // States 1, 2 and 4 are single bits, and 3 is not accepted as a combination of them. The last
  // case left the sync bits at 0, so they must still be 0.
  uint8_t three[12] = {0, 3};
  EXPECT_EQ(Send(0x232038, three, 12, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Indexed(0x1FDE, 1) & 0x30, 0) << "an unknown state changes nothing";
}

TEST_F(PowerRequests, DefaultGammaFromTheThreeTables) {
  const char* tables[3] = {"ColorControl.GammaTableRed", "ColorControl.GammaTableGreen",
                           "ColorControl.GammaTableBlue"};
  std::vector<uint8_t> expected;
  for (int t = 0; t < 3; ++t) {
    std::vector<uint8_t> table(512);
    // The multiplier makes the tables differ: byte 1 is 1, 2 and 3 in turn. A reply with the
    // colours in another order therefore fails. Values wrap at 256.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * (t + 1));
    SetBytes(tables[t], table);
    expected.insert(expected.end(), table.begin(), table.end());
  }
  std::vector<uint8_t> ramp(1536);
  ULONG_PTR returned = 0;
  ASSERT_EQ(Send(0x232278, nullptr, 0, ramp.data(), 1536, &returned), STATUS_SUCCESS);
  EXPECT_EQ(returned, 1536u);
  EXPECT_EQ(ramp, expected);
  // The green table becomes two bytes short while red and blue stay whole. The untouched 0xEE
  // bytes show that the red table is not delivered on its own before the failure.
  SetBytes(tables[1], std::vector<uint8_t>(510, 1));
  std::vector<uint8_t> kept(1536, 0xEE);
  EXPECT_EQ(Send(0x232278, nullptr, 0, kept.data(), 1536), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(kept, std::vector<uint8_t>(1536, 0xEE)) << "a short table writes nothing";
}

}  // namespace
