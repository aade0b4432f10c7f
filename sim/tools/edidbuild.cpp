// Writes the EDID block a simulated monitor answers (the video chip's "edid" kinds: 1.3, 1.2,
// digital, interlaced, bad-checksum) to a file, 128 bytes, for readers outside the simulation.
//
//   edidbuild <kind> <file>
#include <cstdio>
#include <string>

#include "sim/hw/models/video_chip.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: edidbuild <kind> <file>\n");
    return 2;
  }
  const std::string kind = argv[1];
  static const char* const kKinds[] = {"1.3", "1.2", "digital", "interlaced", "bad-checksum"};
  bool known = false;
  for (const char* k : kKinds) known = known || kind == k;
  if (!known) {
    std::fprintf(stderr, "edidbuild: '%s' is not 1.3, 1.2, digital, interlaced or bad-checksum\n",
                 argv[1]);
    return 2;
  }
  const auto block = sim::BuildEdid(sim::VideoChipEdidOptions(kind));
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fclose(f) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
