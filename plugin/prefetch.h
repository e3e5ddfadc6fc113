// Asking the processor for a cache line ahead of its use: the attacker
// table's way of keeping a record's miss off the receive path
// (attacker_table.h).  How the targets' processors differ in it is here
// alone.
#ifndef QUELLGATE_PLUGIN_PREFETCH_H_
#define QUELLGATE_PLUGIN_PREFETCH_H_

// Starts bringing the line that holds *p into every cache level, to be
// written soon.  Only a hint: it never faults, whatever p is, and the
// program means the same without it.
inline void PrefetchForWrite(const void *p) {
#if defined(__i386__) && !defined(__SSE__)
  // The 32-bit targets (the Windows library and the i386 one) are built
  // for the i686 baseline, which predates the prefetch instructions, so the
  // compiler drops __builtin_prefetch there without a word: every empty
  // datagram then waited on its record's line.  The instruction is SSE's
  // (the Pentium III and the Athlon XP on) and is asked for here directly;
  // it is the one that __builtin_prefetch gives on x86-64.
  __asm__ __volatile__("prefetcht0 %0" : : "m"(*static_cast<const char *>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

#endif  // QUELLGATE_PLUGIN_PREFETCH_H_
