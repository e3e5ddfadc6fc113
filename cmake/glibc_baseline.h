// Included into every file of the plugin library on Linux (CMakeLists.txt),
// so that the library loads with a C library as old as its other needs:
//
// - memcpy binds, on x86-64, to the version of the x86-64 baseline,
//   GLIBC_2.2.5, rather than to the GLIBC_2.14 one that the linker would
//   pick.  The older symbol is the one that also copies overlapping ranges;
//   the library never relies on either behaviour.  Compiler-generated
//   copies are bound the same way, since the directive renames the symbol
//   for the whole object file.
// - dlopen, dladdr and dlsym moved into the C library in glibc 2.34 under a
//   new version; they bind to their first versions, which every glibc since
//   2.1 provides (in libdl before 2.34, which a server that loads plugins
//   has loaded).
#ifndef QUELLGATE_CMAKE_GLIBC_BASELINE_H_
#define QUELLGATE_CMAKE_GLIBC_BASELINE_H_

#if defined(__x86_64__) && defined(__linux__)
__asm__(".symver memcpy, memcpy@GLIBC_2.2.5");
__asm__(".symver dlopen, dlopen@GLIBC_2.2.5");
__asm__(".symver dladdr, dladdr@GLIBC_2.2.5");
__asm__(".symver dlsym, dlsym@GLIBC_2.2.5");
#elif defined(__i386__) && defined(__linux__)
__asm__(".symver dlopen, dlopen@GLIBC_2.1");
__asm__(".symver dladdr, dladdr@GLIBC_2.0");
__asm__(".symver dlsym, dlsym@GLIBC_2.0");
#endif

#endif  // QUELLGATE_CMAKE_GLIBC_BASELINE_H_
