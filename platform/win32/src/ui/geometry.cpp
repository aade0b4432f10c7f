// Where windows are: window and client rectangles, moving and sizing, dialog units.
#include "ui/ui_record.h"
#include "ui/window.h"

using winplat::ui::Find;
using winplat::ui::Window;

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (hWnd == GetDesktopWindow()) {
    *lpRect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  Window* w = Find(hWnd);
  if (!w || !lpRect) return FALSE;
  // A top-level window's rectangle is in screen coordinates already, so the loop below does not
  // run for it.
  RECT r = w->rect;
  // A child's rectangle is kept in its parent's client area: the screen's is that plus the
  // parents' client origins.
  for (Window* p = (w->style & WS_CHILD) ? Find(w->parent) : nullptr; p;
       p = (p->style & WS_CHILD) ? Find(p->parent) : nullptr) {
    // A child at left 10 in a framed top-level parent at left 100 comes to 110 + kFrame. The
    // caption counts only in the vertical direction.
    int dx = p->rect.left + (winplat::ui::HasFrame(p) ? winplat::ui::kFrame : 0);
    int dy =
        p->rect.top + (winplat::ui::HasFrame(p) ? winplat::ui::kFrame + winplat::ui::kCaption : 0);
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  }
  *lpRect = r;
  return TRUE;
}

// The client rectangle starts at 0, 0, so its right and bottom are its width and height. A window
// smaller than its frame gets 0, not a negative size.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (hWnd == GetDesktopWindow()) return GetWindowRect(hWnd, lpRect);
  Window* w = Find(hWnd);
  if (!w || !lpRect) return FALSE;
  LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  if (winplat::ui::HasFrame(w)) {
    width -= 2 * winplat::ui::kFrame;
    height -= 2 * winplat::ui::kFrame + winplat::ui::kCaption;
  }
  *lpRect = RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
  return TRUE;
}

// The new rectangle is built in a copy and stored before WM_SIZE is sent, so the handler already
// sees the new size. The window to insert after is ignored. For a child, X and Y are in the
// parent's client area.
BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  RECT r = w->rect;
  if (!(uFlags & SWP_NOMOVE)) {
    LONG width = r.right - r.left, height = r.bottom - r.top;
    r = RECT{X, Y, X + width, Y + height};
  }
  if (!(uFlags & SWP_NOSIZE)) {
    // A window's own minimum (WM_GETMINMAXINFO) holds for every size it is given.
    MINMAXINFO limits = {};
    // A child is not asked, so its limits stay 0 and set no minimum.
    if (!(w->style & WS_CHILD))
      SendMessageW(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    if (cx < limits.ptMinTrackSize.x) cx = limits.ptMinTrackSize.x;
    if (cy < limits.ptMinTrackSize.y) cy = limits.ptMinTrackSize.y;
    // Counted from the left edge after any move above; a negative size becomes 0.
    r.right = r.left + (cx > 0 ? cx : 0);
    r.bottom = r.top + (cy > 0 ? cy : 0);
  }
  // Compares sizes only, so a plain move sends no WM_SIZE.
  bool resized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                 (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
  w->rect = r;
  if (resized) {
    RECT client;
    GetClientRect(hWnd, &client);
    SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOW);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

// Moves and sizes in one call, so the window's minimum size holds here too. The repaint argument
// is ignored.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER);
}

// Uses the scale by which Create placed the controls. With base units of 6 and 13, a right edge of
// 50 becomes 75 and a bottom of 14 becomes 22, rounded down. Windows that are not dialogs are
// refused, as their base units are not set by a template.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  Window* w = Find(hDlg);
  if (!w || !lpRect || !w->is_dialog) return FALSE;
  lpRect->left = lpRect->left * w->base_x / 4;
  lpRect->right = lpRect->right * w->base_x / 4;
  lpRect->top = lpRect->top * w->base_y / 8;
  lpRect->bottom = lpRect->bottom * w->base_y / 8;
  return TRUE;
}

namespace {

// Where a window's client area starts on the screen.
bool ClientOrigin(HWND hWnd, POINT* origin) {
  if (hWnd == GetDesktopWindow()) {
    *origin = POINT{0, 0};
    return true;
  }
  Window* w = Find(hWnd);
  if (!w) return false;
  RECT r;
  // Not taken from w->rect, which for a child is relative to its parent.
  GetWindowRect(hWnd, &r);
  bool frame = winplat::ui::HasFrame(w);
  *origin = POINT{r.left + (frame ? winplat::ui::kFrame : 0),
                  r.top + (frame ? winplat::ui::kFrame + winplat::ui::kCaption : 0)};
  return true;
}

}  // namespace

// Subtracts the client origin: with the origin at 103, a screen x of 110 becomes 7. On failure the
// point is left as it was.
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  POINT origin;
  if (!lpPoint || !ClientOrigin(hWnd, &origin)) return FALSE;
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

// The inverse of ScreenToClient, using the same origin, so converting there and back gives the
// same point.
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  POINT origin;
  if (!lpPoint || !ClientOrigin(hWnd, &origin)) return FALSE;
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}
