// A second process that uses the channel interface driver in its machine's kernel host, then
// ends in one of two ways.
//   chif_reader <ready file> <go file> read     opens "\\.\Global\EKONCHIF", starts a read that
//        pends (no reply waits), writes "pending" to the ready file, and once the go file exists
//        ends the process with the read still pending and the handle open.
//   chif_reader <ready file> <go file> legacy   asks the legacy control device for a channel and
//        writes the open block's result field to the ready file.
// Exit code 0 when the steps went as described, 1 when not, 2 on bad arguments.
#include <unistd.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chif_channel.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: chif_reader ready-file go-file read|legacy\n");
    return 2;
  }
  const std::string ready = argv[1], go = argv[2], mode = argv[3];
  if (mode == "legacy") {
    HANDLE control = CreateFileW(chif::kLegacyDevicePath, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (control == INVALID_HANDLE_VALUE) return 1;
    chif::LegacyOpenBlock block{};
    block.send_count = block.receive_count = 2;
    block.send_buffer_size = block.receive_buffer_size = 1024;
    block.result = 4;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(control, chif::kIoctlLegacyOpenChannel, &block, sizeof block, &block, sizeof block,
                              &returned, nullptr);
    CloseHandle(control);
    std::ofstream(ready) << block.result << '\n' << std::flush;
    return ok ? 0 : 1;
  }
  if (mode != "read") return 2;
  HANDLE h = CreateFileW(chif::kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  static std::vector<uint8_t> reply(1024);
  static OVERLAPPED read{};
  read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  if (ReadFile(h, reply.data(), static_cast<DWORD>(reply.size()), &n, &read) || GetLastError() != ERROR_IO_PENDING)
    return 1;
  std::ofstream(ready) << "pending\n" << std::flush;
  for (int i = 0; i < 30000 && !std::filesystem::exists(go); ++i) ::usleep(1000);
  ExitProcess(0);  // the read still pending, the handle still open
}
