// The package stub's dialogs and icon (English).
#include "dialog_layouts.h"

namespace {
// Supplies the English wording and font for the shared layouts and turns them into dialog
// resources, together with the program icon. The texts are matched to DialogTexts by position
// alone, so a new or moved member needs the same change here.
constexpr stubres::DialogTexts kEnglish = {
    0x0409,
    u"MS Sans Serif",
    8,
    u"&Install",
    u"&Extract...",
    u"&Close",
    u"Package Contents",
    u"Command Line Usage for Kavrel Package Setup",
    u"Parameter",
    u"Description",
    u"Displays command line usage help (this dialog box).",
    u"Installs without user interaction.",
    u"Allow the system to reboot if installation requires it (only applicable with /silent).",
    u"Allow a downgrade or reinstall if already up to date (only applicable with /silent).",
    u"Close",
    u"Extraction Progress",
    u"License Agreement",
    u"Read the following license agreement. You must accept this license agreement to continue. "
    u"Press the 'Accept' button if you agree with the license agreement.",
    u"Accept",
    u"Cancel",
};
}  // namespace

// The suffix en keeps these resource names apart from those of other languages.
STUB_DIALOGS(en, kEnglish);
WINPLAT_ICON(stub_program_icon, IDI_PROGRAM);
