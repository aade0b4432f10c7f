// The status table: which text belongs to which status code. Rows are used from row 0
// without gaps; the library starts with its own 125 rows, and callers may register more.
#include "hwq_internal.h"

namespace {

struct StatusRow {
  uint8_t Used;
  HWQ_STATUS Code;
  const char* Text;
};

#define HWQ_STATUS_ROW(name, code, text) {1, code, text},
StatusRow g_StatusTable[HWQ_STATUS_TABLE_CAPACITY] = {HWQ_STATUS_TABLE(HWQ_STATUS_ROW)};
#undef HWQ_STATUS_ROW

#define HWQ_COUNT_ROW(name, code, text) +1
static_assert(0 HWQ_STATUS_TABLE(HWQ_COUNT_ROW) == HWQ_STATUS_TABLE_INITIAL_ROWS);
#undef HWQ_COUNT_ROW

constexpr char kUnknownStatusText[] = "Unknown status code";

}  // namespace

extern "C" {

HWQ_STATUS HwqMakeStatusCode(uint32_t Severity, uint32_t Facility, uint32_t Number,
                             const char* Text) {
  // The fields are cut to their widths so that a code never leaves the library's code space.
  Severity &= 0x3;
  Facility &= 0xF;
  Number &= 0xFFFF;
  HWQ_STATUS code = (Severity == 0 && Number == 0)
                        ? HWQ_SUCCESS
                        : (Severity << 30 | 0x08600000u | Facility << 16 | Number);
  StatusRow* free_row = nullptr;
  for (StatusRow& row : g_StatusTable) {
    if (row.Used) {
      if (row.Code == code) return code;
    } else if (free_row == nullptr) {
      free_row = &row;
    }
  }
  // Codes 0 and 1 have their texts outside the table; a code without a text gets no row.
  if (free_row != nullptr && code > HWQ_INVALID_PARAMETER && Text != nullptr) {
    free_row->Code = code;
    free_row->Text = Text;
    free_row->Used = 1;
  }
  return code;
}

const char* HwqGetStatusText(HWQ_STATUS Status) {
  if (Status == HWQ_SUCCESS) return "Success";
  if (Status == HWQ_INVALID_PARAMETER) return "A parameter was invalid";
  for (const StatusRow& row : g_StatusTable) {
    if (!row.Used) break;
    if (row.Code == Status) return row.Text;
  }
  return nullptr;
}

const char* _HwqStatusTextForPrint(HWQ_STATUS Status) {
  const char* text = HwqGetStatusText(Status);
  return text != nullptr ? text : kUnknownStatusText;
}

}  // extern "C"
