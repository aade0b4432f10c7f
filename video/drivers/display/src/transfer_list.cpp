// Transfer lists: creation in the stream's form, destruction, the auxiliary list's slot in the
// shared block, and the writer's protocol that every user of a list follows.
#include <cstring>

#include "transfer.h"

namespace {

constexpr ULONG kTransferListBytes = 192;
constexpr ULONG kTransferCallDwords = 3;

// Rounds up to 32 bytes: 0x1004 becomes 0x1020, and 0x1020 stays.
uint32_t* TransferAligned32(uint32_t* p) {
  return reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31});
}

}  // namespace

void DvFillTransferOperations(DvTransferList* list) {
  // The table is copied into the list, so a changed form has no effect on the operations until
  // this runs again.
  list->ops = list->form == kFormPio ? kDvPioTransferOperations : kDvDmaTransferOperations;
}

// Creates a closed list without buffers; these come with the first ops.open. Without a DMA stream,
// or with the PIO option, the form is programmed I/O. Returns null when the pool has no memory.
DvTransferList* CreateTransferList(DvPdev* pdev, CommandStream* stream, ULONG buffer_size,
                                   ULONG buffers_wanted, ULONG options) {
  auto* list = static_cast<DvTransferList*>(AllocMiniportPool(pdev->driver, kTransferListBytes));
  if (list == nullptr) return nullptr;
  std::memset(list, 0, sizeof *list);
  list->size = kTransferListBytes;
  list->chain_word = kDvChainWord;
  list->call_size = kTransferCallDwords;
  const bool dma =
      stream != nullptr && (stream->form == kFormDma || stream->form == kFormDmaCommand);
  list->form = dma && !(options & kDvTransferOptionPio) ? stream->form : kFormPio;
  list->stream = stream;
  list->shared = pdev->shared;
  list->buffer_size = buffer_size;
  list->node_buffer_size = buffer_size;
  list->buffers_wanted = buffers_wanted;
  list->options = options;
  DvFillTransferOperations(list);
  return list;
}

void DestroyTransferList(DvPdev* pdev, DvTransferList* list) {
  if (list == nullptr) return;
  while (list->open_count != 0) list->ops.close(pdev, list);
  FreeMiniportPool(pdev->driver, list);
}

void DvReloadTransferOperations(DvPdev* pdev) {
  if (pdev->shared == nullptr) return;
  for (uint64_t slot : pdev->shared->TransferList)
    if (slot != 0) DvFillTransferOperations(reinterpret_cast<DvTransferList*>(slot));
}

DvTransferList* DvAuxiliaryList(const DvPdev* pdev) {
  return pdev->shared != nullptr ? reinterpret_cast<DvTransferList*>(
                                       static_cast<uintptr_t>(pdev->shared->TransferList[0]))
                                 : nullptr;
}

// The list comes back as it is, not opened: the user still has to call ops.open before writing.
DvTransferList* DvCreateAuxiliaryList(DvPdev* pdev) {
  DvTransferList* list = DvAuxiliaryList(pdev);
  if (list != nullptr) return list;
  list = CreateTransferList(pdev, DvStream(pdev), kDvAuxiliaryBufferBytes, kDvAuxiliaryBuffers, 0);
  if (list != nullptr) pdev->shared->TransferList[0] = reinterpret_cast<uintptr_t>(list);
  return list;
}

void DvDropAuxiliaryList(DvPdev* pdev) {
  DvTransferList* list = DvAuxiliaryList(pdev);
  if (list == nullptr || list->open_count != 0) return;
  // The slot is cleared first, so that it never names a freed list.
  pdev->shared->TransferList[0] = 0;
  DestroyTransferList(pdev, list);
}

// Takes the next free buffer, retrying while the engine has not fetched any of them.
BOOL DvTakeUntilFree(DvPdev* pdev, DvTransferList* list) {
  struct Take {
    DvPdev* pdev;
    DvTransferList* list;
  } t{pdev, list};
  return DvWaitFor(
      [](void* c) -> BOOL {
        auto* t = static_cast<Take*>(c);
        DvTransferList* l = t->list;
        // The operation writes straight into the list's fields, and a failed DMA try sets them to
        // null. The previous buffer must therefore be released before this is called.
        if (l->ops.take(t->pdev, l, &l->current, &l->start, &l->end, 1)) {
          l->write = l->start;
          return TRUE;
        }
        return FALSE;
      },
      &t);
}

// Returns the write position without moving it; the writer advances list->write itself. `bytes`
// must fit a whole buffer, as a fresh one is not measured again. With 768 bytes left, a request
// for 800 plays the buffer and takes the next.
uint32_t* DvTransferRoom(DvPdev* pdev, DvTransferList* list, ULONG bytes) {
  const uintptr_t room =
      reinterpret_cast<uintptr_t>(list->end) - reinterpret_cast<uintptr_t>(list->write);
  if (list->current != nullptr && room >= bytes) return list->write;
  if (list->current != nullptr) {
    // Played before it is released: in the DMA forms the recorded call is what keeps the freed
    // node from being taken too early.
    list->ops.play(pdev, list, list->current, list->start, list->write, list->chain_word);
    list->ops.release(pdev, list, list->current);
    list->current = nullptr;
  }
  if (!DvTakeUntilFree(pdev, list)) {
    // With current null, the next request skips the play and tries again for a buffer.
    list->current = nullptr;
    list->start = list->end = list->write = nullptr;
    return nullptr;
  }
  return list->write;
}

// The buffer stays taken and its remainder is used for the next stretch.
void DvTransferFlush(DvPdev* pdev, DvTransferList* list) {
  if (list->current == nullptr) return;
  list->ops.play(pdev, list, list->current, list->start, list->write, list->chain_word);
  uint32_t* next = TransferAligned32(list->write);
  // At the end of the buffer no room is left, so the next DvTransferRoom call for any bytes moves
  // on to another one.
  if (next > list->end) next = list->end;
  list->start = list->write = next;
}
