// The C runtime's memory routines for the Windows image: a display driver imports from the
// graphics engine alone, so it carries its own (the simulated build uses the C library's).
#ifdef _WIN32
#include <cstddef>

#define DV_NO_LOOP_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" DV_NO_LOOP_CALLS void* memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return to;
}

extern "C" DV_NO_LOOP_CALLS void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s)
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  else
    for (size_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
  return to;
}

extern "C" DV_NO_LOOP_CALLS void* memset(void* to, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(value);
  return to;
}
#endif
