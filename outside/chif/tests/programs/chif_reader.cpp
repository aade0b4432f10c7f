// A second process that uses the channel interface driver in its machine's kernel host, then
// ends in one of several ways.
//   chif_reader <ready file> <go file> read     opens "\\.\Global\EKONCHIF", starts a read that
//        pends (no reply waits), writes "pending" to the ready file, and once the go file exists
//        ends the process with the read still pending and the handle open.
//   chif_reader <ready file> <go file> legacy <n>   opens a legacy channel, makes n Get Device ID
//        exchanges through its rings and writes "<open result> <good exchanges> <doorbells>"; once
//        the go file exists it closes the channel and ends.
//   chif_reader <ready file> <go file> legacy-exit  opens a legacy channel, makes one exchange,
//        writes "mapped" and, once the go file exists, ends with the rings still mapped.
//   chif_reader <ready file> <go file> wait <event name>   opens the named event, writes
//        "waiting" and waits for it (up to 30 seconds); exit code 0 when it was set.
// Exit code 0 when the steps went as described, 1 when not, 2 on bad arguments.
#include <unistd.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chif_channel.h"
#include "chif/testing/chif_legacy_client.h"

namespace {

void WaitForGo(const std::string& go) {
  for (int i = 0; i < 30000 && !std::filesystem::exists(go); ++i) ::usleep(1000);
}

// Get Device ID with `sequence`, as the monitor frames it.
std::vector<uint8_t> DeviceIdRequest(int sequence) {
  return {10, 0, static_cast<uint8_t>(sequence), 0, 0, 0, 1, 0, 0x06 << 2, 0x01};
}

bool GoodDeviceIdReply(const std::vector<uint8_t>& reply, int sequence) {
  return reply.size() >= 26 && (reply[0] | reply[1] << 8) == 26 && reply[2] == sequence &&
         reply[9] == 0x01 && reply[10] == 0;
}

int LegacyExchanges(const std::string& ready, const std::string& go, int count) {
  simtest::ChifLegacyClient client;
  const uint32_t result = client.Open();
  int good = 0;
  for (int i = 0; result == 0 && i < count; ++i) {
    const int sequence = i % 64 + 1;
    std::vector<uint8_t> reply;
    if (client.Send(DeviceIdRequest(sequence)) == 0 && client.Receive(&reply, 1024, 10000) == 0 &&
        GoodDeviceIdReply(reply, sequence))
      ++good;
  }
  std::vector<uint8_t> none;
  const bool nothing_left = result != 0 || client.Receive(&none, 1024, 0) == 21;
  std::ofstream(ready) << result << ' ' << good << ' ' << client.Doorbells() << '\n' << std::flush;
  WaitForGo(go);
  client.Close();
  return nothing_left ? 0 : 1;
}

int LegacyExit(const std::string& ready, const std::string& go) {
  static simtest::ChifLegacyClient client;  // never closed: the process ends with it open
  std::vector<uint8_t> reply;
  if (client.Open() != 0 || client.Send(DeviceIdRequest(1)) != 0 ||
      client.Receive(&reply, 1024, 10000) != 0 || !GoodDeviceIdReply(reply, 1))
    return 1;
  std::ofstream(ready) << "mapped\n" << std::flush;
  WaitForGo(go);
  ExitProcess(0);
}

int WaitForEvent(const std::string& ready, const std::string& name) {
  HANDLE event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (!event) return 1;
  std::ofstream(ready) << "waiting\n" << std::flush;
  const DWORD waited = WaitForSingleObject(event, 30000);
  CloseHandle(event);
  return waited == WAIT_OBJECT_0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: chif_reader ready-file go-file read|legacy n|legacy-exit|wait name\n");
    return 2;
  }
  const std::string ready = argv[1], go = argv[2], mode = argv[3];
  if (mode == "legacy" && argc == 5) return LegacyExchanges(ready, go, std::atoi(argv[4]));
  if (mode == "legacy-exit") return LegacyExit(ready, go);
  if (mode == "wait" && argc == 5) return WaitForEvent(ready, argv[4]);
  if (mode != "read") return 2;
  HANDLE h = CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  static std::vector<uint8_t> reply(1024);
  static OVERLAPPED read{};
  read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  if (ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, &read) ||
      GetLastError() != ERROR_IO_PENDING)
    return 1;
  std::ofstream(ready) << "pending\n" << std::flush;
  WaitForGo(go);
  ExitProcess(0);  // the read still pending, the handle still open
}
