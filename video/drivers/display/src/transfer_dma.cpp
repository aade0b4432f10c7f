// Transfer lists in the DMA forms: buffers from the miniport's block service, each stretch played
// by a 3-dword secondary call in the main stream; a buffer is reused only once the engine's fetch
// address has passed the call that plays it.
#include <cstring>

#include "transfer.h"

namespace {

// Size of the three counted dwords of a call. DmaIsPending takes it off the fetch address, so a
// call the engine may still be reading counts as pending.
constexpr uint32_t kDmaCallBytes = 12;

bool DmaCommandKind(const DvTransferList* list) {
  return list->form == kFormDmaCommand;
}

void DmaFreeNode(DvPdev* pdev, DvTransferList* list, DvTransferNode* node) {
  // The flag set in DmaGrow decides which allocator the block goes back to, so it has to stay with
  // the node for its whole life.
  if (node->flags & kDvNodeCommandKind)
    FreeCommandBlock(list->shared, pdev->driver, node->buffer);
  else
    FreeServiceBlock(list->shared, pdev->driver, node->buffer);
  FreeMiniportPool(pdev->driver, node);
}

void DmaUnlink(DvTransferNode* node) {
  node->previous->next = node->next;
  node->next->previous = node->previous;
}

// Removes the node after the head while more than n remain; the writer then takes a fresh buffer.
void DmaTrim(DvPdev* pdev, DvTransferList* list, ULONG n) {
  // New nodes go in right behind the head, so taking head->next removes the latest additions first
  // and the head last. DmaIsPending is not asked here: the callers reach this only after
  // DvStreamSynchronize.
  while (list->node_count > n && list->head != nullptr) {
    DvTransferNode* victim = list->head->next;
    if (victim == list->head) {
      list->head = nullptr;
    } else {
      DmaUnlink(victim);
    }
    if (list->current == victim) list->current = nullptr;
    DmaFreeNode(pdev, list, victim);
    --list->node_count;
  }
  // The old candidate may be one of the freed nodes, so the search restarts at the head.
  list->candidate = list->head;
  if (list->node_count != 0) {
    // DvTakeUntilFree overwrites current, so its taken bits are cleared first; otherwise that node
    // could not be taken again.
    if (list->current != nullptr) list->current->flags &= ~kDvNodeTaken;
    list->current = nullptr;
    DvTakeUntilFree(pdev, list);
  } else {
    list->head = list->current = nullptr;
    list->start = list->end = list->write = nullptr;
  }
}

// Brings the ring up to n nodes or, on a failed allocation, back to the count it had before. For
// the auxiliary list's 32768 bytes a block is 8 pages.
BOOL DmaGrow(DvPdev* pdev, DvTransferList* list, ULONG n) {
  const ULONG before = list->node_count;
  const ULONG pages = (list->buffer_size + 4095) / 4096;
  while (list->node_count < n) {
    auto* node =
        static_cast<DvTransferNode*>(AllocMiniportPool(pdev->driver, sizeof(DvTransferNode)));
    void* block = nullptr;
    if (node != nullptr) {
      std::memset(node, 0, sizeof *node);
      block = DmaCommandKind(list) ? AllocCommandBlock(list->shared, pdev->driver, pages, 1)
                                   : AllocServiceBlock(list->shared, pdev->driver, pages, 1);
    }
    if (block == nullptr) {
      if (node != nullptr) FreeMiniportPool(pdev->driver, node);
      DmaTrim(pdev, list, before);
      return FALSE;
    }
    node->bus = ServiceBlockBusAddress(block);  // before anything writes the block
    node->buffer = static_cast<uint32_t*>(block);
    if (DmaCommandKind(list)) node->flags = kDvNodeCommandKind;
    if (list->head == nullptr) {
      // A single node points at itself, so unlinking and walking the ring need no null checks.
      node->next = node->previous = node;
      list->head = list->candidate = node;
    } else {
      node->previous = list->head;
      node->next = list->head->next;
      // The old successor is relinked while head->next still names it; swapping this with the next
      // line would lose it.
      list->head->next->previous = node;
      list->head->next = node;
    }
    ++list->node_count;
  }
  return TRUE;
}

uint32_t DmaBusOf(const DvTransferNode* node, const uint32_t* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) -
                               reinterpret_cast<uintptr_t>(node->buffer)) +
         node->bus;
}

// Tells whether the engine may still have to fetch the node's last call, from the write position
// c, the fetch position e and the generation of the call. Null counts as pending, and DmaTake
// passes over pending nodes.
BOOL DmaIsPending(DvPdev* pdev, DvTransferList* list, const DvTransferNode* node) {
  if (node == nullptr) return TRUE;
  CommandStream* stream = list->stream;
  const uint32_t c = DvBusOf(stream, stream->write_pointer) & ~3u;
  const uint32_t g = stream->generation;
  const uint32_t e = DvRead32(pdev, video_private::chip::kPrimaryStart) & ~3u;
  const uint32_t p = node->call_position, q = node->call_generation;
  if (c < e) {
    // The engine still works in the previous pass of the buffers.
    if (p < c) return q == g;
    if (p < e - kDmaCallBytes) return FALSE;
    return q + 1 == g;
  }
  // The engine is behind the writer in the same pass, so only calls from e - 12 up to c can be
  // waiting. With e = 0x1000, a call at 0xFF0 is done, while one at 0xFF4 still counts as pending
  // if its generation is the current one.
  if (p < e - kDmaCallBytes || p >= c) return FALSE;
  return q == g;
}

BOOL DmaTake(DvPdev* pdev, DvTransferList* list, DvTransferNode** node, uint32_t** start,
             uint32_t** end, uint32_t taken) {
  DvTransferNode* n = list->candidate;
  // Each node is tried at most once per call. The candidate moves on even past a refused node, so
  // the next call continues round the ring from there.
  for (ULONG i = 0; n != nullptr && i < list->node_count; ++i) {
    DvTransferNode* tried = n;
    n = n->next;
    list->candidate = n;
    if ((tried->flags & kDvNodeTaken) == 0 && !DmaIsPending(pdev, list, tried)) {
      tried->flags |= taken & kDvNodeTaken;
      *node = tried;
      *start = tried->buffer;
      *end = tried->buffer + list->node_buffer_size / 4;
      return TRUE;
    }
  }
  *node = nullptr;
  *start = *end = nullptr;
  return FALSE;
}

BOOL DmaOpen(DvPdev* pdev, DvTransferList* list, BOOL take) {
  // Only the first open allocates and takes a buffer; later ones just count, whatever `take` says.
  // A failure leaves open_count at 0.
  if (list->open_count == 0) {
    DvStreamSynchronize(pdev);
    list->end_mode_bits = 0;
    if (list->stream->form == kFormDmaCommand && !(list->stream->options & streamopt::kLockedCall))
      list->end_mode_bits = 2;
    if (!DmaGrow(pdev, list, list->buffers_wanted)) return FALSE;
    if (take && !DvTakeUntilFree(pdev, list)) return FALSE;
  }
  ++list->open_count;
  return TRUE;
}

BOOL DmaClose(DvPdev* pdev, DvTransferList* list) {
  // The last close waits for the stream before the blocks go, since the engine could still be
  // reading them.
  if (list->open_count == 1) {
    DvStreamSynchronize(pdev);
    DmaTrim(pdev, list, 0);
    list->head = list->candidate = nullptr;
    list->node_count = 0;
  }
  if (list->open_count > 0) --list->open_count;
  return TRUE;
}

BOOL DmaRelease(DvPdev*, DvTransferList*, DvTransferNode* node) {
  // Only the taken bits go. A played buffer stays out of reach of DmaTake until DmaIsPending lets
  // it through.
  node->flags &= ~kDvNodeTaken;
  return TRUE;
}

// Nothing to set: DmaPlay puts the chain word into each call it writes.
BOOL DmaSetChainMode(DvPdev*, DvTransferList*, uint32_t) {
  return TRUE;
}

// The call {header, start, end} and a pad header after it (not counted). The start carries 1 and
// the end 2, as every secondary buffer of the primary stream does.
BOOL DmaPlay(DvPdev* pdev, DvTransferList* list, DvTransferNode* node, const uint32_t* first,
             const uint32_t* last, uint32_t chain) {
  if (first == last) return TRUE;
  CommandStream* stream = list->stream;
  uint32_t* w = DvStreamRoom(pdev, 3);
  const uint32_t mode = (node->flags & kDvNodeCommandKind) ? list->end_mode_bits : 0;
  // The upper half of the chain word goes into the header and the lower half into the start:
  // 0x91900000 gives 0x15159190 and adds nothing to the start.
  w[0] = (chain >> 16) | 0x15150000;
  w[1] = DmaBusOf(node, first) | (chain & 0xFFFF) | 1;
  w[2] = DmaBusOf(node, last) | mode | 2;
  w[3] = video_private::packet::kPadPacket;
  // Read after DvStreamRoom, which may switch buffers. A node played in several stretches keeps
  // just its latest call, the last one the engine fetches.
  node->call_position = DvBusOf(stream, w) & ~3u;
  node->call_generation = stream->generation;
  DvStreamAdvance(pdev, w + 3);
  DvStreamKick(pdev);
  if (stream->options & streamopt::kUnaligned) DvStreamPadToAlignment(pdev);
  return TRUE;
}

void DmaWaitIdle(DvPdev* pdev, DvTransferList*) {
  DvStreamSynchronize(pdev);
  DvWaitEngineIdle(pdev);
  DvWaitFifo(pdev, 1);
  DvWrite8(pdev, 0x1FFF, 0);
}

}  // namespace

const DvTransferOperations kDvDmaTransferOperations = {
    DmaOpen, DmaClose, DmaTake, DmaRelease, DmaSetChainMode, DmaPlay, DmaIsPending, DmaWaitIdle};
