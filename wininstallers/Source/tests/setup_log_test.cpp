// The setup log: destinations by severity, banners, appending in turn, moving the verbose log,
// and the failures it reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "cmplog.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace {

// Drives CCmpLog on a simulated machine and compares the files it leaves behind. The base fixture
// opens a machine folder for a test and reads back the shared zpksetup.log or a verbose log by
// name. Tests write through one or more logs, close them and then compare the contents, since the
// calls themselves tell little about what reached which file. The derived fixture adds a verbose
// log that is already open, for the tests that move it to another name.
class SetupLogTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("setup-log", simtest::MachineDescription()); }

  fs::path LogFolder() const { return folder_.path() / "fs" / "C" / "ruvizavuv" / "log"; }
  // Binary mode keeps each \r\n as it was written. A file that cannot be opened also reads as an
  // empty string, so a test that must know whether a file exists asks fs::exists.
  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Shared() const { return Read(LogFolder() / "zpksetup.log"); }
  std::string Verbose(const std::string& name = "component.log") const {
    return Read(LogFolder() / name);
  }

  simtest::MachineFolder folder_;
};

TEST_F(SetupLogTest, DestinationsBySeverity) {
  // Each pattern must match the whole file, because the test uses regex_match. An empty pattern
  // therefore means that nothing may have been written to that log.
  struct Case {
    int destination;
    int severity;
    const char* shared;  // regular expressions
    const char* verbose;
  };
  const Case cases[] = {
      {LOG_SHARED, LOG_ERROR, "\\*\\*ERROR\\*\\* - message 7", ""},
      {LOG_VERBOSE_TAGGED, LOG_WARNING, "",
       "\\[\\d{1,2}:\\d\\d:\\d\\d\\]::unit\\.cpp\\[42\\] \\*\\*WARNING\\*\\* - message 7"},
      {LOG_VERBOSE, LOG_INFORMATION, "", "message 7"},
      {LOG_BOTH_TAGGED, LOG_ERROR, "\\*\\*ERROR\\*\\* - message 7",
       "\\[\\d{1,2}:\\d\\d:\\d\\d\\]::unit\\.cpp\\[42\\] \\*\\*ERROR\\*\\* - message 7"},
      {LOG_BOTH, LOG_CRITICAL, "\\*\\*CRITICAL\\*\\* - message 7",
       "\\*\\*CRITICAL\\*\\* - message 7"},
      {LOG_BOTH_TAGGED, 9, "message 7", "message 7"},  // no prefix for another severity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // Logs are appended to, so without this the lines of the case before would still be there and
    // the whole-file match would fail.
    fs::remove_all(LogFolder());
    CCmpLog log(u"component.log", nullptr);
    log.SetVerbose(1);
    ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
    log.Write(c.destination, c.severity, "D:\\src\\installer\\unit.cpp", 42, u"message %d", 7);
    ASSERT_EQ(log.Close(), CMPLOG_SUCCESS);
    EXPECT_TRUE(std::regex_match(Shared(), std::regex(c.shared))) << Shared();
    EXPECT_TRUE(std::regex_match(Verbose(), std::regex(c.verbose))) << Verbose();
  }
}

// Without SetVerbose(1) a LOG_VERBOSE line is dropped and a LOG_BOTH line reaches the shared file
// alone. The verbose file is not even created.
TEST_F(SetupLogTest, VerboseLinesOnlyWhileVerbose) {
  CCmpLog log(u"component.log", nullptr);
  ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
  log.Write(LOG_VERBOSE, LOG_INFORMATION, __FILE__, __LINE__, u"hidden");
  log.Write(LOG_BOTH, LOG_INFORMATION, nullptr, 0, u"shown");
  log.Close();
  EXPECT_EQ(Shared(), "shown");
  EXPECT_FALSE(fs::exists(LogFolder() / "component.log"));
}

// The first text must arrive uncut at 5002 characters, 5000 of them "x" plus two brackets. The
// shared file holds one-byte text: the accented e becomes E9, and each of the two Japanese
// characters, which have no such byte, becomes "?". Write adds no line end, so the second text
// follows the bracket directly.
TEST_F(SetupLogTest, LongAndNonAnsiTexts) {
  CCmpLog log(u"component.log", nullptr);
  ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
  std::u16string long_text(5000, u'x');
  log.Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, u"[%s]", long_text.c_str());
  log.Write(LOG_SHARED, LOG_INFORMATION, nullptr, 0, u"caf\u00E9 \u65E5\u672C");
  log.Close();
  EXPECT_EQ(Shared(), "[" + std::string(5000, 'x') + "]caf\xE9 ??");
}

TEST_F(SetupLogTest, SessionBanners) {
  CCmpLog log(u"component.log", nullptr);
  log.SetStubVersion(u"3.4.0.0");
  log.SetVerbose(1);
  ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
  log.WriteSessionStart();
  log.WriteSessionEnd(3);
  log.Close();
  const std::string rule(75, '=');
  // Covers the verbose file from the first rule of 75 equals signs to the last. Only this banner
  // carries the stub version, set before WriteSessionStart, and its date line must have two parts
  // with a blank between them. The version may be empty. The 3 given to WriteSessionEnd comes back
  // as "Return Code (3)".
  std::regex verbose(rule +
                     "\r\nSource:          [^\r]+\r\nVersion:         [^\r]*\r\nStub Version:    "
                     "3\\.4\\.0\\.0\r\nLog Date:        [^\r]+ [^\r]+\r\n\r\nVerbose Log Session "
                     "Start \\.\\.\\.\r\n\r\n\r\n\r\nLog Session End\\. \\[[^\\]]+\\]\r\nReturn "
                     "Code \\(3\\)\r\n" +
                     rule + "\r\n\r\n");
  std::regex shared(rule +
                    "\r\nSource:          [^\r]+\r\nVersion:         [^\r]*\r\nLog Date:        "
                    "[^\r]+\r\n\r\nLog Session Start\\.\\.\\.\r\n\r\n\r\n\r\nLog Session End\\. "
                    "\\[[^\\]]+\\]\r\nReturn Code \\(3\\)\r\n" +
                    rule + "\r\n\r\n");
  EXPECT_TRUE(std::regex_match(Verbose(), verbose)) << Verbose();
  EXPECT_TRUE(std::regex_match(Shared(), shared)) << Shared();
}

// Both logs hold the same shared file open at once. The lines must come out in the order of the
// Write calls, so a log may neither hold lines back nor write at an old position of its own, which
// would overwrite the other's text.
TEST_F(SetupLogTest, TwoLogsAppendToOneFileInTurn) {
  CCmpLog engine(u"engine.log", nullptr);
  CCmpLog plugin(u"plugin.log", nullptr);
  ASSERT_EQ(engine.Open(), CMPLOG_SUCCESS);
  ASSERT_EQ(plugin.Open(), CMPLOG_SUCCESS);
  engine.Write(LOG_SHARED, 0, nullptr, 0, u"engine 1\r\n");
  plugin.Write(LOG_SHARED, 0, nullptr, 0, u"plugin 1\r\n");
  engine.Write(LOG_SHARED, 0, nullptr, 0, u"engine 2\r\n");
  plugin.Write(LOG_SHARED, 0, nullptr, 0, u"plugin 2\r\n");
  engine.Close();
  plugin.Close();
  EXPECT_EQ(Shared(), "engine 1\r\nplugin 1\r\nengine 2\r\nplugin 2\r\n");
  // The file is appended to, never truncated.
  CCmpLog again(u"again.log", nullptr);
  ASSERT_EQ(again.Open(), CMPLOG_SUCCESS);
  again.Write(LOG_SHARED, 0, nullptr, 0, u"later");
  again.Close();
  EXPECT_EQ(Shared(), "engine 1\r\nplugin 1\r\nengine 2\r\nplugin 2\r\nlater");
}

// Name and directory can be asked for before Open. Without a name the log makes one up from "_CP",
// one to four hexadecimal digits and ".TMP"; without a directory it takes the default log folder.
TEST_F(SetupLogTest, RecordsAndNames) {
  CCmpLog named(u"component.log", u"C:\\other\\");
  EXPECT_EQ(winplat::ToUtf8(named.GetVerboseLogName()), "component.log");
  EXPECT_EQ(winplat::ToUtf8(named.GetVerboseLogDirectory()), "C:\\other\\");
  CCmpLog temporary(nullptr, nullptr);
  EXPECT_TRUE(std::regex_match(winplat::ToUtf8(temporary.GetVerboseLogName()),
                               std::regex("_CP[0-9A-F]{1,4}\\.TMP")))
      << winplat::ToUtf8(temporary.GetVerboseLogName());
  EXPECT_EQ(winplat::ToUtf8(temporary.GetVerboseLogDirectory()), "C:\\ruvizavuv\\log\\");
  EXPECT_EQ(temporary.SetVerbose(1), 1);
  EXPECT_EQ(temporary.IsVerbose(), 1);
}

TEST_F(SetupLogTest, DirectoryTooLong) {
  // The directory has 3 + 300 + 1 = 304 characters, more than MAX_PATH, which is 260. A
  // constructor cannot return a result, so the failure is kept as the error code; Open then
  // refuses, and a later Write is dropped without creating the shared file.
  std::u16string deep = u"C:\\" + std::u16string(300, u'd') + u"\\";
  CCmpLog log(u"component.log", deep.c_str());
  EXPECT_EQ(log.GetErrorCode(), CMPLOG_PATH_TOO_LONG);
  EXPECT_EQ(log.Open(), CMPLOG_OPEN_FAILED);
  log.Write(LOG_BOTH, 0, nullptr, 0, u"dropped");
  EXPECT_FALSE(fs::exists(LogFolder() / "zpksetup.log"));
}

TEST_F(SetupLogTest, OpenFailure) {
  // The log folder's place is taken by a file.
  fs::create_directories(LogFolder().parent_path());
  std::ofstream(LogFolder()).put('x');
  CCmpLog log(u"component.log", nullptr);
  log.SetVerbose(1);
  EXPECT_EQ(log.Open(), CMPLOG_OPEN_FAILED);
}

TEST_F(SetupLogTest, WritesAfterCloseReachNoOtherFile) {
  CCmpLog log(u"component.log", nullptr);
  ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
  log.Close();
  // A file opened now may get the handle value the log had.
  HANDLE other =
      CreateFileW(u"C:\\other.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  log.Write(LOG_SHARED, 0, nullptr, 0, u"late line");
  CloseHandle(other);
  EXPECT_EQ(Read(folder_.path() / "fs" / "C" / "other.txt"), "");
  // The late line must not reach the log's own file either: a closed log drops it and does not
  // open the file again.
  EXPECT_EQ(Shared(), "");
}

// Gives each test an open verbose log named plugin.log in the default folder. The base SetUp has
// to run first, because Open needs the machine folder. The tests close the log before they read
// its file, so the Close in TearDown is a second one, and Close must bear that.
class MoveVerboseLogTest : public SetupLogTest {
 protected:
  void SetUp() override {
    SetupLogTest::SetUp();
    log_.SetVerbose(1);
    ASSERT_EQ(log_.Open(), CMPLOG_SUCCESS);
  }
  void TearDown() override { log_.Close(); }
  CCmpLog log_{u"plugin.log", nullptr};
};

// Three calls must leave the log where it is: one with its present name and folder, one with a
// null name and one with an empty name. For the last two the different folder does not matter.
TEST_F(MoveVerboseLogTest, SameNameAndFolderChangesNothing) {
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u"kept");
  log_.MoveVerboseLog(u"plugin.log", u"C:\\ruvizavuv\\log\\");
  log_.MoveVerboseLog(nullptr, u"C:\\elsewhere\\");
  log_.MoveVerboseLog(u"", u"C:\\elsewhere\\");
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u" and more");
  log_.Close();
  EXPECT_EQ(Verbose("plugin.log"), "kept and more");
}

// No file has the new name yet, so the old log takes it over with its text. Lines from before and
// after the move end up in one file, the old name is gone, and GetVerboseLogName reports the new
// one.
TEST_F(MoveVerboseLogTest, RenamedWhenTheNewFileIsMissing) {
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u"before ");
  log_.MoveVerboseLog(u"nic.exe.log", u"C:\\ruvizavuv\\log\\");
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u"after");
  log_.Close();
  EXPECT_FALSE(fs::exists(LogFolder() / "plugin.log"));
  EXPECT_EQ(Verbose("nic.exe.log"), "before after");
  EXPECT_EQ(winplat::ToUtf8(log_.GetVerboseLogName()), "nic.exe.log");
}

TEST_F(MoveVerboseLogTest, AppendedToAnExistingFile) {
  // The folder is there already, because SetUp opened log_; otherwise this stream would fail to
  // create the file.
  std::ofstream(LogFolder() / "engine.log", std::ios::binary) << "engine lines\r\n";
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u"plugin lines\r\n");
  // The target has lines of its own, which must stay in front: engine's line first, then the text
  // moved from plugin.log, then whatever is written after the move.
  log_.MoveVerboseLog(u"engine.log", u"C:\\ruvizavuv\\log\\");
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u"later\r\n");
  log_.Close();
  EXPECT_FALSE(fs::exists(LogFolder() / "plugin.log"));
  EXPECT_EQ(Verbose("engine.log"), "engine lines\r\nplugin lines\r\nlater\r\n");
}

TEST_F(MoveVerboseLogTest, AnEmptyOldLogMovesToo) {
  std::ofstream(LogFolder() / "engine.log", std::ios::binary) << "engine lines\r\n";
  // Nothing has been written to plugin.log so far. The move must still remove the empty file and
  // send the next line to engine.log.
  log_.MoveVerboseLog(u"engine.log", u"C:\\ruvizavuv\\log\\");
  log_.Write(LOG_VERBOSE, 0, nullptr, 0, u"later\r\n");
  log_.Close();
  EXPECT_FALSE(fs::exists(LogFolder() / "plugin.log"));
  EXPECT_EQ(Verbose("engine.log"), "engine lines\r\nlater\r\n");
}

}  // namespace
