// The system menu of a window, and icons.
#include <map>
#include <mutex>

#include "core/platform_internal.h"
#include "ui/ui_resources.h"
#include "ui/window.h"

namespace {

// A window's system menu is known by the window's handle plus one (handles are multiples of 4).
HMENU MenuOf(HWND hwnd) {
  // The window handle 0x104 gives the menu 0x105, so no table of menus is needed.
  return reinterpret_cast<HMENU>(reinterpret_cast<uintptr_t>(hwnd) + 1);
}

// Undoes MenuOf: the low two bits must be exactly 1, which rules out null and plain window
// handles. The window is then looked up, so the menu of a destroyed window is refused.
winplat::ui::Window* WindowOf(HMENU menu) {
  uintptr_t value = reinterpret_cast<uintptr_t>(menu);
  if ((value & 3) != 1) return nullptr;
  return winplat::ui::FindQuiet(reinterpret_cast<HWND>(value - 1));
}

// What an HICON points to: the resource's number and the size asked for, without any picture data.
struct Icon {
  WORD id;
  int cx, cy;
};

// Owns the icons. A handle is checked against this map before it is used as a pointer, and the
// mutex guards the map.
struct Icons {
  std::mutex mutex;
  std::map<HICON, Icon*> live;
};

Icons& TheIcons() {
  static Icons* icons = new Icons;
  return *icons;
}

}  // namespace

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
  winplat::ui::Window* w = winplat::ui::Find(hWnd);
  if (!w || !w->has_system_menu) return nullptr;
  // Restoring puts back the two items a new dialog starts with, dropping whatever was appended,
  // and returns null even though it succeeded.
  if (bRevert) {
    w->system_menu = {{MF_STRING, 0xF010, u"&Move"}, {MF_STRING, SC_CLOSE, u"&Close"}};
    return nullptr;
  }
  return MenuOf(hWnd);
}

// The item lands in the window's own list, from which the script's system commands are checked, so
// an appended command can be chosen at once.
BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  winplat::ui::Window* w = WindowOf(hMenu);
  if (!w) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  winplat::ui::MenuItem item;
  item.flags = uFlags;
  // A separator keeps neither id nor text, whatever the caller passed.
  item.id = (uFlags & MF_SEPARATOR) ? 0 : uIDNewItem;
  if (!(uFlags & MF_SEPARATOR) && lpNewItem) item.text = lpNewItem;
  w->system_menu.push_back(item);
  return TRUE;
}

int GetMenuItemCount(HMENU hMenu) {
  winplat::ui::Window* w = WindowOf(hMenu);
  return w ? static_cast<int>(w->system_menu.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
  winplat::ui::Window* w = WindowOf(hMenu);
  // Positions count from 0. A bad menu or position gives 0xFFFFFFFF, while a separator gives 0.
  if (!w || nPos < 0 || nPos >= static_cast<int>(w->system_menu.size()))
    return static_cast<UINT>(-1);
  return static_cast<UINT>(w->system_menu[nPos].id);
}

int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
  winplat::ui::Window* w = WindowOf(hMenu);
  if (!w) return 0;
  const winplat::ui::MenuItem* found = nullptr;
  if (flags & MF_BYPOSITION) {
    if (uIDItem < w->system_menu.size()) found = &w->system_menu[uIDItem];
  } else {
    // The search does not stop at a match, so among items with the same id the last one is taken.
    for (const auto& item : w->system_menu)
      if (!(item.flags & MF_SEPARATOR) && item.id == uIDItem) found = &item;
  }
  if (!found) return 0;
  if (lpString && cchMax > 0) lstrcpynW(lpString, found->text.c_str(), cchMax);
  // The full length, even if the buffer was too small: with cchMax 4, "&Move" is copied as "&Mo"
  // and 5 is returned. A null buffer thus asks for the length.
  return static_cast<int>(found->text.size());
}

// Checks that the icon exists and makes a handle that remembers its number and size. Only icons
// named by number are taken; other image types and string names are refused.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  WINPLAT_FAULT_POINT("LoadImageW", nullptr);
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (type != IMAGE_ICON || (id >> 16) != 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  bool stock = hInst == nullptr && id == 32512;  // IDI_APPLICATION
  // The stock icon belongs to no module and is not looked for. Otherwise a null instance means the
  // program's own module.
  if (!stock &&
      !winplat::ui::HasIcon(hInst ? hInst : GetModuleHandleW(nullptr), static_cast<WORD>(id))) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Width and height are filled in separately, so a caller may give one and leave the other 0.
  if (cx == 0) cx = (fuLoad & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : 32;
  if (cy == 0) cy = (fuLoad & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : 32;
  Icon* icon = new Icon{static_cast<WORD>(id), cx, cy};
  HICON handle = reinterpret_cast<HICON>(icon);
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  icons.live.emplace(handle, icon);
  return handle;
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  return static_cast<HICON>(LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

BOOL DestroyIcon(HICON hIcon) {
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  // Found in the map before anything is deleted, so destroying the same icon twice fails with an
  // error instead of freeing it twice.
  auto it = icons.live.find(hIcon);
  if (it == icons.live.end()) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  delete it->second;
  icons.live.erase(it);
  return TRUE;
}
