// Placeholder for the frontend adapter until it lands: only what the core library needs to link.
#include <cstring>
#include "core/core_options.h"
#include "core/util.h"

CoreOptions coreOptions;

void utilReadMem(void *dst, StateReader &s, unsigned size) {
    if (s.remaining() < size) {
        std::memset(dst, 0, size);
        s.cur = s.end;
        s.failed = true;
        return;
    }
    std::memcpy(dst, s.cur, size);
    s.cur += size;
}
