/*
 * Exercises the stub's smaller helpers in isolation: command line parsing, exit code inversion,
 * the choice of UI language and the search of an SMBIOS table. Parse turns a literal argument
 * string into a StubOptions whose fields the tests read back. The language test opens a simulated
 * machine first, because GetUiLanguage takes no argument and its answer follows the machine's
 * locale. For the SMBIOS test, Structure lays out the bytes, FindSmbiosStructure searches them and
 * ReadTpmRecord decodes the record found.
 */
#include <gtest/gtest.h>

#include <string>

#include "install_flow.h"
#include "sim/testing/machine_folder.h"
#include "stub_options.h"
#include "winplat/strings.h"

namespace {

// The line holds the arguments alone, without a program name in front. Returning the struct by
// value lets a test read one field straight from the call.
StubOptions Parse(const char16_t* line) {
  StubOptions o;
  ParseCommandLine(line, &o);
  return o;
}

TEST(StubOptions, FormsAreWholeArgumentsInAnyCase) {
  EXPECT_TRUE(Parse(u"/SILENT").silent);
  EXPECT_TRUE(Parse(u"/S").silent);
  // A known option with one more letter must not match as a prefix.
  EXPECT_FALSE(Parse(u"/silentx").silent);
  for (const char16_t* help : {u"/?", u"-?", u"/h", u"-H", u"/help", u"-help", u"--help"})
    EXPECT_TRUE(Parse(help).help) << winplat::ToUtf8(help);
  for (const char16_t* reboot : {u"/reboot", u"-reboot", u"--reboot", u"/r", u"-R"})
    EXPECT_TRUE(Parse(reboot).reboot) << winplat::ToUtf8(reboot);
  EXPECT_TRUE(Parse(u"--dryrun").dry_run);
  EXPECT_TRUE(Parse(u"/ignore_tpm").tpm_bypass);
  EXPECT_TRUE(Parse(u"/NoPrompt").no_prompt);
  EXPECT_TRUE(Parse(u"/dosretcode").dos_exit_code);
  EXPECT_TRUE(Parse(u"/verbose_log").verbose_log);
}

TEST(StubOptions, ValuesAndFollowingArguments) {
  // One line mixes the ways to give a value: joined by a colon, joined and quoted, and as the next
  // argument with or without quotes. The quotes must be gone from the stored value while the space
  // inside them stays.
  StubOptions o = Parse(
      u"/EXTRACT:C:\\out /instpath:\"C:\\my folder\" /t 30 /reboot_message "
      u"\"Going down\" -config_file C:\\cfg.txt");
  EXPECT_TRUE(o.extract);
  EXPECT_EQ(winplat::ToUtf8(o.extract_folder), "C:\\out");
  EXPECT_TRUE(o.install_folder);
  EXPECT_EQ(winplat::ToUtf8(o.install_path), "C:\\my folder");
  EXPECT_EQ(o.reboot_delay, 30u);
  EXPECT_EQ(winplat::ToUtf8(o.reboot_message), "Going down");
  EXPECT_EQ(winplat::ToUtf8(o.config_file), "C:\\cfg.txt");
  // A value that is itself an option counts as one too; a last option without value is ignored.
  EXPECT_TRUE(Parse(u"/reboot_message /s").silent);
  EXPECT_EQ(Parse(u"/s /reboot_message").reboot_message[0], 0);
  EXPECT_EQ(Parse(u"/t").reboot_delay, 0u);
}

TEST(StubOptions, ValuesTooLongAreAUsageErrorNotCut) {
  // The limit lies between these two lengths: 260 characters are accepted and 261 are refused. The
  // count covers the value alone, not the option's name.
  std::u16string longest(260, u'x'), too_long(261, u'x');
  EXPECT_FALSE(Parse((u"/extract:" + longest).c_str()).usage_error);
  EXPECT_TRUE(Parse((u"/extract:" + too_long).c_str()).usage_error);
  // A refused value must not switch the option on either, or the stub would extract to a folder
  // nobody named.
  EXPECT_FALSE(Parse((u"/extract:" + too_long).c_str()).extract);
  EXPECT_TRUE(Parse((u"/instpath:" + too_long).c_str()).usage_error);
  EXPECT_TRUE(Parse((u"/config_file " + too_long).c_str()).usage_error);
}

TEST(StubOptions, ExitCodeInversionAndUiLanguage) {
  simtest::MachineFolder folder("stub-options", simtest::MachineDescription().Locale(0x0411));
  StubOptions dos = Parse(u"/dosretcode"), plain = Parse(u"");
  // With /dosretcode a nonzero result becomes 0 and 0 becomes 1, so 1 and 3 can no longer be told
  // apart. Without it the 3 passes unchanged.
  EXPECT_EQ(FinalExitCode(1, dos), 0);
  EXPECT_EQ(FinalExitCode(3, dos), 0);
  EXPECT_EQ(FinalExitCode(0, dos), 1);
  EXPECT_EQ(FinalExitCode(3, plain), 3);
  EXPECT_EQ(winplat::ToUtf8(GetUiLanguage()), "ja");
  folder.Open("stub-options", simtest::MachineDescription().Locale(0x0407));
  EXPECT_EQ(winplat::ToUtf8(GetUiLanguage()), "de");
  // Russian has no UI language of its own here, so the choice falls back to English.
  folder.Open("stub-options", simtest::MachineDescription().Locale(0x0419));
  EXPECT_EQ(winplat::ToUtf8(GetUiLanguage()), "en");
}

// Builds an SMBIOS table: structures of {type, formatted bytes, strings}.
std::string Structure(unsigned char type, std::string formatted, const std::string& strings) {
  std::string s;
  s.push_back(static_cast<char>(type));
  // The length byte counts the 4 header bytes and the formatted part but not the strings, so
  // "abcd" gives 8. It is one byte, so the formatted part may hold at most 251.
  s.push_back(static_cast<char>(4 + formatted.size()));
  // The explicit size 2 keeps the zero byte of the handle, which a plain C string would cut off.
  s += std::string("\x01\x00", 2) + formatted;
  // Two zero bytes end the structure in both cases: they close the last string and the string set,
  // or stand for an empty set.
  s += strings.empty() ? std::string(2, '\0') : strings + std::string(2, '\0');
  return s;
}

TEST(SmbiosWalk, FindsTheTypeAndStaysInsideTheBuffer) {
  std::string table =
      Structure(0, "abcd", "vendor") + Structure(224, "\x01\x04\x02", "") + Structure(127, "", "");
  auto bytes = reinterpret_cast<const BYTE*>(table.data());
  const BYTE* tpm = FindSmbiosStructure(bytes, static_cast<DWORD>(table.size()), 224);
  ASSERT_NE(tpm, nullptr);
  TpmRecord r = ReadTpmRecord(tpm);
  // 4 header bytes plus the 3 formatted ones.
  EXPECT_EQ(r.length, 7);
  EXPECT_EQ(r.tpm_status, 1);
  EXPECT_EQ(r.option_rom, 1);
  EXPECT_EQ(r.tpm_type, 2);
  EXPECT_EQ(r.tcm, 0);
  // After the end-of-table structure nothing is found.
  std::string after = Structure(127, "", "") + Structure(224, "\x01\x04\x03", "");
  EXPECT_EQ(FindSmbiosStructure(reinterpret_cast<const BYTE*>(after.data()),
                                static_cast<DWORD>(after.size()), 224),
            nullptr);
  // A length below 4, or a structure running past the buffer, ends the walk.
  std::string bad = Structure(1, "", "");
  // The type 224 structure appended next is intact, so a null result shows that the walk stopped
  // at the bad length.
  bad[1] = 2;
  bad += Structure(224, "\x01", "");
  EXPECT_EQ(FindSmbiosStructure(reinterpret_cast<const BYTE*>(bad.data()),
                                static_cast<DWORD>(bad.size()), 224),
            nullptr);
  std::string cut = Structure(224, "\x01\x04\x03", "");
  // The structure needs 4 + 3 = 7 bytes but the buffer is declared as 6, so a matching type alone
  // is not enough.
  EXPECT_EQ(FindSmbiosStructure(reinterpret_cast<const BYTE*>(cut.data()), 6, 224), nullptr);
  EXPECT_EQ(FindSmbiosStructure(nullptr, 100, 224), nullptr);
  // A legacy record (length 5) reads no byte 6.
  std::string legacy = Structure(224, "\x01", "") + "\x03";
  TpmRecord l = ReadTpmRecord(reinterpret_cast<const BYTE*>(legacy.data()));
  EXPECT_EQ(l.length, 5);
  EXPECT_EQ(l.tpm_status, 1);
  EXPECT_EQ(l.tpm_type, 0);
  EXPECT_EQ(l.tcm, 0);
}

}  // namespace
