// Stand-ins for the Game Boy machine's state that the frontend adapter reads, until the machine is built.
#include "core/gb/gb.h"
#include "core/gb/gbCartData.h"
#include "core/gb/gbMemory.h"

gbCartData g_gbCartData;     // stands in for the Game Boy header parser's record
mapperMBC3 gbDataMBC3{};     // stands in for the MBC3 controller's record
mapperTAMA5 gbDataTAMA5{};   // stands in for the TAMA5 controller's record
mapperHuC3RTC gbRTCHuC3{};   // stands in for the HuC3 controller's clock
bool gbCgbMode = false;      // stands in for the Game Boy hardware choice
bool gbSgbMode = false;      // stands in for the Game Boy hardware choice
bool gbBorderOn = false;     // stands in for the Super Game Boy border switch
int gbBorderLineSkip = 160;  // stands in for the Game Boy frame-buffer layout
int gbBorderColumnSkip = 0;  // stands in for the Game Boy frame-buffer layout
int gbBorderRowSkip = 0;     // stands in for the Game Boy frame-buffer layout
u16 gbPalette[128] = {};     // stands in for the Game Boy renderer's palette
