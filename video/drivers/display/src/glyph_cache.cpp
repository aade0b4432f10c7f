// The glyph cache's memory, font records, lookup, trimming and packing, flush and release.
#include "glyph_cache.h"

#include <cstring>

#include "stream.h"

namespace {

DvGlyphCache* CacheOf(DvPdev* pdev) {
  return static_cast<DvGlyphCache*>(pdev->glyph_cache);
}

void FreeBlocks(DvGlyphFont* font) {
  void* block = font->blocks;
  while (block != nullptr) {
    void* next = *static_cast<void**>(block);
    EngFreeMem(block);
    block = next;
  }
  font->blocks = nullptr;
  font->bytes_left = 0;
  font->position = nullptr;
}

void EmptyBuckets(DvGlyphFont* font) {
  for (DvCachedGlyph*& head : font->buckets) head = &font->sentinel;
}

DvCachedGlyph* TakeNode(DvGlyphFont* font) {
  if (font->bytes_left < sizeof(DvCachedGlyph)) {
    auto* block = static_cast<uint8_t*>(EngAllocMem(0, kDvNodeBlockBytes, kDvTag));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<void**>(block) = font->blocks;
    font->blocks = block;
    font->position = block + 8;
    font->bytes_left = kDvNodeBlockBytes - 8;
  }
  auto* node = reinterpret_cast<DvCachedGlyph*>(font->position);
  font->position += sizeof(DvCachedGlyph);
  font->bytes_left -= sizeof(DvCachedGlyph);
  return node;
}

// The cache whose list holds a record (null: none), kept in its sentinel's spare words.
DvGlyphCache* Owner(const DvGlyphFont* font) {
  DvGlyphCache* owner;
  std::memcpy(&owner, font->sentinel.spare, sizeof owner);
  return owner;
}
void SetOwner(DvGlyphFont* font, DvGlyphCache* owner) {
  std::memcpy(font->sentinel.spare, &owner, sizeof owner);
}

void Unlink(DvGlyphFont* font) {
  DvGlyphCache* owner = Owner(font);
  if (owner == nullptr) return;
  if (font->previous != nullptr)
    font->previous->next = font->next;
  else
    owner->fonts = font->next;
  if (font->next != nullptr) font->next->previous = font->previous;
  font->next = font->previous = nullptr;
  SetOwner(font, nullptr);
}

void Link(DvGlyphCache* cache, DvGlyphFont* font) {
  font->previous = nullptr;
  font->next = cache->fonts;
  if (cache->fonts != nullptr) cache->fonts->previous = font;
  cache->fonts = font;
  SetOwner(font, cache);
}

UCHAR Reversed(UCHAR b) {
  b = static_cast<UCHAR>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<UCHAR>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<UCHAR>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool Bit(const GLYPHBITS* bits, LONG stride, LONG x, LONG y) {
  return (bits->aj[y * stride + x / 8] >> (7 - x % 8)) & 1;
}

// Trims the glyph to its ink and packs it (most significant bit first) into the scratch buffer;
// the node gets its offsets, rows and width. False for a glyph too large for the cache.
bool TrimAndPack(DvGlyphCache* cache, DvCachedGlyph* node, const GLYPHBITS* bits, ULONG* count) {
  const LONG cx = bits->sizlBitmap.cx, cy = bits->sizlBitmap.cy, stride = (cx + 7) / 8;
  node->rows = 0;
  node->width_less_one = 0;
  node->x = bits->ptlOrigin.x;
  node->y = bits->ptlOrigin.y;
  *count = 0;
  if (cx <= 0 || cy <= 0) return true;
  if (cx > static_cast<LONG>(kDvGlyphMaxSize) || cy > static_cast<LONG>(kDvGlyphMaxSize))
    return false;
  LONG top = cy, bottom = -1, left = cx, right = -1;
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x)
      if (Bit(bits, stride, x, y)) {
        if (y < top) top = y;
        bottom = y;
        if (x < left) left = x;
        if (x > right) right = x;
      }
  if (bottom < 0) return true;  // no ink
  const LONG w = right - left + 1, h = bottom - top + 1;
  node->x += left;
  node->y += top;
  node->rows = static_cast<uint16_t>(h);
  node->width_less_one = static_cast<uint16_t>(w - 1);
  std::memset(cache->scratch, 0, sizeof cache->scratch);
  ULONG k = 0;
  for (LONG y = top; y <= bottom; ++y)
    for (LONG x = left; x <= right; ++x, ++k)
      if (Bit(bits, stride, x, y)) cache->scratch[k / 8] |= static_cast<UCHAR>(0x80 >> (k % 8));
  *count = k;
  return true;
}

// A view's copy of the trimmed glyph (w x h, packed in the scratch buffer) at bit address
// `first`: turned as the view turns, packed row after row at its turned width, lowest bit first.
void WriteViewCopy(DvPdev* pdev, DvGlyphCache* cache, const DvView& view, ULONG w, ULONG h,
                   ULONG first) {
  const bool rotated = (pdev->flags & kDvFlagRotatedRefresh) != 0;
  const ULONG turned_width = rotated ? h : w;
  UCHAR* to = cache->address + (first - cache->start) / 8;
  std::memset(to, 0, ((w * h + 31) & ~31u) / 8);
  for (ULONG v = 0; v < h; ++v)
    for (ULONG u = 0; u < w; ++u) {
      const ULONG k = v * w + u;
      if (!((cache->scratch[k / 8] >> (7 - k % 8)) & 1)) continue;
      ULONG column, row;
      if (!rotated)
        column = w - 1 - u, row = h - 1 - v;  // a half turn
      else if (view.direction == 0)
        column = h - 1 - v, row = u;  // (x, y) shows at (H - 1 - y, x)
      else
        column = v, row = w - 1 - u;  // (x, y) shows at (y, W - 1 - x)
      const ULONG bit = row * turned_width + column;
      to[bit / 8] |= static_cast<UCHAR>(1u << (bit % 8));
    }
}

}  // namespace

BOOL DvGlyphCacheCreate(DvPdev* pdev) {
  auto* cache =
      static_cast<DvGlyphCache*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DvGlyphCache), kDvTag));
  if (cache == nullptr) return FALSE;
  // A pinned heap block at the top of video memory, 1 KB aligned.
  DvHeapBlock* block =
      HeapAllocate(&pdev->heap.heap, kDvGlyphCacheBytes, 1024, kHeapPinned | kHeapTop);
  if (block == nullptr) {
    EngFreeMem(cache);
    return FALSE;
  }
  cache->block = block;
  cache->offset = static_cast<ULONG>(pdev->heap.heap.offset) + block->aligned_start;
  cache->address = pdev->frame_buffer + cache->offset;
  if (pdev->form_flags & (2 | 8)) {
    cache->origin = cache->offset;
    cache->start = 0;
  } else {
    cache->origin = pdev->desktop_start_bytes;
    cache->start = (cache->offset - pdev->desktop_start_bytes) * 8;
  }
  cache->end = cache->start + kDvGlyphCacheBytes * 8;
  cache->next = cache->start;
  cache->fonts = nullptr;
  pdev->glyph_cache = cache;
  pdev->flags |= kDvFlagGlyphCache;
  return TRUE;
}

void DvGlyphCacheRebase(DvPdev* pdev) {
  if (DvGlyphCache* cache = CacheOf(pdev)) cache->address = pdev->frame_buffer + cache->offset;
}

void DvGlyphCacheFlush(DvPdev* pdev) {
  DvGlyphCache* cache = CacheOf(pdev);
  if (cache == nullptr) return;
  cache->next = cache->start;
  for (DvGlyphFont* font = cache->fonts; font != nullptr; font = font->next) {
    EmptyBuckets(font);
    FreeBlocks(font);
  }
}

void DvGlyphCacheRelease(DvPdev* pdev) {
  DvGlyphCache* cache = CacheOf(pdev);
  if (cache == nullptr) return;
  // Fonts outlive the surface: their records stay with the font objects until DrvDestroyFont,
  // emptied and taken off the list here; a later cache takes them again at their next use.
  DvGlyphCacheFlush(pdev);
  while (cache->fonts != nullptr) Unlink(cache->fonts);
  pdev->glyph_cache = nullptr;
  pdev->flags &= ~kDvFlagGlyphCache;
  if (cache->block != nullptr) HeapFree(cache->block);
  EngFreeMem(cache);
}

DvGlyphFont* DvFontRecord(DvPdev* pdev, FONTOBJ* font) {
  DvGlyphCache* cache = CacheOf(pdev);
  if (font == nullptr || cache == nullptr) return nullptr;
  if (font->pvConsumer != nullptr) {
    auto* record = static_cast<DvGlyphFont*>(font->pvConsumer);
    if (Owner(record) != cache) {
      // Its glyphs were in another cache (or one since released).
      Unlink(record);
      EmptyBuckets(record);
      FreeBlocks(record);
      Link(cache, record);
    }
    return record;
  }
  auto* record =
      static_cast<DvGlyphFont*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DvGlyphFont), kDvTag));
  if (record == nullptr) return nullptr;
  record->sentinel.handle = 0xFFFFFFFF;
  record->sentinel.next = &record->sentinel;
  EmptyBuckets(record);
  Link(cache, record);
  font->pvConsumer = record;
  return record;
}

DvCachedGlyph* DvFindGlyph(DvPdev* pdev, DvGlyphFont* font, GLYPHPOS* glyph) {
  DvGlyphCache* cache = CacheOf(pdev);
  const HGLYPH handle = glyph->hg;
  DvCachedGlyph** link = &font->buckets[handle & 0xFF];
  while ((*link)->handle < handle) link = &(*link)->next;
  if ((*link)->handle == handle && *link != &font->sentinel) return *link;
  if (cache == nullptr || glyph->pgdf == nullptr || glyph->pgdf->pgb == nullptr) return nullptr;
  DvCachedGlyph* node = TakeNode(font);
  if (node == nullptr) return nullptr;
  std::memset(node, 0, sizeof *node);
  node->handle = handle;
  ULONG bits = 0;
  if (!TrimAndPack(cache, node, glyph->pgdf->pgb, &bits)) return nullptr;
  // One copy for the desktop and one for each view of a turned desktop.
  const DvView* views[2];
  const ULONG view_count = DvTurnedViews(pdev, views);
  const ULONG copy_bits = (bits + 31) & ~31u;
  const ULONG space = (1 + view_count) * copy_bits;
  if (cache->next + space >= cache->end) {
    // Glyphs already queued read the cache: the engine finishes them before it is rewritten, at
    // every flush (a long string fills it more than once). In every form: the programmed-I/O
    // form has not yet written this string's packets either.
    DvSynchronizeForCpu(pdev);
    DvGlyphCacheFlush(pdev);
    return DvFindGlyph(pdev, font, glyph);
  }
  node->first_bit = cache->next;
  node->last_bit = cache->next + (bits ? bits - 1 : 0);
  UCHAR* to = cache->address + (node->first_bit - cache->start) / 8;
  for (ULONG i = 0; i < (bits + 7) / 8; ++i) to[i] = Reversed(cache->scratch[i]);
  const ULONG w = node->width_less_one + 1u, h = node->rows;
  for (ULONG v = 0; v < view_count && bits != 0; ++v) {
    const ULONG first = node->first_bit + (1 + v) * copy_bits;
    WriteViewCopy(pdev, cache, *views[v], w, h, first);
    const bool rotated = (pdev->flags & kDvFlagRotatedRefresh) != 0;
    uint32_t* entry = rotated ? node->views[v] : node->single_view;
    entry[2] = rotated ? h : w;
    entry[3] = (rotated ? w : h) - 1;
    entry[4] = first;
    entry[5] = first + bits - 1;
  }
  cache->next += space;
  node->next = *link;
  *link = node;
  return node;
}

namespace dvddi {

void DestroyFont(FONTOBJ* font) {
  if (font == nullptr || font->pvConsumer == nullptr) return;
  auto* record = static_cast<DvGlyphFont*>(font->pvConsumer);
  Unlink(record);
  FreeBlocks(record);
  EngFreeMem(record);
  font->pvConsumer = nullptr;
}

}  // namespace dvddi

const uint32_t* DvGlyphViewCopy(const DvPdev* pdev, const DvCachedGlyph* glyph, ULONG index) {
  return (pdev->flags & kDvFlagRotatedRefresh) ? glyph->views[index] : glyph->single_view;
}
