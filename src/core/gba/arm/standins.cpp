// Stand-ins for the processor core and Thumb interpreter; each section goes when its real code lands.
#include "core/gba/arm/arm.h"
