// Transfer lists in programmed I/O: buffers of pool memory (or service blocks) whose stretches the
// driver pushes through the register window itself, 16 FIFO entries at a time.
#include "transfer.h"

namespace {

// Keeps a ring of equally sized buffers that a writer fills with 32-bit words, and feeds those
// words to the engine by CPU register writes. The first open grows the ring and may take a buffer,
// play copies a stretch of words into the window, and the last close frees everything. A node's
// taken flag is what take, release and the pending check share. Callers reach these routines
// through the operations table at the end.
constexpr ULONG kPioChainModeRegister = 0x1E54;
constexpr ULONG kPioFifoGroup = 16;

// The buffer must go back to the allocator it came from, so the service-block option has to stay
// unchanged while nodes exist. It is freed first because its address is held in the node.
void PioFreeNode(DvPdev* pdev, DvTransferList* list, DvTransferNode* node) {
  if (list->options & kDvTransferOptionServiceBlocks)
    FreeServiceBlock(list->shared, pdev->driver, node->buffer);
  else
    FreeMiniportPool(pdev->driver, node->buffer);
  FreeMiniportPool(pdev->driver, node);
}

// Removes the node before the head while more than n remain; then a fresh buffer for the writer.
void PioTrim(DvPdev* pdev, DvTransferList* list, ULONG n) {
  while (list->node_count > n && list->head != nullptr) {
    DvTransferNode* last = list->head->previous;
    if (last == list->head) {
      list->head = nullptr;
    } else {
      last->previous->next = list->head;
      list->head->previous = last->previous;
    }
    // Cleared before the node is freed, so that the flag reset after the loop does not write into
    // freed memory.
    if (list->current == last) list->current = nullptr;
    PioFreeNode(pdev, list, last);
    --list->node_count;
  }
  if (list->node_count != 0) {
    // The writer's old buffer becomes free again, so it may be the one taken next.
    if (list->current != nullptr) list->current->flags = 0;
    list->current = nullptr;
    DvTakeUntilFree(pdev, list);
  } else {
    list->head = list->current = nullptr;
    list->start = list->end = list->write = nullptr;
  }
}

// Grows the ring to n nodes, each inserted before the head; a failure trims back.
BOOL PioGrow(DvPdev* pdev, DvTransferList* list, ULONG n) {
  const ULONG before = list->node_count;
  while (list->node_count < n) {
    auto* node =
        static_cast<DvTransferNode*>(AllocMiniportPool(pdev->driver, sizeof(DvTransferNode)));
    void* buffer = nullptr;
    if (node != nullptr) {
      std::memset(node, 0, sizeof *node);
      if (list->options & kDvTransferOptionServiceBlocks) {
        // Service blocks come in whole 4096-byte pages, rounded up: 5000 bytes take 2 pages.
        buffer =
            AllocServiceBlock(list->shared, pdev->driver, (list->buffer_size + 4095) / 4096, 1);
        if (buffer != nullptr) node->bus = ServiceBlockBusAddress(buffer);
      } else {
        buffer = AllocMiniportPool(pdev->driver, list->buffer_size);
      }
    }
    if (buffer == nullptr) {
      // This node is not linked yet, so the trim below would not find it.
      if (node != nullptr) FreeMiniportPool(pdev->driver, node);
      PioTrim(pdev, list, before);
      return FALSE;
    }
    node->buffer = static_cast<uint32_t*>(buffer);
    if (list->head == nullptr) {
      node->next = node->previous = node;
      list->head = node;
    } else {
      node->next = list->head;
      node->previous = list->head->previous;
      list->head->previous->next = node;
      list->head->previous = node;
    }
    ++list->node_count;
  }
  return TRUE;
}

BOOL PioTake(DvPdev*, DvTransferList* list, DvTransferNode** node, uint32_t** start, uint32_t** end,
             uint32_t taken) {
  DvTransferNode* n = list->head;
  // The ring has no null end, so the node count stops the search when every buffer is taken.
  for (ULONG i = 0; n != nullptr && i < list->node_count; ++i, n = n->next)
    if ((n->flags & kDvNodeTaken) == 0) {
      // Without the taken bit in the argument, the buffer is handed out but stays free for the
      // next caller.
      n->flags |= taken & kDvNodeTaken;
      *node = n;
      *start = n->buffer;
      *end = n->buffer + list->node_buffer_size / 4;
      return TRUE;
    }
  return FALSE;
}

BOOL PioOpen(DvPdev* pdev, DvTransferList* list, BOOL take) {
  // Later opens only raise the count and share the ring and write position.
  if (list->open_count == 0) {
    if (!PioGrow(pdev, list, list->buffers_wanted)) return FALSE;
    if (take && !PioTake(pdev, list, &list->current, &list->start, &list->end, 1)) return FALSE;
    list->write = list->start;
  }
  ++list->open_count;
  return TRUE;
}

BOOL PioClose(DvPdev* pdev, DvTransferList* list) {
  if (list->open_count == 1) PioTrim(pdev, list, 0);
  if (list->open_count > 0) --list->open_count;
  return TRUE;
}

BOOL PioRelease(DvPdev*, DvTransferList*, DvTransferNode* node) {
  node->flags = 0;
  return TRUE;
}

BOOL PioSetChainMode(DvPdev* pdev, DvTransferList*, uint32_t chain) {
  // The low bits 3 of the chain word become 12 in the register, two places higher; other words
  // leave the register untouched.
  if (chain == kDvChainWord)
    DvWrite8(pdev, kPioChainModeRegister, 0);
  else if (chain == (kDvChainWord | 3))
    DvWrite8(pdev, kPioChainModeRegister, 12);
  else
    return FALSE;
  return TRUE;
}

BOOL PioPlay(DvPdev* pdev, DvTransferList* list, DvTransferNode*, const uint32_t* first,
             const uint32_t* last, uint32_t) {
  PioSetChainMode(pdev, list, list->chain_word);
  DvWaitFifo(pdev, kPioFifoGroup);
  ULONG written = 0;
  for (const uint32_t* p = first; p < last; ++p) {
    // Room is claimed once per 16 words: 40 words wait before words 0, 16 and 32.
    if (written != 0 && written % kPioFifoGroup == 0) DvWaitFifo(pdev, kPioFifoGroup);
    DvWrite32(pdev, 0, *p);
    ++written;
  }
  return TRUE;
}

BOOL PioIsPending(DvPdev*, DvTransferList*, const DvTransferNode* node) {
  return node == nullptr || (node->flags & kDvNodeTaken) != 0;
}

void PioWaitIdle(DvPdev* pdev, DvTransferList*) {
  DvWaitEngineIdle(pdev);
}

}  // namespace

// Initialised by position, so the order must match the members of the structure.
const DvTransferOperations kDvPioTransferOperations = {
    PioOpen, PioClose, PioTake, PioRelease, PioSetChainMode, PioPlay, PioIsPending, PioWaitIdle};
