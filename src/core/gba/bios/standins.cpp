// Stand-ins for the BIOS folder's later parts (sound driver) and for neighbours' functions
// that are not on this branch yet; each goes when its real code lands.
#include "core/gba/bios/bios.h"
#include "core/gba/bios/bios_ports.h"

// --- sound-driver calls: stand in for the emulated sound driver ---
void BIOS_SndDriverInit() {}         // stands in for SoundDriverInit (0x1A)
void BIOS_SndDriverMode() {}         // stands in for SoundDriverMode (0x1B)
void BIOS_SndDriverMain() {}         // stands in for SoundDriverMain (0x1C)
void BIOS_SndDriverVSync() {}        // stands in for SoundDriverVSync (0x1D)
void BIOS_SndChannelClear() {}       // stands in for SoundChannelClear (0x1E)
void BIOS_MidiKey2Freq() {}          // stands in for MidiKey2Freq (0x1F)
void BIOS_SndDriverVSyncOff() {}     // stands in for SoundDriverVSyncOff (0x28)
void BIOS_SndDriverVSyncOn() {}      // stands in for SoundDriverVSyncOn (0x29)
void BIOS_SndDriverJmpTableCopy() {} // stands in for the jump-table copy (0x2A)

