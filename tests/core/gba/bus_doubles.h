// Link-time test doubles for the services that the GBA bus, start-up and reset call.
// The test binary is linked with --wrap for them, so each call lands here first; with no override
// installed it goes on to the real function, so other suites see no difference.
#pragma once
#include <functional>
#include <string>
#include "core/types.h"

namespace busDoubles {

extern std::function<void(u32, u16)> updateRegister;    // CPUUpdateRegister
extern std::function<void(u32, u8)> updateRegisterByte; // CPUUpdateRegisterByte
extern std::function<void(u32, u8)> soundEvent8;        // soundEvent8
extern std::function<u8()> soundReadNR52;               // soundReadNR52
extern std::function<void(u32, u32)> matrixWrite;       // GBAMatrixWrite (offset, value)
extern std::function<void(u32, u16)> matrixWrite16;     // GBAMatrixWrite16 (offset, value)
extern std::function<void()> matrixReset;               // GBAMatrixReset
extern std::function<u16(u32)> rtcRead;                 // rtcRead
extern std::function<void(u32, u16)> rtcWrite;          // rtcWrite
extern std::function<void(u32, u16)> agbPrintWrite;     // agbPrintWrite
extern std::function<int(u32)> eepromRead;              // eepromRead
extern std::function<void(u32, u8)> eepromWrite;        // eepromWrite
extern std::function<u8(u32)> flashRead;                // flashRead
extern std::function<int()> sensorX, sensorY;           // systemGetSensorX/Y
extern std::function<bool(u32, u16 *)> debugRead16;     // gbaDebugLog::Read16
extern std::function<void(u32, u32, int)> debugWrite;   // gbaDebugLog::Write8/16/32 (address, value, width)
extern std::function<bool(int)> isScheduled;            // gbaScheduler::IsScheduled
extern std::function<unsigned(int)> timerEnablePhase;   // gbaTimerEnablePhase
extern std::function<void(u32)> registerRamReset;       // BIOS_RegisterRamReset
extern std::function<int()> eReaderRegion;              // CheckEReaderRegion
extern std::function<void(u32, u32)> eReaderWrite;      // EReaderWriteMemory
extern std::function<void(int, int)> checkDma;          // CPUCheckDMA (reason, channel mask)

// Everything written through log and systemMessage (one line each) since the last clear().
extern std::string logText;

void clear(); // drops every override and the captured log

} // namespace busDoubles
