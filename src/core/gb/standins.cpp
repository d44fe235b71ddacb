// Stand-ins for Game Boy machine parts not built yet; each goes when its real code lands. Those another
// part defines are weak, so the real definitions replace them without edits.
#include <cstddef>
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/system.h"
#include "core/standin_calls.h"

#define GB_STANDIN __attribute__((weak))

GB_STANDIN bool gbReadSaveState(const u8 *, size_t) {
    return false;
} // stands in for the state reader
GB_STANDIN unsigned gbWriteSaveState(u8 *) {
    return 0;
} // stands in for the state writer

