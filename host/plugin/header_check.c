/* The host authors' header is C: this file makes the build prove it. */
#include "kelp/host.h"

int kelpHostHeaderIsValidC(void) { return (int)sizeof(KelpImageRecord); }
