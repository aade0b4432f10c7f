// Transfer lists: small rings of buffers in which a writer builds engine packets away from the
// main command stream and hands finished stretches to the engine as secondary buffers (a 3-dword
// call in the main stream), or pushes them through the register window in programmed I/O. The
// adapter's auxiliary list lives in the shared command block (offset 88).
#pragma once
#include "stream.h"

struct DvTransferList;

// A ring node and its buffer (40 bytes, miniport pool).
struct DvTransferNode {
  uint32_t* buffer;
  uint32_t bus;
  uint32_t flags;            // bits 0-1 taken, bit 2 a command-kind block
  uint32_t call_position;    // bus address of the call that plays the buffer
  uint32_t call_generation;  // the main stream's buffer generation then
  DvTransferNode* next;
  DvTransferNode* previous;
};
static_assert(sizeof(DvTransferNode) == 40);

inline constexpr uint32_t kDvNodeTaken = 0x3, kDvNodeCommandKind = 0x4;

// The list's operations, in this order.
struct DvTransferOperations {
  BOOL (*open)(DvPdev* pdev, DvTransferList* list, BOOL take);
  BOOL (*close)(DvPdev* pdev, DvTransferList* list);
  BOOL (*take)
  (DvPdev* pdev, DvTransferList* list, DvTransferNode** node, uint32_t** start, uint32_t** end,
   uint32_t taken);
  BOOL (*release)(DvPdev* pdev, DvTransferList* list, DvTransferNode* node);
  BOOL (*set_chain_mode)(DvPdev* pdev, DvTransferList* list, uint32_t chain);
  BOOL (*play)
  (DvPdev* pdev, DvTransferList* list, DvTransferNode* node, const uint32_t* first,
   const uint32_t* last, uint32_t chain);
  BOOL (*is_pending)(DvPdev* pdev, DvTransferList* list, const DvTransferNode* node);
  void (*wait_idle)(DvPdev* pdev, DvTransferList* list);
};

// 192 bytes of miniport pool; fields in order.
struct DvTransferList {
  uint32_t size, form, open_count;
  CommandStream* stream;
  VIDEO_PRIV_SHARED_BLOCK* shared;
  uint32_t buffers_wanted, buffer_size, options;
  DvTransferNode* head;
  DvTransferNode* candidate;
  uint32_t node_count, node_buffer_size;
  DvTransferNode* current;
  uint32_t* start;
  uint32_t* end;
  uint32_t* write;
  uint32_t chain_word, end_mode_bits, call_size;
  DvTransferOperations ops;
  uint8_t reserved[8];
};
static_assert(sizeof(DvTransferList) == 192);

inline constexpr uint32_t kDvChainWord = 0x91900000;
inline constexpr uint32_t kDvTransferOptionServiceBlocks = 0x1, kDvTransferOptionPio = 0x2;
// The auxiliary list: 4 buffers of 32 KB.
inline constexpr uint32_t kDvAuxiliaryBufferBytes = 32768, kDvAuxiliaryBuffers = 4;

DvTransferList* CreateTransferList(DvPdev* pdev, CommandStream* stream, ULONG buffer_size,
                                   ULONG buffers_wanted, ULONG options);
void DestroyTransferList(DvPdev* pdev, DvTransferList* list);
// Fills the operation table for the list's form (also after a mode change).
void DvFillTransferOperations(DvTransferList* list);
// The lists in the shared block's three slots get their operations again.
void DvReloadTransferOperations(DvPdev* pdev);

// The auxiliary list of the shared block (null when none); created there on first need.
DvTransferList* DvAuxiliaryList(const DvPdev* pdev);
DvTransferList* DvCreateAuxiliaryList(DvPdev* pdev);
// Forgets the slot and destroys the list when nobody holds it open.
void DvDropAuxiliaryList(DvPdev* pdev);

// The writer's protocol: room for `bytes` at the write position (the current buffer played and
// the next one taken when it lacks them); play what was written since the buffer start and move
// start and write position to the next 32-byte boundary.
uint32_t* DvTransferRoom(DvPdev* pdev, DvTransferList* list, ULONG bytes);
void DvTransferFlush(DvPdev* pdev, DvTransferList* list);

// The two forms' operations (transfer_pio.cpp, transfer_dma.cpp) and the ring shared by both.
extern const DvTransferOperations kDvPioTransferOperations;
extern const DvTransferOperations kDvDmaTransferOperations;
BOOL DvTakeUntilFree(DvPdev* pdev, DvTransferList* list);
