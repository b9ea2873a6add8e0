#pragma once

// The exports and every host callback use the cdecl convention of 32-bit
// Windows: arguments on the stack, the caller removes them.
#define KELP_CDECL __attribute__((cdecl))
// Member-function convention of the host's C++ compiler: `this` in ECX, the
// callee removes the stack arguments.
#define KELP_THISCALL __attribute__((thiscall))
