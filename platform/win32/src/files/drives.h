// Drives that the machine's description names besides its fixed C: drive:
//   [drive D] type = fixed | removable | cdrom, medium = yes | no (yes), free = <size>
// A drive with a medium has its folder fs/<letter> from the machine's start (so its root can be
// read); one without a medium has none. `free` is what GetDiskFreeSpaceEx reports as free (to
// the caller and in total) on that drive, in place of the host file system's free space.
#pragma once
#include <cstdint>
#include <optional>

namespace winplat {

// DRIVE_* of a described drive, or nullopt for one the description does not name.
std::optional<unsigned> DescribedDriveType(char16_t letter);
std::optional<uint64_t> DescribedFreeSpace(char16_t letter);

}  // namespace winplat
