#pragma once

// 32-bit x86: the exports and every host callback use the cdecl convention of
// 32-bit Windows (arguments on the stack, the caller removes them), and the
// record's destructor the member-function convention of the host's C++
// compiler (`this` in ECX, the callee removes the stack arguments). x86-64 has
// one convention per system (System V on Linux, the Microsoft x64 one on
// Windows), which is also its member-function convention: both names are empty
// there.
#if defined(__i386__)
#define KELP_CDECL __attribute__((cdecl))
#define KELP_THISCALL __attribute__((thiscall))
#elif defined(__x86_64__)
#define KELP_CDECL
#define KELP_THISCALL
#else
#error "kelp is built for 32-bit x86 or x86-64"
#endif
