// A page of memory whose first write a test catches: a callback runs on
// the writing thread at the moment a plain store is about to reach the
// page, before it lands, and sees everything the writer stored before it.
// So a test can tell the order of two stores in code it cannot pause, such
// as a flag set and a pointer published, by putting the pointer in the
// page.  One page at a time per process.
#ifndef QUELLGATE_TESTS_SUPPORT_WATCHED_PAGE_H_
#define QUELLGATE_TESTS_SUPPORT_WATCHED_PAGE_H_

#include <stddef.h>

class WatchedPage {
 public:
  // A zeroed page that takes writes until Arm.
  WatchedPage();
  ~WatchedPage();
  WatchedPage(const WatchedPage &) = delete;
  WatchedPage &operator=(const WatchedPage &) = delete;

  void *Memory() const { return m_pPage; }
  size_t Size() const { return m_nSize; }

  // From now on the first write into the page calls pfnBeforeWrite (on the
  // writing thread, inside the system's fault handling: it may only read
  // memory), then lets that write and every later one through.
  void Arm(void (*pfnBeforeWrite)());
  // Whether the armed write came.
  bool Fired() const;

 private:
  void *m_pPage;
  size_t m_nSize;
};

#endif  // QUELLGATE_TESTS_SUPPORT_WATCHED_PAGE_H_
