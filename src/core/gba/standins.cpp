// Stand-ins for GBA machine parts not built yet; each section goes when its real code lands.
#include "core/gba/gba.h"

// --- cheats: stand in for the cheat engine (weak, so the engine's definitions replace them without edits) ---
__attribute__((weak)) u32 mastercode;
__attribute__((weak)) int cheatsCheckKeys(u32, u32) { return 0; } // stands in for applying the cheat lines
