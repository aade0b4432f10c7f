// The objects behind this process's handles as the kernel reaches them: a driver that serves a
// request of this process references one of its handles (an event it created) and later signals
// it and lets it go. The Win32 layer, which keeps the handle table, provides the operations; the
// kernel calls them in this process, or the kernel host asks this process for them over the
// connection of the file the request came on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

struct UserObjectOperations {
  // Looks the handle up: answers an NTSTATUS (0; 0xC0000008 invalid handle; 0xC0000024 an object
  // of another type than `type` ("Event"); 0xC0000022 access the handle was not opened for) and,
  // on success, a token that names the reference until it is released.
  std::function<uint32_t(uint64_t handle, const std::string& type, uint32_t access,
                         uint64_t* token)>
      reference;
  std::function<void(uint64_t token)> signal;
  std::function<void(uint64_t token)> release;
};

// Set once by the Win32 layer; returns true, for a static initializer.
bool SetUserObjectOperations(UserObjectOperations operations);
// 0xC0000008 (invalid handle) while no layer has set them.
uint32_t ReferenceUserObject(uint64_t handle, const std::string& type, uint32_t access,
                             uint64_t* token);
void SignalUserObject(uint64_t token);
void ReleaseUserObject(uint64_t token);

}  // namespace sim
