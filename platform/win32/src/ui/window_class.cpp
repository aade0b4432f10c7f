// Window classes that the program registers, and the plain windows it makes of them.
#include <map>
#include <mutex>
#include <string>

#include "core/platform_internal.h"
#include "ui/window.h"
#include "winplat/strings.h"

namespace {

// LookupClass hands out copies of this record, so a caller can go on using the name and procedure
// once the table's lock is released.
struct ProgramClass {
  std::u16string name;
  WNDPROC proc = nullptr;
  ATOM atom = 0;
};

struct ClassTable {
  std::mutex mutex;
  std::map<std::u16string, ProgramClass> by_key;  // key: the name in upper case
  ATOM next_atom = 0xC000;
};

// Allocated on first use and never deleted, so the table still works for calls made while the
// process's static objects are being destroyed.
ClassTable& Classes() {
  static ClassTable* table = new ClassTable;
  return *table;
}

// Folds only ASCII letters: "MyWnd" and "MYWND" share a key, while names differing in the case of
// an accented letter stay distinct.
std::u16string ClassKey(LPCWSTR name) {
  std::u16string key(name);
  for (char16_t& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return key;
}

// Only text can name a new class, so a null, empty or atom-valued name is refused. Atoms count up
// from 0xC000, and a refused registration uses none up.
ATOM Register(WNDPROC proc, LPCWSTR name) {
  if (!proc || !name || IS_INTRESOURCE(name) || name[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ClassTable& t = Classes();
  // One lock spans the duplicate check and the insertion; otherwise two threads could both find
  // the name free.
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::u16string key = ClassKey(name);
  if (t.by_key.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ProgramClass c{name, proc, t.next_atom++};
  t.by_key.emplace(key, c);
  return c.atom;
}

// The procedure of a registered class named by text or atom.
bool LookupClass(LPCWSTR name, ProgramClass* found) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> lock(t.mutex);
  // An atom is a small number in a pointer's place, so this test must come before ClassKey, which
  // would read it as an address. The map is keyed by name, hence the scan.
  if (IS_INTRESOURCE(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& [key, c] : t.by_key)
      if (c.atom == atom) {
        *found = c;
        return true;
      }
    return false;
  }
  auto it = t.by_key.find(ClassKey(name));
  if (it == t.by_key.end()) return false;
  *found = it->second;
  return true;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  WINPLAT_FAULT_POINT("RegisterClassW", 0);
  if (!lpWndClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(lpWndClass->lpfnWndProc, lpWndClass->lpszClassName);
}

ATOM RegisterClassExW(const WNDCLASSEXW* lpWndClass) {
  WINPLAT_FAULT_POINT("RegisterClassExW", 0);
  if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(lpWndClass->lpfnWndProc, lpWndClass->lpszClassName);
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  WINPLAT_FAULT_POINT("UnregisterClassW", FALSE);
  ProgramClass c;
  if (!lpClassName || !LookupClass(lpClassName, &c)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (winplat::ui::AnyWindowOfClass(c.name)) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The key comes from the stored name, since lpClassName may be an atom.
  t.by_key.erase(ClassKey(c.name.c_str()));
  return TRUE;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  WINPLAT_FAULT_POINT("CreateWindowExW", nullptr);
  (void)hMenu;
  (void)hInstance;
  (void)lpParam;
  ProgramClass c;
  if (!lpClassName || !LookupClass(lpClassName, &c)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // Find has already set the last error.
  if (hWndParent && !winplat::ui::Find(hWndParent)) return nullptr;
  winplat::ui::Window* w = winplat::ui::NewWindow();
  w->cls = c.name;
  w->text = lpWindowName ? lpWindowName : u"";
  w->style = dwStyle;
  w->ex_style = dwExStyle;
  // The record holds edges, not sizes: X 10 with width 100 gives a right edge of 110.
  w->rect = {X, Y, X + nWidth, Y + nHeight};
  w->proc = c.proc;
  if (dwStyle & WS_CHILD)
    w->parent = hWndParent;
  else
    w->owner = hWndParent;
  const HWND hwnd = w->handle;
  if (winplat::ui::Window* parent =
          hWndParent && (dwStyle & WS_CHILD) ? winplat::ui::FindQuiet(hWndParent) : nullptr)
    parent->children.push_back(hwnd);
  // The window is already among its parent's children when its procedure first runs. An answer of
  // -1 refuses the creation; the error is set after DestroyWindow so that the clean-up can't
  // overwrite it.
  if (SendMessageW(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return hwnd;
}
