// Status codes and their texts.
#include <gtest/gtest.h>

#include "hwq_internal.h"
#include "hwq_test_support.h"

namespace {

TEST(StatusTexts, ASampleOfCodesHasTheirTexts) {
  struct Case {
    HWQ_STATUS code;
    const char* text;
  };
  const Case cases[] = {
      {HWQ_SUCCESS, "Success"},
      {HWQ_INVALID_PARAMETER, "A parameter was invalid"},
      {0xC86A0002, "Not enough space"},
      {0xC86A0003, "Not Implemented"},
      {0xC86A0AD0, "Tools Admin Queue initialization failed. Queue may be in use"},
      {0xC86A8013, "Initialization in DLM Failed. Not capable device driver"},
      {0xC86A4012, "QSBF access failed"},
      {0xC86A2001, "Adapter handle is invalid"},
      {0x086A200E, "Flash ID is unknown"},
      {0xC86A2011, "Flash write failed"},  // the first of its two rows
      {0x086A2047, "Flash writing process is active."},
      {0xC86A2FFF, "NVM Image/Module update failed."},
      {0xC86A1001, "RSDP BIOS Table was not found"},
      {0xC86A100D, "Current PHY mode is not supported."},
  };
  for (const Case& c : cases) {
    ASSERT_NE(HwqGetStatusText(c.code), nullptr) << std::hex << c.code;
    EXPECT_STREQ(HwqGetStatusText(c.code), c.text) << std::hex << c.code;
  }
}

TEST(StatusTexts, CodesWithoutARowHaveNoTextButPrintAFallback) {
  for (HWQ_STATUS code : {HWQ_NO_SLOT_AVAILABLE, 0x12345678u, 0xC86A0001u, 0xC86A1006u}) {
    EXPECT_EQ(HwqGetStatusText(code), nullptr) << std::hex << code;
    const char* printed = _HwqStatusTextForPrint(code);
    ASSERT_NE(printed, nullptr);
    EXPECT_STRNE(printed, "");
  }
  EXPECT_STREQ(_HwqStatusTextForPrint(0xC86A2001), "Adapter handle is invalid");
}

TEST(StatusTexts, TheTableHoldsEveryNamedCodeInItsCodeSpace) {
  int rows = 0;
#define HWQ_CHECK_ROW(name, code, text)                      \
  ++rows;                                                    \
  EXPECT_TRUE((name & 0x3FFF0000u) == 0x086A0000u) << #name; \
  EXPECT_NE(HwqGetStatusText(name), nullptr) << #name;
  HWQ_STATUS_TABLE(HWQ_CHECK_ROW)
#undef HWQ_CHECK_ROW
  EXPECT_EQ(rows, 125);
}

TEST(StatusCodes, MakingACodeBuildsItAndRegistersNewTextsOnce) {
  EXPECT_EQ(HwqMakeStatusCode(3, 0xA, 0x2001, "another text"), 0xC86A2001u);
  EXPECT_STREQ(HwqGetStatusText(0xC86A2001), "Adapter handle is invalid") << "no second row";
  EXPECT_EQ(HwqMakeStatusCode(0, 0xA, 0, "ignored"), 0u);
  EXPECT_STREQ(HwqGetStatusText(0), "Success");

  // A new warning fills the first free row, where the lookup finds it.
  EXPECT_EQ(HwqMakeStatusCode(0, 0xA, 0x3001, "Test warning"), 0x086A3001u);
  EXPECT_STREQ(HwqGetStatusText(0x086A3001), "Test warning");
  EXPECT_EQ(HwqMakeStatusCode(3, 0xA, 0x3001, "Test error"), 0xC86A3001u);
  EXPECT_STREQ(HwqGetStatusText(0xC86A3001), "Test error");
  // Fields wider than their place do not spill into the code space.
  EXPECT_EQ(HwqMakeStatusCode(7, 0x1A, 0x13002, nullptr), 0xC86A3002u);
  EXPECT_EQ(HwqGetStatusText(0xC86A3002), nullptr) << "a code without a text gets no row";
}

TEST(StatusCodes, AFullTableRegistersNothingMore) {
  // Rows 125 onwards: fill the table to its capacity of 1000 rows.
  static char texts[1000][16];
  for (uint32_t i = 0; i < 1000; ++i) {
    snprintf(texts[i], sizeof(texts[i]), "row %u", i);
    HwqMakeStatusCode(0, 0xA, 0x5000 + i, texts[i]);
  }
  EXPECT_STREQ(HwqGetStatusText(0x086A5000), "row 0");
  EXPECT_EQ(HwqGetStatusText(0x086A5000 + 999), nullptr) << "no room was left for it";
  EXPECT_EQ(HwqMakeStatusCode(0, 0xA, 0x6000, "late"), 0x086A6000u) << "the code is answered";
  EXPECT_EQ(HwqGetStatusText(0x086A6000), nullptr);
}

}  // namespace
