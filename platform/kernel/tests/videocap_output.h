// What the capture tool prints for the test's machine, read from its own process; the test
// program defines VIDEOCAP_PATH.
#pragma once
#include <cstdio>
#include <string>

namespace videotest {

inline std::string VideocapOutput() {
  std::string out;
  FILE* p = ::popen((std::string(VIDEOCAP_PATH) + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  return out;
}

}  // namespace videotest
