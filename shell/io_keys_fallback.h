// Former stand-in for the keyboard interface; now only forwards to
// shell/io_keys.h.  Include shell/io_keys.h directly; this file goes away
// once nothing includes it.
#ifndef ZUB_SHELL_IO_KEYS_FALLBACK_H
#define ZUB_SHELL_IO_KEYS_FALLBACK_H
#include "shell/io_keys.h"
#endif  // ZUB_SHELL_IO_KEYS_FALLBACK_H
