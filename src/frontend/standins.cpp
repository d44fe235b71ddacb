// Stand-ins for what the adapter needs from machines not built yet.
#include "core/system_hooks.h"
#include "core/gba/gba.h"

// Stands in for the GBA machine's hooks; the GBA machine's branch will delete it.
SystemHooks GBASystem = {GBAEmulate, CPUReset, CPUCleanUp, nullptr, nullptr, CPUReadState, CPUWriteState,
                         nullptr, nullptr, nullptr, nullptr, nullptr, 1, 300000};
