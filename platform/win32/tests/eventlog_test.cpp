/*
 * Checks Win32 event log calls against a simulated machine: the tests write entries through the
 * Windows functions, then read them back through sim::EventLog or look at GetLastError. The
 * fixture opens a machine folder before each test, and the log and registry are both reached
 * through sim::Machine::Current(). Cases cover stored fields, choice of log by registry key,
 * refused calls, parallel writers and damaged files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine/eventlog.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"

namespace {

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is lower case here, while the tests expect EVHOST in records and use \\EVHOST as a
    // server name, so the upper-casing is covered too.
    folder_.Open("evtlog", simtest::MachineDescription().MachineName("evhost"));
    // Faults are cleared both before and after each test, so one injected by a test that stops
    // early at an ASSERT cannot reach the next.
    sim::ClearFaults();
  }
  void TearDown() override { sim::ClearFaults(); }
  sim::EventLog& Log() { return sim::Machine::Current().Get<sim::EventLog>(); }

  simtest::MachineFolder folder_;
};

TEST_F(EventLogTest, EntriesKeepSourceTypeCategoryIdStringsAndData) {
  HANDLE source = RegisterEventSourceW(nullptr, WSTR("nictherm"));
  ASSERT_NE(source, nullptr);
  LPCWSTR one[1] = {WSTR("Unable to find OCSD devices")};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, one, nullptr));
  // The wide character U+00E9 must come back as the two UTF-8 bytes C3 A9, since records hold
  // narrow strings.
  LPCWSTR two[2] = {WSTR("first \u00E9"), WSTR("second")};
  const BYTE data[3] = {1, 2, 3};
  // ReportEventW takes a non-const data pointer, hence the cast.
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 7, 0xC0000104, nullptr, 2, sizeof(data),
                           two, const_cast<BYTE*>(data)));
  // A server name of "." means the local machine, as null does above. The ANSI calls must land in
  // the same log, giving the third record.
  HANDLE ansi = RegisterEventSourceA(".", "KavrelMonitor");
  ASSERT_NE(ansi, nullptr);
  LPCSTR text[1] = {"Fan 3 failed"};
  ASSERT_TRUE(ReportEventA(ansi, EVENTLOG_WARNING_TYPE, 2, 1003, nullptr, 1, 0, text, nullptr));
  EXPECT_TRUE(DeregisterEventSource(source));
  EXPECT_TRUE(DeregisterEventSource(ansi));

  std::string error;
  auto records = Log().Read("Application", &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].record_number, 1u);
  EXPECT_EQ(records[0].source, "nictherm");
  EXPECT_EQ(records[0].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(records[0].event_id, 0u);
  EXPECT_EQ(records[0].strings, std::vector<std::string>{"Unable to find OCSD devices"});
  EXPECT_EQ(records[0].computer, "EVHOST");
  EXPECT_NE(records[0].time_generated, 0u);
  EXPECT_EQ(records[1].record_number, 2u);
  EXPECT_EQ(records[1].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(records[1].category, 7);
  EXPECT_EQ(records[1].event_id, 0xC0000104u);
  EXPECT_EQ(records[1].strings, (std::vector<std::string>{"first \xC3\xA9", "second"}));
  EXPECT_EQ(records[1].data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(records[2].source, "KavrelMonitor");
  EXPECT_EQ(records[2].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(records[2].category, 2);
  EXPECT_EQ(records[2].event_id, 1003u);
  EXPECT_EQ(records[2].strings, std::vector<std::string>{"Fan 3 failed"});
}

TEST_F(EventLogTest, ASourceRegisteredUnderALogWritesThere) {
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  // The key names the source in lower case and the registration below uses upper case, so the
  // match has to ignore case.
  ASSERT_EQ(reg.CreateKey("HKLM\\System\\CurrentControlSet\\Services\\EventLog\\System\\wnxekon3"),
            0u);
  HANDLE source = RegisterEventSourceW(nullptr, WSTR("WNXEKON3"));
  LPCWSTR text[1] = {WSTR("driver loaded")};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 5, nullptr, 1, 0, text, nullptr));
  DeregisterEventSource(source);
  EXPECT_TRUE(Log().Read("Application").empty());
  ASSERT_EQ(Log().Read("System").size(), 1u);
  // Reading the empty Application log above must not make it appear in this list.
  EXPECT_EQ(Log().Logs(), std::vector<std::string>{"System"});
}

TEST_F(EventLogTest, BadCallsAreRefused) {
  LPCWSTR text[1] = {WSTR("x")};
  // No registration returned this handle value, so the report must fail before anything is
  // written.
  EXPECT_FALSE(ReportEventW(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff8)),
                            EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, text, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegisterEventSourceW(nullptr, WSTR("")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegisterEventSourceW(WSTR("\\\\otherhost"), WSTR("x")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  // The machine's own name with leading backslashes is accepted, unlike the other host above.
  HANDLE source = RegisterEventSourceW(WSTR("\\\\EVHOST"), WSTR("Test"));
  ASSERT_NE(source, nullptr);
  // Event types are single values; 3 would be error (1) and warning (2) combined, so it is
  // refused.
  EXPECT_FALSE(ReportEventW(source, 3, 0, 0, nullptr, 1, 0, text, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A string count of 1 with a null array is refused, as are 4 data bytes with a null pointer
  // below.
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 4, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The report that follows has valid arguments, so its disk-full error can come only from the
  // injected fault.
  sim::FailCall("ReportEventW", ERROR_DISK_FULL, 1);
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, text, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_TRUE(DeregisterEventSource(source));
  EXPECT_FALSE(DeregisterEventSource(source));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(EventLogTest, ConcurrentWritersGetDistinctSequenceNumbers) {
  // Results are not checked inside the threads; a failed report shows up later as a total below 4
  // x 40 = 160.
  auto writer = [](int id) {
    HANDLE source = RegisterEventSourceA(nullptr, ("writer" + std::to_string(id)).c_str());
    for (int i = 0; i < 40; ++i) {
      std::string text = std::to_string(i);
      LPCSTR strings[1] = {text.c_str()};
      ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, static_cast<DWORD>(i), nullptr, 1, 0,
                   strings, nullptr);
    }
    DeregisterEventSource(source);
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < 4; ++id) threads.emplace_back(writer, id);
  for (auto& t : threads) t.join();
  auto records = Log().Read();
  ASSERT_EQ(records.size(), 160u);
  // Record i must carry number i + 1, so a duplicate, a gap or a wrong order fails.
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].record_number, i + 1);
}

TEST_F(EventLogTest, ADamagedLogIsReadUpToTheDamageAndNotAppendedTo) {
  HANDLE source = RegisterEventSourceW(nullptr, WSTR("Test"));
  LPCWSTR text[1] = {WSTR("entry")};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, text, nullptr));
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 2, nullptr, 1, 0, text, nullptr));
  const std::string file = Log().LogFile("Application");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Dropping the last 3 bytes cuts into the second record only, so one is still readable. The
  // temporary stream closes at the end of the statement, which flushes the bytes before the read.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 3);
  std::string error;
  auto records = Log().Read("Application", &error);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_NE(error.find("damaged record"), std::string::npos);

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "not an event log at all";
  EXPECT_FALSE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 3, nullptr, 1, 0, text, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_EVENTLOG_FILE_CORRUPT));
  std::ifstream in(file, std::ios::binary);
  // The refused report must leave the unrecognised contents exactly as they were.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not an event log at all");
  DeregisterEventSource(source);
}

}  // namespace
