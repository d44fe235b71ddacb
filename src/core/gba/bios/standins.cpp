// Stand-ins for the BIOS emulation; each goes when its real code lands.
#include "core/gba/bios/bios.h"

void CPUSoftwareInterrupt(int) {}            // stands in for the software-interrupt dispatcher
void BIOS_RegisterRamReset(u32) {}           // stands in for the RAM/register reset call
int CheckEReaderRegion() { return 0; }       // stands in for the e-Reader cartridge test
void EReaderWriteMemory(u32, u32) {}         // stands in for the e-Reader hook writer
