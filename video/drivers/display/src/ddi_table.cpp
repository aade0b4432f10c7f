// The driver's entry: DrvEnableDriver hands the engine 30 functions, each reached through a
// writable slot of the DDI table; the real routines are installed once, on the first
// DrvGetModes or DrvEnablePDEV, unless the miniport's "User.EnableMultiDesktop" is set.
#include "ddi_table.h"

#include "blt.h"
#include "line_draw.h"
#include "stretch.h"
#include "v310rkd.h"

namespace {

// The table's slots are filled before any drawing routine can be called; plain stores suffice.
PFN g_DdiDispatchTable[kDdiSlots];
// Starts at 1 and is cleared once, at the end of InstallDdiFunctions; CheckDdiGate and
// DdiInstalled report success only when it is 0.
LONG g_DdiNotInstalled = 1;
// Keeps PrepareImage to a single run. A second run after installation would put the placeholders
// back over the real routines.
bool g_DdiImageReady = false;

// Stands in the slots that have no routine yet, so a stub called early returns 0, which its caller
// reads as FALSE, null or nothing. Its address in slot 90 also means that installation has not
// happened.
LONG_PTR DdiPlaceholder() { return 0; }
ULONG_PTR ReturnZeroDdi() { return 0; }
void DisableDriverDone() {}

// Each stub continues, with its arguments unchanged, in the routine its slot holds.
template <ULONG Index, typename R, typename... A>
R DdiEntryStub(A... args) {
  // Reads the slot on each call: the engine keeps the stub's address from kDrvFunctions while the
  // routine behind it changes at installation. The cast is unchecked, so the types given in
  // kDrvFunctions have to match the installed routine's signature exactly.
  return DvAs<R (*)(A...)>(g_DdiDispatchTable[Index])(args...);
}

ULONG GatedGetModes(HANDLE driver, ULONG size, DEVMODEW* out);
DHPDEV GatedEnablePdev(DEVMODEW* dm, LPWSTR logical, ULONG patterns, HSURF* handles,
                       ULONG caps_size, ULONG* caps, ULONG info_size, DEVINFO* info, HDEV hdev,
                       LPWSTR name, HANDLE driver);

// Gives the table its state before installation. The outside entry points that touch the slots
// call it first, so none of them depends on DrvEnableDriver having run.
void PrepareImage() {
  if (g_DdiImageReady) return;
  for (PFN& slot : g_DdiDispatchTable) slot = DvFn(&DdiPlaceholder);
  g_DdiDispatchTable[INDEX_DrvEnablePDEV] = DvFn(&GatedEnablePdev);
  g_DdiDispatchTable[INDEX_DrvGetModes] = DvFn(&GatedGetModes);
  g_DdiImageReady = true;
}


// The engine's function table: 30 pairs in the order the engine is given them.
const DRVFN kDrvFunctions[kDdiListed] = {
    {INDEX_DrvGetModes, DvFn(&GatedGetModes)},
    {INDEX_DrvEnablePDEV, DvFn(&GatedEnablePdev)},
    {INDEX_DrvDisableDriver, DvFn(&DdiEntryStub<INDEX_DrvDisableDriver, void>)},
    {INDEX_DrvCompletePDEV, DvFn(&DdiEntryStub<INDEX_DrvCompletePDEV, void, DHPDEV, HDEV>)},
    {INDEX_DrvDisablePDEV, DvFn(&DdiEntryStub<INDEX_DrvDisablePDEV, void, DHPDEV>)},
    {INDEX_DrvEnableSurface, DvFn(&DdiEntryStub<INDEX_DrvEnableSurface, HSURF, DHPDEV>)},
    {INDEX_DrvDisableSurface, DvFn(&DdiEntryStub<INDEX_DrvDisableSurface, void, DHPDEV>)},
    {INDEX_DrvAssertMode, DvFn(&DdiEntryStub<INDEX_DrvAssertMode, BOOL, DHPDEV, BOOL>)},
    {INDEX_DrvMovePointer,
     DvFn(&DdiEntryStub<INDEX_DrvMovePointer, void, SURFOBJ*, LONG, LONG, RECTL*>)},
    {INDEX_DrvSetPointerShape,
     DvFn(&DdiEntryStub<INDEX_DrvSetPointerShape, ULONG, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*,
                      LONG, LONG, LONG, LONG, RECTL*, FLONG>)},
    {INDEX_DrvDitherColor,
     DvFn(&DdiEntryStub<INDEX_DrvDitherColor, ULONG, DHPDEV, ULONG, ULONG, ULONG*>)},
    {INDEX_DrvSetPalette,
     DvFn(&DdiEntryStub<INDEX_DrvSetPalette, BOOL, DHPDEV, PALOBJ*, FLONG, ULONG, ULONG>)},
    {INDEX_DrvTextOut,
     DvFn(&DdiEntryStub<INDEX_DrvTextOut, BOOL, SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*,
                      RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX>)},
    {INDEX_DrvStrokePath,
     DvFn(&DdiEntryStub<INDEX_DrvStrokePath, BOOL, SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*,
                      BRUSHOBJ*, POINTL*, LINEATTRS*, MIX>)},
    {INDEX_DrvRealizeBrush,
     DvFn(&DdiEntryStub<INDEX_DrvRealizeBrush, BOOL, BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*,
                      XLATEOBJ*, ULONG>)},
    {INDEX_DrvCreateDeviceBitmap,
     DvFn(&DdiEntryStub<INDEX_DrvCreateDeviceBitmap, HBITMAP, DHPDEV, SIZEL, ULONG>)},
    {INDEX_DrvDeleteDeviceBitmap, DvFn(&DdiEntryStub<INDEX_DrvDeleteDeviceBitmap, void, DHSURF>)},
    {INDEX_DrvDestroyFont, DvFn(&DdiEntryStub<INDEX_DrvDestroyFont, void, FONTOBJ*>)},
    {INDEX_DrvEscape,
     DvFn(&DdiEntryStub<INDEX_DrvEscape, ULONG, SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID>)},
    {INDEX_DrvCopyBits,
     DvFn(&DdiEntryStub<INDEX_DrvCopyBits, BOOL, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                      POINTL*>)},
    {INDEX_DrvBitBlt,
     DvFn(&DdiEntryStub<INDEX_DrvBitBlt, BOOL, SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                      RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4>)},
    {INDEX_DrvTransparentBlt,
     DvFn(&DdiEntryStub<INDEX_DrvTransparentBlt, BOOL, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                      RECTL*, RECTL*, ULONG, ULONG>)},
    {INDEX_DrvGradientFill,
     DvFn(&DdiEntryStub<INDEX_DrvGradientFill, BOOL, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*,
                      ULONG, PVOID, ULONG, RECTL*, POINTL*, ULONG>)},
    {INDEX_DrvLineTo,
     DvFn(&DdiEntryStub<INDEX_DrvLineTo, BOOL, SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG,
                      LONG, RECTL*, MIX>)},
    {INDEX_DrvStretchBlt,
     DvFn(&DdiEntryStub<INDEX_DrvStretchBlt, BOOL, SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*,
                      XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG>)},
    {INDEX_DrvResetPDEV, DvFn(&DdiEntryStub<INDEX_DrvResetPDEV, BOOL, DHPDEV, DHPDEV>)},
    {INDEX_DrvIcmSetDeviceGammaRamp,
     DvFn(&DdiEntryStub<INDEX_DrvIcmSetDeviceGammaRamp, BOOL, DHPDEV, ULONG, LPVOID>)},
    {INDEX_DrvNotify, DvFn(&DdiEntryStub<INDEX_DrvNotify, void, SURFOBJ*, ULONG, PVOID>)},
    {INDEX_DrvSynchronizeSurface,
     DvFn(&DdiEntryStub<INDEX_DrvSynchronizeSurface, void, SURFOBJ*, RECTL*, FLONG>)},
    {INDEX_DrvAlphaBlend,
     DvFn(&DdiEntryStub<INDEX_DrvAlphaBlend, BOOL, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                      RECTL*, BLENDOBJ*>)},
};

// The routines of this driver's own Parts; the drawing Parts' routines come from
// kDvFallbackRoutines.
struct Installed {
  ULONG index;
  PFN routine;
};
// An index listed to the engine but found in none of the three install tables keeps the
// placeholder and answers 0. The DirectDraw rows here are the reverse case: they fill slots that
// kDrvFunctions does not list.
const Installed kInstalled[] = {
    {INDEX_DrvEnablePDEV, DvFn(&DvEnablePdev)},
    {INDEX_DrvCompletePDEV, DvFn(&dvddi::CompletePdev)},
    {INDEX_DrvDisablePDEV, DvFn(&dvddi::DisablePdev)},
    {INDEX_DrvEnableSurface, DvFn(&dvddi::EnableSurface)},
    {INDEX_DrvDisableSurface, DvFn(&dvddi::DisableSurface)},
    {INDEX_DrvAssertMode, DvFn(&dvddi::AssertMode)},
    {INDEX_DrvResetPDEV, DvFn(&dvddi::ResetPdev)},
    {INDEX_DrvDisableDriver, DvFn(&DisableDriverDone)},
    {INDEX_DrvGetModes, DvFn(&DvGetModes)},
    {INDEX_DrvGetDirectDrawInfo, DvFn(&ReturnZeroDdi)},
    {INDEX_DrvEnableDirectDraw, DvFn(&ReturnZeroDdi)},
    {INDEX_DrvNotify, DvFn(&dvddi::Notify)},
    {INDEX_DrvSynchronizeSurface, DvFn(&dvddi::SynchronizeSurface)},
    {INDEX_DrvSetPalette, DvFn(&dvddi::SetPalette)},
    {INDEX_DrvIcmSetDeviceGammaRamp, DvFn(&dvddi::IcmSetDeviceGammaRamp)},
    {INDEX_DrvSetPointerShape, DvFn(&dvddi::SetPointerShape)},
    {INDEX_DrvMovePointer, DvFn(&dvddi::MovePointer)},
    {INDEX_DrvEscape, DvFn(&dvddi::Escape)},
    {INDEX_DrvCreateDeviceBitmap, DvFn(&dvddi::CreateDeviceBitmap)},
    {INDEX_DrvDeleteDeviceBitmap, DvFn(&dvddi::DeleteDeviceBitmap)},
    // Lines and text.
    {INDEX_DrvLineTo, DvFn(&dvddi::LineTo)},
    {INDEX_DrvStrokePath, DvFn(&dvddi::StrokePath)},
    {INDEX_DrvTextOut, DvFn(&dvddi::TextOut)},
    {INDEX_DrvDestroyFont, DvFn(&dvddi::DestroyFont)},
    // Stretching and blending.
    {INDEX_DrvStretchBlt, DvFn(&dvddi::StretchBlt)},
    {INDEX_DrvAlphaBlend, DvFn(&dvddi::AlphaBlend)},
};

// Installation is marked by a null slot 90. Static storage also starts out null, so this test
// means something only after PrepareImage has run.
bool Installed90() { return g_DdiDispatchTable[kDdiInstallMark] == nullptr; }

// Installs unless the miniport's setting 127 is non-zero; a failing settings request installs.
BOOL CheckDdiGate(HANDLE driver) {
  PrepareImage();
  if (!Installed90()) {
    VIDEO_PRIV_SETTINGS settings{};
    // The setting is read again on each gated call until installation happens, so clearing it lets
    // a later call through. After installation it is no longer consulted.
    if (!DvReadSettings(driver, &settings) || settings.Value[kSettingMultiDesktop] == 0)
      InstallDdiFunctions();
  }
  return g_DdiNotInstalled == 0;
}

// The engine reaches this gate on every mode query, as kDrvFunctions lists it and not DvGetModes.
// While the gate is closed it answers 0, whether or not out is null.
ULONG GatedGetModes(HANDLE driver, ULONG size, DEVMODEW* out) {
  if (!CheckDdiGate(driver)) return 0;
  // By now installation has replaced this function in its slot, so the call does not come back
  // here.
  return DvAs<ULONG (*)(HANDLE, ULONG, DEVMODEW*)>(g_DdiDispatchTable[INDEX_DrvGetModes])(
      driver, size, out);
}

DHPDEV GatedEnablePdev(DEVMODEW* dm, LPWSTR logical, ULONG patterns, HSURF* handles,
                       ULONG caps_size, ULONG* caps, ULONG info_size, DEVINFO* info, HDEV hdev,
                       LPWSTR name, HANDLE driver) {
  if (!CheckDdiGate(driver)) return nullptr;
  return DvEnablePdev(dm, logical, patterns, handles, caps_size, caps, info_size, info, hdev,
                      name, driver);
}

}  // namespace

// Copies the three routine tables into the slots. Later tables win: an index present in both
// kInstalled and kDvDrawingRoutines ends up with the drawing routine.
void InstallDdiFunctions() {
  PrepareImage();
  if (g_DdiDispatchTable[kDdiInstallMark] != DvFn(&DdiPlaceholder)) return;
  for (const Installed& i : kInstalled) g_DdiDispatchTable[i.index] = i.routine;
  for (ULONG i = 0; i < kDvFallbackRoutineCount; ++i)
    g_DdiDispatchTable[kDvFallbackRoutines[i].index] = kDvFallbackRoutines[i].routine;
  for (ULONG i = 0; i < kDvDrawingRoutineCount; ++i)
    g_DdiDispatchTable[kDvDrawingRoutines[i].index] = kDvDrawingRoutines[i].routine;
  // Set after the copying, so the mark and the flag stand for a filled table. From here on
  // InstallDdiFunctions returns early and the gates let calls through.
  g_DdiDispatchTable[kDdiInstallMark] = nullptr;
  g_DdiNotInstalled = 0;
}

PFN DdiSlot(ULONG index) {
  PrepareImage();
  // Answers null for an index of 91 or more, and also for slot 90 once installation has cleared
  // it.
  return index < kDdiSlots ? g_DdiDispatchTable[index] : nullptr;
}

BOOL DdiInstalled() { return g_DdiNotInstalled == 0; }

// Lists the functions without installing any routine; that waits for the first gated call. Each
// field is written only if size covers it, so a caller passing 8 gets the version and the count
// but no table pointer.
extern "C" BOOL DrvEnableDriver(ULONG, ULONG size, DRVENABLEDATA* data) {
  PrepareImage();
  if (data == nullptr) return TRUE;
  if (size >= 4) data->iDriverVersion = kDdiDriverVersion;
  if (size >= 8) data->c = kDdiListed;
  // The pointer sits at offset 8 in a 64-bit build and ends at 16, hence the limit. DRVENABLEDATA
  // declares it non-const, which is why the cast is needed.
  if (size >= 16) data->pdrvfn = const_cast<DRVFN*>(kDrvFunctions);
  return TRUE;
}
