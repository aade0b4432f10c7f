// The notification-area icon and the folder browser.
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "core/platform_internal.h"
#include "sim/machine/ui_script.h"
#include "ui/ui_record.h"
#include "ui/window.h"
#include "winplat/strings.h"

namespace {

// The icons now present, keyed by owner window and icon id, so one window can have several. The
// mutex guards the map.
struct TrayIcons {
  std::mutex mutex;
  std::map<std::pair<HWND, UINT>, std::u16string> tips;
};

// Created on first use and never deleted, so it remains usable while static objects are being
// destroyed at exit.
TrayIcons& Tray() {
  static TrayIcons* tray = new TrayIcons;
  return *tray;
}

// An item list of the browser: whether it names a file-system folder, then the path or name.
struct BrowsedPlace {
  // Marks the block as one made by SHBrowseForFolderW; SHGetPathFromIDListW checks it before using
  // the other fields.
  char magic[4];
  BOOL file_system;
  WCHAR text[MAX_PATH];
};

// Procedure of the short-lived browser window. It exists to receive the selection that a caller's
// callback sends on BFFM_INITIALIZED; the choice itself comes from the script.
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == BFFM_SETSELECTIONW && lp) {
    // With wParam TRUE the selection is a path, else an item list.
    std::u16string place =
        wp ? reinterpret_cast<const WCHAR*>(lp) : reinterpret_cast<const BrowsedPlace*>(lp)->text;
    winplat::ui::LogLine("folder browser: preselected \"" + winplat::ToUtf8(place) + "\"");
    SetWindowTextW(hwnd, place.c_str());
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
  WINPLAT_FAULT_POINT("Shell_NotifyIconW", FALSE);
  if (!lpData) return FALSE;
  TrayIcons& tray = Tray();
  // A unique_lock, so that the add and delete cases can let go of it before they write to the log.
  std::unique_lock<std::mutex> lock(tray.mutex);
  auto key = std::make_pair(lpData->hWnd, lpData->uID);
  auto it = tray.tips.find(key);
  std::u16string tip = (lpData->uFlags & NIF_TIP) ? std::u16string(lpData->szTip, 0, 127) : u"";
  tip = tip.c_str();
  switch (dwMessage) {
    case NIM_ADD:
      // Adding a pair that is present fails, as does changing or deleting one that is absent.
      if (it != tray.tips.end()) return FALSE;
      tray.tips.emplace(key, tip);
      lock.unlock();
      winplat::ui::LogLine(std::string("notification icon added") +
                           ((lpData->uFlags & NIF_ICON) && lpData->hIcon ? " with an icon" : "") +
                           ", tip \"" + winplat::ToUtf8(tip) + "\"");
      return TRUE;
    case NIM_MODIFY:
      if (it == tray.tips.end()) return FALSE;
      // Without NIF_TIP the stored tip stays as it was.
      if (lpData->uFlags & NIF_TIP) it->second = tip;
      return TRUE;
    case NIM_DELETE:
      if (it == tray.tips.end()) return FALSE;
      tray.tips.erase(it);
      lock.unlock();
      winplat::ui::LogLine("notification icon removed");
      return TRUE;
    default:
      return FALSE;
  }
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // malloc(0) may return null, which a caller would take for a failure, so at least one byte is
  // requested.
  return std::malloc(cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
  std::free(pv);
}

// Shows nothing and waits for nobody: it opens a window record for the callback, destroys it, then
// takes the answer from the next "browse" action. The returned block comes from CoTaskMemAlloc and
// is the caller's to release with CoTaskMemFree.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
  WINPLAT_FAULT_POINT("SHBrowseForFolderW", nullptr);
  if (!lpbi) return nullptr;
  std::string title = lpbi->lpszTitle ? winplat::ToUtf8(lpbi->lpszTitle) : "";
  winplat::ui::LogLine(
      "folder browser opened: \"" + title + "\"" +
      ((lpbi->ulFlags & BIF_RETURNONLYFSDIRS) ? ", file-system folders only" : "") +
      ((lpbi->ulFlags & BIF_NEWDIALOGSTYLE) ? ", new style" : ""));
  winplat::ui::Window* w = winplat::ui::NewWindow();
  HWND browser = w->handle;
  w->cls = u"SHBrowseForFolder";
  w->text = u"";
  w->style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
  w->owner = lpbi->hwndOwner;
  w->proc = BrowserProc;
  // The window must be filled in by now, since the callback may send messages to it at once.
  if (lpbi->lpfn) lpbi->lpfn(browser, BFFM_INITIALIZED, 0, lpbi->lParam);
  DestroyWindow(browser);

  std::optional<sim::UiAction> action = sim::TakeUiAction("browse");
  std::string choice = action ? action->argument : "";
  // No action, an empty argument and "cancel" all count as the user cancelling.
  if (!action || choice.empty() || choice == "cancel") {
    winplat::ui::LogLine(std::string("folder browser: cancelled") +
                         (action ? "" : " (no scripted action)"));
    return nullptr;
  }
  bool file_system = true;
  // "other Printers" stands for a place outside the file system: the 6-character prefix is cut off
  // and "Printers" remains.
  if (choice.rfind("other ", 0) == 0) {
    file_system = false;
    choice = choice.substr(6);
  }
  std::u16string text = winplat::ToUtf16(choice);
  auto* place = static_cast<BrowsedPlace*>(CoTaskMemAlloc(sizeof(BrowsedPlace)));
  std::memcpy(place->magic, "BFFP", 4);
  place->file_system = file_system;
  lstrcpynW(place->text, text.c_str(), MAX_PATH);
  if (lpbi->pszDisplayName) {
    // The search starts one before the last character, so a final separator is not taken for the
    // split. "C:\Games" gives "Games", while "C:\" finds none and stays whole.
    size_t slash = text.find_last_of(u"\\/", text.size() > 1 ? text.size() - 2 : 0);
    std::u16string name =
        file_system && slash != std::u16string::npos ? text.substr(slash + 1) : text;
    lstrcpynW(lpbi->pszDisplayName, name.c_str(), MAX_PATH);
  }
  winplat::ui::LogLine("folder browser: chose " +
                       std::string(file_system ? "" : "(not a folder) ") + "\"" + choice + "\"");
  return reinterpret_cast<PIDLIST_ABSOLUTE>(place);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  // Cleared first, so a failed call leaves an empty string and not old contents.
  pszPath[0] = 0;
  auto* place = reinterpret_cast<const BrowsedPlace*>(pidl);
  if (!place || std::memcmp(place->magic, "BFFP", 4) != 0 || !place->file_system) return FALSE;
  lstrcpynW(pszPath, place->text, MAX_PATH);
  return TRUE;
}
