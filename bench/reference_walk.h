// The attacker table as first designed, kept as the yardstick for the
// indexed one: a linked ring of records, one octet to a field, searched
// linearly from the front for every empty datagram, with no bound.
// Benchmarks only.
#ifndef QUELLGATE_BENCH_REFERENCE_WALK_H_
#define QUELLGATE_BENCH_REFERENCE_WALK_H_

#include <stdint.h>

class ReferenceWalk {
 public:
  ReferenceWalk() { m_Sentinel.next = m_Sentinel.prev = &m_Sentinel; }
  ~ReferenceWalk() {
    for (Node *p = m_Sentinel.next, *pNext; p != &m_Sentinel; p = pNext) {
      pNext = p->next;
      delete p->record;
      delete p;
    }
  }
  ReferenceWalk(const ReferenceWalk &) = delete;
  ReferenceWalk &operator=(const ReferenceWalk &) = delete;

  // Counts one datagram: walks the ring for the address, appends a new
  // record at the back when it is not there.
  void Record(int o1, int o2, int o3, int o4) {
    for (Node *p = m_Sentinel.next; p != &m_Sentinel; p = p->next) {
      Fields *r = p->record;
      if (r->o1 == o1 && r->o2 == o2 && r->o3 == o3 && r->o4 == o4) {
        ++r->packets;
        return;
      }
    }
    AppendUnchecked(o1, o2, o3, o4);
  }
  // Appends a record without searching, to fill large tables quickly.
  void AppendUnchecked(int o1, int o2, int o3, int o4) {
    Node *p = new Node{new Fields{o1, o2, o3, o4, 1}, &m_Sentinel, m_Sentinel.prev};
    m_Sentinel.prev->next = p;
    m_Sentinel.prev = p;
  }

 private:
  struct Fields {
    int32_t o1, o2, o3, o4;
    uint32_t packets;
  };
  struct Node {
    Fields *record;
    Node *next;
    Node *prev;
  };
  Node m_Sentinel{nullptr, nullptr, nullptr};
};

#endif  // QUELLGATE_BENCH_REFERENCE_WALK_H_
