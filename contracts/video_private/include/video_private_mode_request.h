// The mode request of the miniport's validate, set, complete and find requests (56 bytes): a
// size, the heads' size, a depth, the recipe of timing sources to use and the first 32 bytes of
// a display configuration.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
typedef struct _VIDEO_PRIV_MODE_REQUEST {
  uint32_t Width;          // 0: a listed width (the head's, or the desktop's for the n-th timing)
  uint32_t Height;         // 4
  uint32_t HeadWidth;      // 8: head 0's width; 0 takes the other size
  uint32_t HeadHeight;     // 12
  uint32_t Depth;          // 16: bits per pixel
  uint32_t RecipeKind;     // 20: 0 to 5
  uint32_t Configuration;  // 24: configuration bits of the request
  uint8_t SourceIds[8];    // 28
  uint8_t StepFlags[8];    // 36
  uint8_t MergeIds[8];     // 44
  uint32_t ConfigFlags;    // 52
} VIDEO_PRIV_MODE_REQUEST;
#pragma pack(pop)
static_assert(sizeof(VIDEO_PRIV_MODE_REQUEST) == 56);
static_assert(offsetof(VIDEO_PRIV_MODE_REQUEST, Depth) == 16);
static_assert(offsetof(VIDEO_PRIV_MODE_REQUEST, Configuration) == 24);
static_assert(offsetof(VIDEO_PRIV_MODE_REQUEST, ConfigFlags) == 52);
