// Posted messages: one queue per thread, the message loop's calls.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "ui/window.h"

namespace {

struct Queues {
  std::mutex mutex;
  std::condition_variable posted;
  std::map<DWORD, std::deque<MSG>> by_thread;
};

Queues& TheQueues() {
  static Queues* queues = new Queues;
  return *queues;
}

bool MessageMatches(const MSG& m, HWND hwnd, UINT low, UINT high) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (low == 0 && high == 0) return true;
  return m.message >= low && m.message <= high;
}

void Post(DWORD thread, const MSG& m) {
  Queues& q = TheQueues();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.by_thread[thread].push_back(m);
  }
  q.posted.notify_all();
}

}  // namespace

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  DWORD thread = GetCurrentThreadId();
  if (hWnd) {
    winplat::ui::Window* w = winplat::ui::Find(hWnd);
    if (!w) return FALSE;
    thread = w->thread;
  }
  MSG m = {};
  m.hwnd = hWnd;
  m.message = Msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  Post(thread, m);
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  MSG m = {};
  m.message = WM_QUIT;
  m.wParam = static_cast<WPARAM>(nExitCode);
  Post(GetCurrentThreadId(), m);
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) return FALSE;
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> lock(q.mutex);
  auto& queue = q.by_thread[GetCurrentThreadId()];
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if (MessageMatches(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) {
      *lpMsg = *it;
      if (wRemoveMsg & PM_REMOVE) queue.erase(it);
      return TRUE;
    }
  return FALSE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) return -1;
  Queues& q = TheQueues();
  std::unique_lock<std::mutex> lock(q.mutex);
  for (;;) {
    auto& queue = q.by_thread[GetCurrentThreadId()];
    for (auto it = queue.begin(); it != queue.end(); ++it)
      if (MessageMatches(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) {
        *lpMsg = *it;
        queue.erase(it);
        return lpMsg->message == WM_QUIT ? FALSE : TRUE;
      }
    q.posted.wait(lock);
  }
}

BOOL TranslateMessage(const MSG*) {
  return FALSE;  // no keyboard: nothing to translate
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg || !lpMsg->hwnd) return 0;
  return SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !hDlg || !lpMsg->hwnd) return FALSE;
  if (lpMsg->hwnd != hDlg && winplat::ui::TopLevel(lpMsg->hwnd) != hDlg) return FALSE;
  DispatchMessageW(lpMsg);
  return TRUE;
}
