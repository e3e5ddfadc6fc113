#include "emu/server/net_thread.h"

#include <system_error>

#include "emu/platform/stop_signals.h"

CNetThread::~CNetThread() { Stop(); }

bool CNetThread::Start(std::string *pError) {
  if (m_Thread.joinable()) return true;
  if (!m_Wakeup.Open(pError)) return false;
  if (m_eWait == Wait::kInsideReads &&
      !m_pNet->BlockReads(kWaitMilliseconds, pError)) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStop = false;
    m_bRunning = true;
    UpdateInterrupt();
  }
  bool bStarted = true;
  {
    // Stop requests are left to the main thread, which takes them where it
    // sleeps to its next tick.
    CNoSignalsForNewThreads noSignals;
    try {
      m_Thread = std::thread(&CNetThread::Run, this);
    } catch (const std::system_error &e) {
      *pError = std::string("cannot start the network thread: ") + e.what();
      bStarted = false;
    }
  }
  if (!bStarted) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bRunning = false;
  }
  return bStarted;
}

void CNetThread::Stop() {
  if (!m_Thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStop = true;
    UpdateInterrupt();
  }
  m_Changed.notify_all();
  m_Wakeup.Signal();
  m_Thread.join();
}

void CNetThread::Pause() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  ++m_nPauseDepth;
  UpdateInterrupt();
  if (m_bParked || !m_bRunning) return;
  m_Wakeup.Signal();
  m_Changed.wait(lock, [this] { return m_bParked || !m_bRunning; });
}

void CNetThread::Resume() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nPauseDepth > 0) --m_nPauseDepth;
    UpdateInterrupt();
  }
  m_Changed.notify_all();
}

void CNetThread::UpdateInterrupt() {
  m_bInterrupt.store(m_nPauseDepth > 0 || m_bStop, std::memory_order_relaxed);
}

void CNetThread::Run() {
  for (;;) {
    // The flag is only a hint; the mutex is what orders this thread's park
    // against the host's load and unload (and makes their writes visible
    // here when the thread runs again).
    if (m_bInterrupt.load(std::memory_order_relaxed)) {
      std::unique_lock<std::mutex> lock(m_Mutex);
      if (m_bStop) break;
      if (m_nPauseDepth > 0) {
        m_bParked = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_nPauseDepth == 0 || m_bStop; });
        m_bParked = false;
        if (m_bStop) break;
      }
      continue;
    }
    // A blocking read has waited already.
    if (m_pNet->ReceiveTick(&m_bInterrupt) <= 0 && m_eWait == Wait::kPoll) {
      m_Wakeup.WaitReadable(m_pNet->Socket(), kWaitMilliseconds);
    }
  }
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_bRunning = false;
  m_bParked = false;
  m_Changed.notify_all();
}
