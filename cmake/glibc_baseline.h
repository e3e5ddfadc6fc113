// Included into every file of the plugin library on x86-64 Linux
// (CMakeLists.txt): binds the library's references to memcpy to the
// version of the x86-64 baseline, GLIBC_2.2.5, rather than to the
// GLIBC_2.14 one that the linker would pick, so that the library loads with
// a C library as old as its other needs.  The older symbol is the one that
// also copies overlapping ranges; the library never relies on either
// behaviour.  Compiler-generated copies are bound the same way, since the
// directive renames the symbol for the whole object file.
#ifndef QUELLGATE_CMAKE_GLIBC_BASELINE_H_
#define QUELLGATE_CMAKE_GLIBC_BASELINE_H_

#if defined(__x86_64__) && defined(__linux__)
__asm__(".symver memcpy, memcpy@GLIBC_2.2.5");
#endif

#endif  // QUELLGATE_CMAKE_GLIBC_BASELINE_H_
