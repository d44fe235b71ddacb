// GBA BIOS emulation: software-interrupt dispatch, the emulated calls, and the e-Reader hooks.
// The emulated calls take their arguments from R0-R3 of `reg` and leave their results there.
#pragma once
#include <cstdint>
#include "core/types.h"

// ---------------------------------------------------------------------------------------------
// Dispatch (swi.cpp)
// ---------------------------------------------------------------------------------------------
// Called by the ARM SWI handler with opcode & 0xFFFFFF and by the Thumb one with opcode & 0xFF.
void CPUSoftwareInterrupt(int comment);
// Set after the first unsupported-call message; nothing clears it while the library stays loaded.
extern bool disableMessage;

// ---------------------------------------------------------------------------------------------
// Arithmetic and affine calls (bios_math.cpp)
// ---------------------------------------------------------------------------------------------
extern const int16_t sineTable[256]; // sin(2*pi*i/256) * 16384, truncated toward zero
void BIOS_Div();                     // 0x06
void BIOS_DivARM();                  // 0x07
void BIOS_Sqrt();                    // 0x08
void BIOS_ArcTan();                  // 0x09
void BIOS_ArcTan2();                 // 0x0A
void BIOS_GetBiosChecksum();         // 0x0D
void BIOS_BgAffineSet();             // 0x0E
void BIOS_ObjAffineSet();            // 0x0F

// ---------------------------------------------------------------------------------------------
// Memory, reset and decompression calls (bios_memory.cpp, bios_decompress.cpp)
// ---------------------------------------------------------------------------------------------
void BIOS_SoftReset();                 // 0x00; the dispatcher refills the pipeline afterwards
void BIOS_RegisterRamReset();          // 0x01, flags from R0
void BIOS_RegisterRamReset(u32 flags); // also called by the machine reset
void BIOS_CpuSet();                    // 0x0B
void BIOS_CpuFastSet();                // 0x0C
void BIOS_BitUnPack();                 // 0x10
void BIOS_LZ77UnCompWram();            // 0x11
void BIOS_LZ77UnCompVram();            // 0x12
void BIOS_HuffUnComp();                // 0x13
void BIOS_RLUnCompWram();              // 0x14
void BIOS_RLUnCompVram();              // 0x15
void BIOS_Diff8bitUnFilterWram();      // 0x16
void BIOS_Diff8bitUnFilterVram();      // 0x17
void BIOS_Diff16bitUnFilter();         // 0x18

// ---------------------------------------------------------------------------------------------
// Sound-driver calls (bios_sound.cpp)
// ---------------------------------------------------------------------------------------------
void BIOS_SndDriverInit();         // 0x1A
void BIOS_SndDriverMode();         // 0x1B
void BIOS_SndDriverMain();         // 0x1C
void BIOS_SndDriverVSync();        // 0x1D
void BIOS_SndChannelClear();       // 0x1E
void BIOS_MidiKey2Freq();          // 0x1F
void BIOS_SndDriverVSyncOff();     // 0x28
void BIOS_SndDriverVSyncOn();      // 0x29
void BIOS_SndDriverJmpTableCopy(); // 0x2A

// ---------------------------------------------------------------------------------------------
// e-Reader (ereader.cpp)
// ---------------------------------------------------------------------------------------------
int CheckEReaderRegion();                        // 0 none, 1 US, 2 Japanese, 3 Japanese plus
void EReaderWriteMemory(u32 address, u32 value); // straight into EWRAM, IWRAM or the ROM image
void BIOS_EReader_ScanCard(int n);               // card-scan calls 0xE0-0xE7
void EReaderCleanUp();                           // machine clean-up: releases a held card
