// The host memory cache: sizing from the device's limits, creation of objects over direct or
// paged segments, programming of the segment descriptors, object addresses and teardown.
#include "dumra_hmc.h"

#include <cstring>

#include "dumra_api.h"

namespace {

// Lays out the device's context objects in one linear space, backs that space with DMA memory and
// tells the device where it lies. The space is cut into 2 MB segments, each either one direct
// buffer or a table of 512 pages of 4 KB. dumra_init_lan_hmc must come first, as it builds the
// object and segment tables in hw->hmc; dumra_configure_lan_hmc then creates the backing and
// programs bases and counts. Reference counts on pages and direct segments decide when memory
// goes. dumra_free_lan_hmc removes the backing before it frees the tables.
constexpr uint32_t kHmcSdCmdWrite = 0x80000000u;
constexpr uint32_t kHmcSdDataPagesCount = 0x800;  // 512 page pointers
constexpr uint32_t kHmcSdDataDirect = 0x2;
constexpr uint32_t kHmcSdDataValid = 0x1;

const char* const kHmcRowNames[DUMRA_HMC_LAN_MAX] = {"", "Tx context", "Rx context",
                                                     "FCoE context", "FCoE filter"};

void HmcProgramSegment(dumra_hw* hw, uint32_t index, uint64_t physical, uint32_t type) {
  // The flags can share the low word with the address because the buffers are requested with page
  // alignment, which leaves the low 12 bits clear. The page count sits above the two flag bits:
  // 0x800 is 512 << 2.
  uint32_t low = static_cast<uint32_t>(physical) | kHmcSdDataPagesCount | kHmcSdDataValid;
  if (type == DUMRA_SD_TYPE_DIRECT) low |= kHmcSdDataDirect;
  dumra_wr32(hw, DUMRA_PFHMC_SDDATAHIGH, static_cast<uint32_t>(physical >> 32));
  dumra_wr32(hw, DUMRA_PFHMC_SDDATALOW, low);
  // The command goes last, since it names the segment whose two data words were just written.
  dumra_wr32(hw, DUMRA_PFHMC_SDCMD, index | kHmcSdCmdWrite);
}

// Same register order as programming, but with a zero address and no valid bit, so the segment's
// descriptor no longer points at memory.
void HmcClearSegment(dumra_hw* hw, uint32_t index, uint32_t type) {
  dumra_wr32(hw, DUMRA_PFHMC_SDDATAHIGH, 0);
  dumra_wr32(hw, DUMRA_PFHMC_SDDATALOW,
             kHmcSdDataPagesCount | (type == DUMRA_SD_TYPE_DIRECT ? kHmcSdDataDirect : 0));
  dumra_wr32(hw, DUMRA_PFHMC_SDCMD, index | kHmcSdCmdWrite);
}

// The page array of a paged segment; made again when its last page went and pages come back.
int32_t HmcEnsurePageArray(dumra_hw* hw, dumra_hmc_paged_part* pd) {
  if (pd->pd_entry != nullptr) return 0;
  const uint32_t bytes = DUMRA_HMC_PAGES_PER_SEGMENT * sizeof(dumra_hmc_page);
  const int32_t ret = dumra_alloc_memory(hw, &pd->pd_entry_virt_mem, bytes);
  if (ret != 0) return ret;
  std::memset(pd->pd_entry_virt_mem.va, 0, bytes);
  pd->pd_entry = static_cast<dumra_hmc_page*>(pd->pd_entry_virt_mem.va);
  return 0;
}

void HmcFreePageArray(dumra_hw* hw, dumra_hmc_paged_part* pd) {
  // The array is allocated memory that holds only the page records; the DMA page with the device's
  // pointers belongs to pd_page_addr and stays until the segment is released.
  if (pd->pd_entry_virt_mem.va != nullptr) dumra_free_memory(hw, &pd->pd_entry_virt_mem);
  pd->pd_entry = nullptr;
}

bool HmcSegmentBacked(const dumra_hmc_segment& sd) {
  // The two parts share a union, so entry_type must choose which address is looked at.
  return sd.entry_type == DUMRA_SD_TYPE_PAGED ? sd.u.pd_table.pd_page_addr.va != nullptr
                                              : sd.u.bp.addr.va != nullptr;
}

// Removes the pages of [first, end) that fall into segment `sd`, last first.
void HmcRemoveSegmentPages(dumra_hw* hw, dumra_hmc_info* hmc, uint32_t sd, uint64_t first,
                           uint64_t end) {
  // The range is cut to this segment's 512 pages. For segment 1 and pages 500 to 1100, lo is 512
  // and hi is 1024. If nothing falls inside, hi is not above lo and the loop does not run.
  const uint64_t lo = first > uint64_t{sd} * 512 ? first : uint64_t{sd} * 512;
  const uint64_t hi = end < uint64_t{sd} * 512 + 512 ? end : uint64_t{sd} * 512 + 512;
  // Counting from one past the page keeps the unsigned index from wrapping when lo is 0.
  for (uint64_t page = hi; page > lo; --page)
    dumra_remove_pd_bp(hw, hmc, static_cast<uint32_t>(page - 1));
}

}  // namespace

extern "C" {

// Adding 511 and dropping the low nine bits works because 512 is a power of two: 512 stays 512 and
// 513 becomes 1024.
uint64_t dumra_round_up_512(uint64_t value) { return (value + 511) & ~uint64_t{511}; }

uint64_t dumra_calculate_lan_hmc_size(uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                                      uint32_t fcoe_filt_num) {
  // Each kind starts on a 512-byte boundary, so rounding follows every addition. Three Tx and five
  // Rx contexts give 384, rounded to 512, then 672, rounded to 1024. The fixed sizes 128, 32, 64
  // and 64 must agree with those read from the registers in dumra_init_lan_hmc, or the total would
  // not match the row layout. Widening to 64 bits first keeps the products from overflowing.
  uint64_t size = dumra_round_up_512(uint64_t{txq_num} * 128);
  size = dumra_round_up_512(size + uint64_t{rxq_num} * 32);
  size = dumra_round_up_512(size + uint64_t{fcoe_cntx_num} * 64);
  return dumra_round_up_512(size + uint64_t{fcoe_filt_num} * 64);
}

int32_t dumra_init_lan_hmc(dumra_hw* hw, uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                           uint32_t fcoe_filt_num) {
  static const char* const name = "dumra_init_lan_hmc";
  dumra_hmc_info* hmc = &hw->hmc;
  hmc->signature = DUMRA_HMC_SIGNATURE;
  hmc->hmc_fn_id = hw->pf_id;
  int32_t ret = dumra_alloc_memory(hw, &hmc->hmc_obj_virt_mem,
                                   sizeof(dumra_hmc_object) * DUMRA_HMC_LAN_MAX);
  if (ret != 0) return ret;
  std::memset(hmc->hmc_obj_virt_mem.va, 0, sizeof(dumra_hmc_object) * DUMRA_HMC_LAN_MAX);
  hmc->hmc_obj = static_cast<dumra_hmc_object*>(hmc->hmc_obj_virt_mem.va);
  dumra_hmc_object* rows = hmc->hmc_obj;

  const uint32_t counts[DUMRA_HMC_LAN_MAX] = {0, txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num};
  const uint32_t max_regs[DUMRA_HMC_LAN_MAX] = {0, DUMRA_GLHMC_LANQMAX, DUMRA_GLHMC_LANQMAX,
                                                DUMRA_GLHMC_FCOEMAX, DUMRA_GLHMC_FCOEFMAX};
  const uint32_t size_regs[DUMRA_HMC_LAN_MAX] = {0, DUMRA_GLHMC_LANTXOBJSZ, DUMRA_GLHMC_LANRXOBJSZ,
                                                 DUMRA_GLHMC_FCOEDDPOBJSZ, DUMRA_GLHMC_FCOEFOBJSZ};
  for (uint32_t t = DUMRA_HMC_LAN_TX; t < DUMRA_HMC_LAN_MAX; ++t) {
    dumra_hmc_object& row = rows[t];
    // The same limit register serves the Tx and Rx rows, so each kind is checked separately
    // against the full queue maximum.
    row.max_cnt = dumra_rd32(hw, max_regs[t]);
    row.cnt = counts[t];
    // A row begins where the one before it ends, rounded up to 512, so the rows must be filled in
    // order. The previous row's size and count are already set by then.
    row.base =
        t == DUMRA_HMC_LAN_TX
            ? 0
            : dumra_round_up_512(rows[t - 1].base + uint64_t{rows[t - 1].cnt} * rows[t - 1].size);
    // The register holds an exponent: 7 means objects of 128 bytes.
    row.size = uint64_t{1} << (dumra_rd32(hw, size_regs[t]) & 0x3F);
    if (row.cnt > row.max_cnt) {
      ret = DUMRA_ERR_INVALID_HMC_OBJ_COUNT;
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE,
                    "%s: dumra_init_lan_hmc: %s: asks for 0x%x but max allowed is 0x%x, returns "
                    "error %d\n",
                    name, kHmcRowNames[t], row.cnt, row.max_cnt, ret);
      // Nothing half-built stays behind: the object table goes with the refusal.
      dumra_free_memory(hw, &hmc->hmc_obj_virt_mem);
      hmc->hmc_obj = nullptr;
      hmc->signature = 0;
      return ret;
    }
    // Row 0 stands for the whole space. It gathers the sums here, and its size becomes the total
    // length at the end; its base stays 0 from the clearing above.
    rows[0].max_cnt += row.max_cnt;
    rows[0].cnt += row.cnt;
  }

  hmc->first_sd_index = 0;
  hmc->sd_use_count = 0;
  const uint64_t length =
      dumra_calculate_lan_hmc_size(txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num);
  // A segment table that already exists is kept with its count; only a missing one is sized and
  // made here.
  if (hmc->sd_entry == nullptr) {
    // Rounds up to whole 2 MB segments: a length of 0x200000 needs one, 0x200001 needs two.
    hmc->sd_count = static_cast<uint32_t>(((length + 0x1FFFFF) >> 21) & 0x7FF);
    const uint32_t bytes = static_cast<uint32_t>(sizeof(dumra_hmc_segment)) * hmc->sd_count;
    ret = dumra_alloc_memory(hw, &hmc->sd_table_virt_mem, bytes);
    if (ret != 0) return ret;
    std::memset(hmc->sd_table_virt_mem.va, 0, bytes);
    hmc->sd_entry = static_cast<dumra_hmc_segment*>(hmc->sd_table_virt_mem.va);
  }
  rows[0].size = length;
  return 0;
}

int32_t dumra_configure_lan_hmc(dumra_hw* hw, uint32_t model) {
  static const char* const name = "dumra_configure_lan_hmc";
  dumra_hmc_info* hmc = &hw->hmc;
  if (hmc->hmc_obj == nullptr) return DUMRA_ERR_BAD_PTR;
  dumra_hmc_request info = {};
  info.hmc_info = hmc;
  info.rsrc_type = DUMRA_HMC_LAN_FULL;
  info.start_idx = 0;
  // The whole space is requested as one object of the full row, whose size is the total length.
  // That row's count is the sum of all objects, so if every count is 0 the creation refuses start
  // index 0.
  info.count = 1;
  info.direct_mode_sz = hmc->hmc_obj[DUMRA_HMC_LAN_FULL].size;
  switch (model) {
    case DUMRA_HMC_MODEL_DIRECT_PREFERRED:
    case DUMRA_HMC_MODEL_DIRECT_ONLY:
      info.entry_type = DUMRA_SD_TYPE_DIRECT;
      break;
    case DUMRA_HMC_MODEL_PAGED_ONLY:
      info.entry_type = DUMRA_SD_TYPE_PAGED;
      break;
    default:
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_configure_lan_hmc: Unknown SD type: %d\n",
                    name, DUMRA_ERR_INVALID_SD_TYPE);
      return DUMRA_ERR_INVALID_SD_TYPE;
  }
  int32_t ret = dumra_create_lan_hmc_object(hw, &info);
  // A second try with pages is possible because a failed creation takes back what it had built.
  // Only the preferred model falls back; the direct-only model returns the error.
  if (ret != 0 && model == DUMRA_HMC_MODEL_DIRECT_PREFERRED) {
    info.entry_type = DUMRA_SD_TYPE_PAGED;
    ret = dumra_create_lan_hmc_object(hw, &info);
  }
  if (ret != 0) return ret;
  for (uint32_t t = DUMRA_HMC_LAN_TX; t < DUMRA_HMC_LAN_MAX; ++t) {
    // Each kind has its own block of 0x200 bytes with one 4-byte register per function. Kind 2 on
    // function 3 lies at offset 0x20C.
    const uint32_t at = 0x200 * (t - 1) + 4u * hmc->hmc_fn_id;
    // The base is given in units of 512 bytes, which loses nothing because every row base was
    // rounded to that size.
    dumra_wr32(hw, DUMRA_GLHMC_OBJBASE + at,
               static_cast<uint32_t>((hmc->hmc_obj[t].base & 0xFFFFFF) / 512));
    dumra_wr32(hw, DUMRA_GLHMC_OBJCOUNT + at, hmc->hmc_obj[t].cnt);
  }
  return 0;
}

// Makes the memory of one segment if it has none, or takes another reference to what is there. It
// does not set valid or touch the descriptor registers: dumra_create_lan_hmc_object does both once
// the segment is ready.
int32_t dumra_add_sd_table_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t sd_index,
                                 uint32_t type, uint64_t direct_mode_sz) {
  static const char* const name = "dumra_add_sd_table_entry";
  if (hmc_info->sd_entry == nullptr) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_add_sd_table_entry: bad sd_entry\n", name);
    return DUMRA_ERR_BAD_PTR;
  }
  if (sd_index >= hmc_info->sd_count) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_add_sd_table_entry: bad sd_index\n", name);
    return DUMRA_ERR_INVALID_SD_INDEX;
  }
  dumra_hmc_segment* sd = &hmc_info->sd_entry[sd_index];
  // A segment that has memory but is not yet valid must not be cleared, or its addresses would be
  // lost; hence both tests.
  if (!sd->valid && !HmcSegmentBacked(*sd)) {
    std::memset(sd, 0, sizeof(*sd));
    if (type == DUMRA_SD_TYPE_PAGED) {
      dumra_hmc_paged_part* pd = &sd->u.pd_table;
      int32_t ret = dumra_alloc_dma_memory(hw, &pd->pd_page_addr, 0, DUMRA_HMC_PAGE_BYTES,
                                           DUMRA_HMC_PAGE_BYTES);
      if (ret != 0) return ret;
      dumra_set_memory(pd->pd_page_addr.va, 0, DUMRA_HMC_PAGE_BYTES, 1);
      ret = HmcEnsurePageArray(hw, pd);
      if (ret != 0) {
        // The page for the device's pointers was obtained first, so it is given back when the
        // record array cannot be had.
        dumra_free_dma_memory(hw, &pd->pd_page_addr);
        return ret;
      }
    } else if (type == DUMRA_SD_TYPE_DIRECT) {
      // A size of 0 asks for a plain segment-sized buffer.
      const uint64_t bytes = direct_mode_sz != 0 ? direct_mode_sz : DUMRA_HMC_SEGMENT_BYTES;
      // The allocator is given a 32-bit size, so a larger request is refused instead of being cut
      // short by the cast.
      if (bytes > 0xFFFFFFFFu) return DUMRA_ERR_NO_MEMORY;
      const int32_t ret = dumra_alloc_dma_memory(
          hw, &sd->u.bp.addr, 0, static_cast<uint32_t>(bytes), DUMRA_HMC_PAGE_BYTES);
      if (ret != 0) return ret;
      dumra_set_memory(sd->u.bp.addr.va, 0, static_cast<uint32_t>(bytes), 1);
      sd->u.bp.sd_pd_index = sd_index;
    } else {
      return DUMRA_ERR_INVALID_SD_TYPE;
    }
    sd->entry_type = type;
    ++hmc_info->sd_use_count;
  }
  // Direct segments count their users here; paged ones are counted through their pages in
  // pd_table.ref_cnt.
  if (sd->entry_type == DUMRA_SD_TYPE_DIRECT) ++sd->u.bp.ref_cnt;
  return 0;
}

int32_t dumra_add_pd_table_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t pd_index,
                                 dumra_dma_mem* rsrc_pg) {
  static const char* const name = "dumra_add_pd_table_entry";
  // 512 pages make a segment, so page 515 belongs to segment 1 and has position 3 within it.
  const uint32_t sd_index = pd_index >> 9;
  if (hmc_info->sd_entry == nullptr || sd_index >= hmc_info->sd_count) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_add_pd_table_entry: bad pd_index\n", name);
    return DUMRA_ERR_INVALID_PAGE_DESC_INDEX;
  }
  dumra_hmc_segment* sd = &hmc_info->sd_entry[sd_index];
  // A direct segment needs no page entries, so the request succeeds without doing anything.
  if (sd->entry_type != DUMRA_SD_TYPE_PAGED) return 0;
  dumra_hmc_paged_part* pd = &sd->u.pd_table;
  int32_t ret = HmcEnsurePageArray(hw, pd);
  if (ret != 0) return ret;
  const uint32_t rel = pd_index % DUMRA_HMC_PAGES_PER_SEGMENT;
  dumra_hmc_page* page = &pd->pd_entry[rel];
  if (!page->valid) {
    if (rsrc_pg != nullptr) {
      page->addr = *rsrc_pg;
      // Remembered so that dumra_remove_pd_bp does not free memory the caller owns.
      page->caller_supplied = true;
    } else {
      ret = dumra_alloc_dma_memory(hw, &page->addr, 0, DUMRA_HMC_PAGE_BYTES, DUMRA_HMC_PAGE_BYTES);
      if (ret != 0) return ret;
      dumra_set_memory(page->addr.va, 0, DUMRA_HMC_PAGE_BYTES, 1);
      page->caller_supplied = false;
    }
    page->entry_type = DUMRA_SD_TYPE_PAGED;
    page->page_index = pd_index;
    page->sd_index = sd_index;
    // The device's entry is the page address with bit 0 set. Page alignment leaves that bit free.
    const uint64_t pointer = page->addr.pa | 1;
    // Entries are 8 bytes each, so 512 of them fill the 4 KB pointer page exactly.
    dumra_copy_memory(static_cast<uint8_t*>(pd->pd_page_addr.va) + 8 * rel, &pointer, 8, 1);
    page->valid = true;
    ++pd->ref_cnt;
  }
  // The page counts its users on every call, while pd->ref_cnt above counts only distinct valid
  // pages.
  ++page->ref_cnt;
  return 0;
}

int32_t dumra_remove_pd_bp(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx) {
  static const char* const name = "dumra_remove_pd_bp";
  const uint32_t sd_index = idx >> 9;
  if (hmc_info->sd_entry == nullptr || sd_index >= hmc_info->sd_count) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_remove_pd_bp: bad idx\n", name);
    return DUMRA_ERR_INVALID_PAGE_DESC_INDEX;
  }
  dumra_hmc_segment* sd = &hmc_info->sd_entry[sd_index];
  if (sd->entry_type != DUMRA_SD_TYPE_PAGED) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_remove_pd_bp: wrong sd_entry type\n", name);
    return DUMRA_ERR_INVALID_SD_TYPE;
  }
  dumra_hmc_paged_part* pd = &sd->u.pd_table;
  if (pd->pd_entry == nullptr) return 0;
  const uint32_t rel = idx % DUMRA_HMC_PAGES_PER_SEGMENT;
  dumra_hmc_page* page = &pd->pd_entry[rel];
  // Removing a page that is not there succeeds, which lets the undo path sweep a whole range.
  if (!page->valid) return 0;
  if (page->ref_cnt > 0) --page->ref_cnt;
  // Other users remain: the page, its pointer and the segment's count stay as they are.
  if (page->ref_cnt > 0) return 0;
  page->valid = false;
  --pd->ref_cnt;
  // The pointer is zeroed and the invalidate register written before the page is freed, so the
  // device is not left with an entry for memory that has gone.
  dumra_set_memory(static_cast<uint8_t*>(pd->pd_page_addr.va) + 8 * rel, 0, 8, 1);
  dumra_wr32(hw, DUMRA_PFHMC_PDINV, sd_index | idx << 16);
  if (!page->caller_supplied) dumra_free_dma_memory(hw, &page->addr);
  std::memset(page, 0, sizeof(*page));
  // When the last page goes, the record array goes too; HmcEnsurePageArray makes a new one if a
  // page is added later.
  if (pd->ref_cnt == 0) HmcFreePageArray(hw, pd);
  return 0;
}

int32_t dumra_release_pd_page_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx) {
  if (hmc_info->sd_entry == nullptr || idx >= hmc_info->sd_count) return DUMRA_ERR_INVALID_SD_INDEX;
  dumra_hmc_segment* sd = &hmc_info->sd_entry[idx];
  dumra_hmc_paged_part* pd = &sd->u.pd_table;
  // Pages must be removed first. While one is still valid the segment is left untouched and the
  // caller gets the still-referenced code.
  if (pd->ref_cnt > 0) return DUMRA_ERR_HMC_STILL_REFERENCED;
  sd->valid = false;
  // The use count drops only for a segment that really had memory, matching the single increment
  // made when it was created.
  if (pd->pd_page_addr.va != nullptr) {
    --hmc_info->sd_use_count;
    dumra_free_dma_memory(hw, &pd->pd_page_addr);
  }
  HmcFreePageArray(hw, pd);
  return 0;
}

int32_t dumra_release_sd_bp_entry(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx) {
  if (hmc_info->sd_entry == nullptr || idx >= hmc_info->sd_count) return DUMRA_ERR_INVALID_SD_INDEX;
  dumra_hmc_segment* sd = &hmc_info->sd_entry[idx];
  dumra_hmc_direct_part* bp = &sd->u.bp;
  // Takes back one reference from dumra_add_sd_table_entry. With two users the first call ends in
  // the still-referenced code and the second frees the buffer; a count already at 0 is not lowered
  // further.
  if (bp->ref_cnt > 0) --bp->ref_cnt;
  if (bp->ref_cnt > 0) return DUMRA_ERR_HMC_STILL_REFERENCED;
  sd->valid = false;
  if (bp->addr.va != nullptr) {
    --hmc_info->sd_use_count;
    dumra_free_dma_memory(hw, &bp->addr);
  }
  return 0;
}

int32_t dumra_clear_pd_page(dumra_hw* hw, dumra_hmc_info*, uint32_t idx, bool is_pf) {
  // Only the physical function may clear descriptors through these registers; the drop calls below
  // pass true.
  if (!is_pf) return DUMRA_ERR_HMC_NOT_PF;
  HmcClearSegment(hw, idx, DUMRA_SD_TYPE_PAGED);
  return 0;
}

int32_t dumra_clear_sd_bp(dumra_hw* hw, dumra_hmc_info*, uint32_t idx, bool is_pf) {
  if (!is_pf) return DUMRA_ERR_HMC_NOT_PF;
  HmcClearSegment(hw, idx, DUMRA_SD_TYPE_DIRECT);
  return 0;
}

int32_t dumra_drop_pd_page(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx) {
  const int32_t ret = dumra_release_pd_page_entry(hw, hmc_info, idx);
  // A segment still in use is a normal outcome here, not a failure: its descriptor stays
  // programmed and 0 is returned.
  if (ret == DUMRA_ERR_HMC_STILL_REFERENCED) return 0;
  if (ret != 0) return ret;
  return dumra_clear_pd_page(hw, hmc_info, idx, true);
}

int32_t dumra_drop_sd_bp(dumra_hw* hw, dumra_hmc_info* hmc_info, uint32_t idx) {
  const int32_t ret = dumra_release_sd_bp_entry(hw, hmc_info, idx);
  // As with the paged form, remaining users turn into success and the descriptor is not cleared.
  if (ret == DUMRA_ERR_HMC_STILL_REFERENCED) return 0;
  if (ret != 0) return ret;
  return dumra_clear_sd_bp(hw, hmc_info, idx, true);
}

// Backs the byte range of the requested objects, segment by segment, and programs each descriptor
// once. Parts that already exist just gain a reference, so ranges that share a segment or page can
// be created one after another. On failure the work of this call is undone and the first error is
// returned.
int32_t dumra_create_lan_hmc_object(dumra_hw* hw, dumra_hmc_request* info) {
  static const char* const name = "dumra_create_lan_hmc_object";
  if (info == nullptr) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_create_lan_hmc_object: bad info ptr\n", name);
    return DUMRA_ERR_BAD_PTR;
  }
  dumra_hmc_info* hmc = info->hmc_info;
  if (hmc == nullptr) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_create_lan_hmc_object: bad hmc_info ptr\n",
                  name);
    return DUMRA_ERR_BAD_PTR;
  }
  if (hmc->signature != DUMRA_HMC_SIGNATURE || hmc->hmc_obj == nullptr) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_create_lan_hmc_object: bad signature\n", name);
    return DUMRA_ERR_BAD_PTR;
  }
  if (info->rsrc_type >= DUMRA_HMC_LAN_MAX) return DUMRA_ERR_INVALID_HMC_OBJ_INDEX;
  const dumra_hmc_object& obj = hmc->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_create_lan_hmc_object: returns error %d\n", name,
                  DUMRA_ERR_INVALID_HMC_OBJ_INDEX);
    return DUMRA_ERR_INVALID_HMC_OBJ_INDEX;
  }
  // The sum is made in 64 bits: a start of 1 with a count of 0xFFFFFFFF would wrap to 0 in 32 bits
  // and pass.
  if (uint64_t{info->start_idx} + info->count > obj.cnt || info->count == 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_create_lan_hmc_object: returns error %d\n", name,
                  DUMRA_ERR_INVALID_HMC_OBJ_COUNT);
    return DUMRA_ERR_INVALID_HMC_OBJ_COUNT;
  }
  const uint64_t first_byte = obj.base + uint64_t{info->start_idx} * obj.size;
  const uint64_t end_byte = first_byte + uint64_t{info->count} * obj.size;
  const uint64_t sd_first = first_byte >> 21;
  // The end is exclusive and taken from the last byte. Objects that end exactly at 0x200000 give
  // an end of 1 and do not claim segment 1.
  const uint64_t sd_end = ((end_byte - 1) >> 21) + 1;
  if (hmc->sd_entry == nullptr || sd_first >= hmc->sd_count || sd_end > hmc->sd_count)
    return DUMRA_ERR_INVALID_SD_INDEX;
  const uint64_t pd_first = first_byte >> 12;
  const uint64_t pd_end = ((end_byte - 1) >> 12) + 1;

  int32_t ret = 0;
  uint64_t s = sd_first;
  for (; s < sd_end; ++s) {
    const uint32_t sd_index = static_cast<uint32_t>(s);
    ret = dumra_add_sd_table_entry(hw, hmc, sd_index, info->entry_type, info->direct_mode_sz);
    if (ret != 0) break;
    dumra_hmc_segment* sd = &hmc->sd_entry[sd_index];
    // The segment's own type decides, not the requested one: a segment that already exists keeps
    // the form it was first made with.
    if (sd->entry_type == DUMRA_SD_TYPE_PAGED) {
      const uint64_t lo = pd_first > s * 512 ? pd_first : s * 512;
      const uint64_t hi = pd_end < s * 512 + 512 ? pd_end : s * 512 + 512;
      for (uint64_t page = lo; page < hi; ++page) {
        ret = dumra_add_pd_table_entry(hw, hmc, static_cast<uint32_t>(page), nullptr);
        if (ret != 0) {
          // Only the pages from lo up to the failing one are given back, as the failing page was
          // never counted.
          HmcRemoveSegmentPages(hw, hmc, sd_index, lo, page);
          break;
        }
      }
      if (ret != 0) {
        // The segment itself goes too, then the earlier ones: a failed creation leaves nothing.
        dumra_drop_pd_page(hw, hmc, sd_index);
        break;
      }
    }
    // A segment shared with an earlier creation is already valid, so its descriptor is not written
    // again.
    if (!sd->valid) {
      uint64_t physical = 0;
      if (sd->entry_type == DUMRA_SD_TYPE_PAGED) {
        physical = sd->u.pd_table.pd_page_addr.pa;
      } else if (sd->entry_type == DUMRA_SD_TYPE_DIRECT) {
        physical = sd->u.bp.addr.pa;
      } else {
        ret = DUMRA_ERR_INVALID_SD_TYPE;
        break;
      }
      sd->valid = true;
      // Programming follows the page loop, so the pointer page is filled before the device learns
      // of it.
      HmcProgramSegment(hw, sd_index, physical, sd->entry_type);
    }
  }
  if (ret == 0) return 0;

  // Undo the segments handled before the failing one, last first.
  while (s > sd_first) {
    --s;
    const uint32_t sd_index = static_cast<uint32_t>(s);
    dumra_hmc_segment* sd = &hmc->sd_entry[sd_index];
    if (sd->entry_type == DUMRA_SD_TYPE_PAGED) {
      // The whole page range is passed; the helper cuts it to this segment, so each page loses
      // just the reference this call added.
      HmcRemoveSegmentPages(hw, hmc, sd_index, pd_first, pd_end);
      dumra_drop_pd_page(hw, hmc, sd_index);
    } else if (sd->entry_type == DUMRA_SD_TYPE_DIRECT) {
      dumra_drop_sd_bp(hw, hmc, sd_index);
    } else {
      ret = DUMRA_ERR_INVALID_SD_TYPE;
    }
  }
  return ret;
}

// Mirrors the creation: it works out the same byte range, releases pages first and segments
// second. Pages and segments still used by other objects lose one reference and stay.
int32_t dumra_delete_lan_hmc_object(dumra_hw* hw, dumra_hmc_request* info) {
  static const char* const name = "dumra_delete_lan_hmc_object";
  const char* refusal = nullptr;
  if (info == nullptr) {
    refusal = "bad info ptr";
  } else if (info->hmc_info == nullptr) {
    refusal = "bad info->hmc_info ptr";
  } else if (info->hmc_info->signature != DUMRA_HMC_SIGNATURE) {
    refusal = "bad hmc_info->signature";
  } else if (info->hmc_info->sd_entry == nullptr) {
    refusal = "bad sd_entry";
  } else if (info->hmc_info->hmc_obj == nullptr) {
    refusal = "bad hmc_info->hmc_obj";
  }
  if (refusal != nullptr) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_delete_hmc_object: %s\n", name, refusal);
    return DUMRA_ERR_BAD_PTR;
  }
  dumra_hmc_info* hmc = info->hmc_info;
  if (info->rsrc_type >= DUMRA_HMC_LAN_MAX) return DUMRA_ERR_INVALID_HMC_OBJ_INDEX;
  const dumra_hmc_object& obj = hmc->hmc_obj[info->rsrc_type];
  if (info->start_idx >= obj.cnt) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_delete_hmc_object: returns error %d\n", name,
                  DUMRA_ERR_INVALID_HMC_OBJ_INDEX);
    return DUMRA_ERR_INVALID_HMC_OBJ_INDEX;
  }
  if (uint64_t{info->start_idx} + info->count > obj.cnt || info->count == 0) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_delete_hmc_object: returns error %d\n", name,
                  DUMRA_ERR_INVALID_HMC_OBJ_COUNT);
    return DUMRA_ERR_INVALID_HMC_OBJ_COUNT;
  }
  const uint64_t first_byte = obj.base + uint64_t{info->start_idx} * obj.size;
  const uint64_t end_byte = first_byte + uint64_t{info->count} * obj.size;
  const uint64_t sd_first = first_byte >> 21;
  const uint64_t sd_end = ((end_byte - 1) >> 21) + 1;
  // The segment range is tested before anything is removed.
  if (sd_first >= hmc->sd_count || sd_end > hmc->sd_count) return DUMRA_ERR_INVALID_SD_INDEX;
  const uint64_t pd_end = ((end_byte - 1) >> 12) + 1;
  // Pages go before segments because a paged segment refuses release while it has a valid page.
  // Direct segments and pages that were never made are passed over.
  for (uint64_t page = first_byte >> 12; page < pd_end; ++page) {
    const dumra_hmc_segment& sd = hmc->sd_entry[page >> 9];
    if (sd.entry_type != DUMRA_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) continue;
    if (!sd.u.pd_table.pd_entry[page % 512].valid) continue;
    const int32_t ret = dumra_remove_pd_bp(hw, hmc, static_cast<uint32_t>(page));
    if (ret != 0) return ret;
  }
  for (uint64_t s = sd_first; s < sd_end; ++s) {
    const uint32_t sd_index = static_cast<uint32_t>(s);
    const dumra_hmc_segment& sd = hmc->sd_entry[sd_index];
    // Segments without a programmed descriptor have nothing to take down.
    if (!sd.valid) continue;
    int32_t ret = 0;
    if (sd.entry_type == DUMRA_SD_TYPE_PAGED) {
      ret = dumra_drop_pd_page(hw, hmc, sd_index);
    } else if (sd.entry_type == DUMRA_SD_TYPE_DIRECT) {
      ret = dumra_drop_sd_bp(hw, hmc, sd_index);
    } else {
      ret = DUMRA_ERR_INVALID_SD_TYPE;
    }
    if (ret != 0) return ret;
  }
  return 0;
}

int32_t dumra_free_lan_hmc(dumra_hw* hw) {
  dumra_hmc_info* hmc = &hw->hmc;
  dumra_hmc_request info = {};
  info.hmc_info = hmc;
  info.rsrc_type = DUMRA_HMC_LAN_FULL;
  info.start_idx = 0;
  info.count = 1;
  // The backing must go while the tables still exist, since the deletion finds the segments
  // through them. Its result is kept and returned after the tables are freed, whether it succeeded
  // or not.
  const int32_t ret = dumra_delete_lan_hmc_object(hw, &info);
  if (hmc->sd_table_virt_mem.va != nullptr) dumra_free_memory(hw, &hmc->sd_table_virt_mem);
  hmc->sd_count = 0;
  // Clearing the pointers makes later calls refuse the space, and the next dumra_init_lan_hmc
  // builds a new segment table.
  hmc->sd_entry = nullptr;
  if (hmc->hmc_obj_virt_mem.va != nullptr) dumra_free_memory(hw, &hmc->hmc_obj_virt_mem);
  hmc->hmc_obj = nullptr;
  return ret;
}

// Turns an object's kind and index into an address the processor can use, by following the same
// layout the device was given. No reference is taken, so the address holds only while the backing
// exists.
int32_t dumra_hmc_get_object_va(dumra_hmc_info* hmc_info, uint8_t** object_base,
                                uint32_t rsrc_type, uint32_t obj_idx) {
  static const char* const name = "dumra_hmc_get_object_va";
  const char* refusal = nullptr;
  if (hmc_info == nullptr) {
    refusal = "bad hmc_info ptr";
  } else if (hmc_info->hmc_obj == nullptr) {
    refusal = "bad hmc_info->hmc_obj ptr";
  } else if (object_base == nullptr) {
    refusal = "bad object_base ptr";
  } else if (hmc_info->signature != DUMRA_HMC_SIGNATURE) {
    refusal = "bad hmc_info->signature";
  }
  if (refusal != nullptr) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_hmc_get_object_va: %s\n", name, refusal);
    return DUMRA_ERR_BAD_PTR;
  }
  if (rsrc_type >= DUMRA_HMC_LAN_MAX || obj_idx >= hmc_info->hmc_obj[rsrc_type].cnt) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: dumra_hmc_get_object_va: returns error %d\n", name,
                  DUMRA_ERR_INVALID_HMC_OBJ_INDEX);
    return DUMRA_ERR_INVALID_HMC_OBJ_INDEX;
  }
  const dumra_hmc_object& obj = hmc_info->hmc_obj[rsrc_type];
  const uint64_t offset = obj.base + obj.size * obj_idx;
  const uint64_t sd_index = offset >> 21;
  // An object whose memory is not backed has no address (the space is not configured).
  if (hmc_info->sd_entry == nullptr || sd_index >= hmc_info->sd_count)
    return DUMRA_ERR_INVALID_SD_INDEX;
  const dumra_hmc_segment& sd = hmc_info->sd_entry[sd_index];
  if (sd.entry_type == DUMRA_SD_TYPE_PAGED) {
    const dumra_hmc_page* pages = sd.u.pd_table.pd_entry;
    // An offset of 0x203080 lies in segment 1, page 3, at byte 0x80 of that page.
    const uint64_t rel = (offset >> 12) & 0x1FF;
    if (pages == nullptr || !pages[rel].valid) return DUMRA_ERR_INVALID_PAGE_DESC_INDEX;
    *object_base = static_cast<uint8_t*>(pages[rel].addr.va) + (offset & 0xFFF);
    return 0;
  }
  // The last test keeps the object inside the buffer, whose size may differ from a full segment
  // when a direct size was given.
  if (sd.entry_type != DUMRA_SD_TYPE_DIRECT || sd.u.bp.addr.va == nullptr ||
      (offset & 0x1FFFFF) + obj.size > sd.u.bp.addr.size)
    return DUMRA_ERR_INVALID_SD_INDEX;
  *object_base = static_cast<uint8_t*>(sd.u.bp.addr.va) + (offset & 0x1FFFFF);
  return 0;
}

}  // extern "C"
