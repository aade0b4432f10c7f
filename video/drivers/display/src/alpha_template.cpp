// The constant-alpha blend's register template: four packets of texture-stage state in one page
// of the miniport's buffer service, which the engine runs as a secondary buffer for every blended
// rectangle. It lives from surface enable to surface disable.
#include <cstring>

#include "stream.h"
#include "stretch.h"

namespace {

constexpr ULONG kAlphaTemplateBytes = 80;
constexpr uint32_t kAlphaTemplate[kAlphaTemplateBytes / 4] = {
    0x9F8FBFBE, 0,          0,          0, 0x01000154,  // 0x2CF8, 0x2CFC, 0x2C3C, 0x2C7C
    0x81968D8B, 0x1FFC000B, 0x0000FFFF, 0, 0,           // 0x2C2C, 0x2C34, 0x2C58, 0x2C04
    0x85848382, 0,          512,        0, 0,           // 0x2C08, 0x2C0C, 0x2C10, 0x2C14
    0x009E9D88, 0x00010000, 0,          0, 0x800C7076,  // 0x2C20, 0x2C74, 0x2C78, 0x1C00
};
static_assert(sizeof kAlphaTemplate == kAlphaTemplateBytes, "four packets of five dwords");

}  // namespace

BOOL SetUpAlphaTemplate(DvPdev* pdev) {
  if (!(pdev->form_flags & 8) || (pdev->bpp != 16 && pdev->bpp != 32)) return FALSE;
  // No transfer kind word is set on this device: the template takes a general page of the
  // buffer service, and its end address carries no transfer bit.
  void* page = AllocServiceBlock(pdev->shared, pdev->driver, 1, 1);
  if (page == nullptr) return FALSE;
  const ULONG bus = ServiceBlockBusAddress(page);  // before the template overwrites it
  std::memcpy(page, kAlphaTemplate, sizeof kAlphaTemplate);
  pdev->alpha_page = page;
  pdev->alpha_start = bus;
  pdev->alpha_end = bus + kAlphaTemplateBytes;
  pdev->alpha_format = pdev->bpp == 16 ? 0x1A000103 : 0x1A000106;
  pdev->texture_stage_word = 0;
  pdev->shared->AlphaSyncWord = 0;
  pdev->alpha_present = 1;
  return TRUE;
}

void ReleaseAlphaTemplate(DvPdev* pdev) {
  if (pdev->alpha_page == nullptr) return;
  FreeServiceBlock(pdev->shared, pdev->driver, pdev->alpha_page);
  pdev->alpha_page = nullptr;
  pdev->alpha_present = 0;
}
