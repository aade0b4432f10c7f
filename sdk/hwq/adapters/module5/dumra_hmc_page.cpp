// Inspection of the host memory cache: one segment's page (a direct block's or a paged segment's
// page) described and copied into the caller's buffer.
#include <cstring>

#include "dumra_txrx.h"
#include "shared/dumra_hmc.h"

namespace {

constexpr HWQ_DEBUG_MASK kHpTrace = 0x4000000;
constexpr uint32_t kHpPagesPerSegment = 512;

// Address and size are filled in before the size check, so a caller refused for lack of space
// still learns how large the page is. The buffer then stays zeroed.
HWQ_STATUS HpCopyPage(const dumra_dma_mem& page, DUMRA_HMC_PAGE_QUERY* query) {
  query->PageValue = page.pa;
  query->PageSize = page.size;
  if (page.size >= query->BufferSize) return HWQ_NOT_ENOUGH_SPACE;
  HwqCopyFromDmaMemory(query->Buffer, page.va, page.size);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraGetHmcPage(HWQ_ADAPTER_HANDLE Handle, uint32_t SdIndex, uint32_t PdIndex,
                               DUMRA_HMC_PAGE_QUERY* Query) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Query == nullptr || Query->Buffer == nullptr) return 1;
  const dumra_hmc_info& hmc = hw->hmc;
  if (hmc.sd_entry == nullptr) {
    HwqDebugPrint(kHpTrace, "HMC is not allocated");
    return HWQ_HMC_NOT_INITIALIZED;
  }
  // Set before the index checks, so a caller can learn the number of segments even from an index
  // that is refused.
  Query->SdCount = hmc.sd_count;
  if (SdIndex >= hmc.sd_count) {
    HwqDebugPrint(kHpTrace, "Asked SdIndex %d is greater than limit %d", SdIndex, hmc.sd_count);
    return HWQ_HMC_PAGE_NOT_VALID;
  }
  // Checked for direct segments too, although their single block does not use the page index.
  if (PdIndex >= kHpPagesPerSegment) {
    HwqDebugPrint(kHpTrace, "Asked PdIndex %d is greater than limit %d", PdIndex,
                  kHpPagesPerSegment);
    return HWQ_HMC_PAGE_NOT_VALID;
  }
  // Everything the caller might read is cleared first, so the early returns below leave Valid at 0
  // and no data from an earlier query.
  std::memset(Query->Buffer, 0, Query->BufferSize);
  Query->EntryType = 0;
  Query->PageSize = 0;
  Query->PageValue = 0;
  Query->Valid = 0;
  const dumra_hmc_segment& sd = hmc.sd_entry[SdIndex];
  // A segment or page not in use is a normal answer, not an error: the call succeeds and Valid
  // stays 0. Callers must test Valid as well as the status.
  if (!sd.valid) return HWQ_SUCCESS;
  if (sd.entry_type == DUMRA_SD_TYPE_PAGED) {
    if (sd.u.pd_table.pd_entry == nullptr) return HWQ_HMC_PAGE_NOT_ALLOCATED;
    Query->SdIndex = SdIndex;
    Query->PdIndex = PdIndex;
    const dumra_hmc_page& page = sd.u.pd_table.pd_entry[PdIndex];
    if (!page.valid) return HWQ_SUCCESS;
    Query->EntryType = 2;
    Query->Valid = 1;
    return HpCopyPage(page.addr, Query);
  }
  // A direct segment is described as one block, so its whole size is copied and PdIndex is left as
  // the caller set it.
  if (sd.entry_type == DUMRA_SD_TYPE_DIRECT) {
    Query->SdIndex = SdIndex;
    Query->EntryType = 1;
    Query->Valid = 1;
    return HpCopyPage(sd.u.bp.addr, Query);
  }
  return HWQ_NOT_IMPLEMENTED;
}

}  // extern "C"
