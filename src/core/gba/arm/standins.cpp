// Stand-ins for the processor core and Thumb interpreter; each section goes when its real code lands.
#include "core/gba/arm/arm.h"

// --- Thumb: stands in for the Thumb interpreter ---
int thumbExecute() { return 0; }
