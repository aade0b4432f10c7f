// Posted and sent messages: one queue of each per thread, the message loop's calls. A message
// sent to another thread's window waits in that thread's sent queue until its message loop runs
// it; the loop runs sent messages before it looks at posted ones.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "core/platform_internal.h"
#include "sim/machine/clock.h"
#include "ui/window.h"

namespace {

struct SentMessage {
  MSG msg = {};
  LRESULT result = 0;
  bool done = false;
};

struct Queues {
  std::mutex mutex;
  std::condition_variable posted;  // also: a sent message arrived or was answered
  std::map<DWORD, std::deque<MSG>> by_thread;
  std::map<DWORD, std::deque<std::shared_ptr<SentMessage>>> sent;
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

MSG Message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  MSG m = {};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = GetTickCount();
  return m;
}

void Post(DWORD thread, const MSG& m) {
  Queues& q = TheQueues();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.by_thread[thread].push_back(m);
  }
  q.posted.notify_all();
}

// Runs the messages other threads sent to this thread's windows (the lock is left meanwhile).
void RunSentMessages(Queues& q, std::unique_lock<std::mutex>& lock) {
  auto& sent = q.sent[GetCurrentThreadId()];
  while (!sent.empty()) {
    std::shared_ptr<SentMessage> m = sent.front();
    sent.pop_front();
    lock.unlock();
    LRESULT result = SendMessageW(m->msg.hwnd, m->msg.message, m->msg.wParam, m->msg.lParam);
    lock.lock();
    m->result = result;
    m->done = true;
    q.posted.notify_all();
  }
}

}  // namespace

namespace winplat::ui {

LRESULT SendToWindow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  DWORD thread = 0;
  if (!WindowThread(hwnd, &thread)) return 0;
  if (thread == GetCurrentThreadId()) return SendMessageW(hwnd, msg, wparam, lparam);
  auto m = std::make_shared<SentMessage>();
  m->msg = Message(hwnd, msg, wparam, lparam);
  Queues& q = TheQueues();
  std::unique_lock<std::mutex> lock(q.mutex);
  q.sent[thread].push_back(m);
  q.posted.notify_all();
  sim::Clock::BlockedScope blocked;  // the window's thread runs meanwhile
  while (!m->done) {
    // A window destroyed with the message unread never answers it.
    if (q.posted.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout &&
        !m->done && !FindQuiet(hwnd)) {
      auto& pending = q.sent[thread];
      for (auto it = pending.begin(); it != pending.end(); ++it)
        if (*it == m) {
          pending.erase(it);
          return 0;
        }
    }
  }
  return m->result;
}

void ForgetThreadMessages(DWORD thread) {
  Queues& q = TheQueues();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.by_thread.erase(thread);
    auto it = q.sent.find(thread);
    if (it != q.sent.end()) {
      for (auto& m : it->second) m->done = true;
      q.sent.erase(it);
    }
  }
  q.posted.notify_all();
}

}  // namespace winplat::ui

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  DWORD thread = GetCurrentThreadId();
  if (hWnd) {
    winplat::ui::Window* w = winplat::ui::Find(hWnd);
    if (!w) return FALSE;
    thread = w->thread;
  }
  Post(thread, Message(hWnd, Msg, wParam, lParam));
  return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WINPLAT_FAULT_POINT("PostThreadMessageW", FALSE);
  if (idThread == 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  Post(idThread, Message(nullptr, Msg, wParam, lParam));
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
  std::unique_lock<std::mutex> lock(q.mutex);
  RunSentMessages(q, lock);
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
    RunSentMessages(q, lock);
    auto& queue = q.by_thread[GetCurrentThreadId()];
    for (auto it = queue.begin(); it != queue.end(); ++it)
      if (MessageMatches(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) {
        *lpMsg = *it;
        queue.erase(it);
        return lpMsg->message == WM_QUIT ? FALSE : TRUE;
      }
    // Not counted as running while it waits for another thread's post, so that a virtual clock
    // can move on.
    sim::Clock::BlockedScope blocked;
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
