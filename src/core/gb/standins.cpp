// Stand-ins for the Game Boy machine's state that the frontend adapter reads, until the machine is built.
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/gb/memory.h"
#include "core/gb/cheats.h"
#include "core/standin_calls.h"
#include "core/sound/sound.h"

gbCartData g_gbCartData;    // stands in for the Game Boy header parser's record
mapperMBC3 gbDataMBC3{};    // stands in for the MBC3 controller's record
mapperTAMA5 gbDataTAMA5{};  // stands in for the TAMA5 controller's record
mapperHuC3RTC gbRTCHuC3{};  // stands in for the HuC3 controller's clock
bool gbCgbMode = false;     // stands in for the Game Boy hardware choice
bool gbSgbMode = false;     // stands in for the Game Boy hardware choice
int gbBorderLineSkip = 160; // stands in for the Game Boy frame-buffer layout
int gbBorderColumnSkip = 0; // stands in for the Game Boy frame-buffer layout
int gbBorderRowSkip = 0;    // stands in for the Game Boy frame-buffer layout
u16 gbPalette[128] = {};    // stands in for the Game Boy renderer's palette
u8 *gbRam = nullptr;        // stands in for the cartridge RAM
u8 *gbWram = nullptr;       // stands in for the CGB work RAM
u8 *gbVram = nullptr;       // stands in for the CGB video RAM
u8 *gbMemory = nullptr;     // stands in for the bus image
gb_effects_config_t gb_effects_config = {false, 0.2f, 0.15f,
                                         false}; // stands in for the Game Boy sound bridge's effects

// Stand in for the Game Boy cheat decoders; each records its call and accepts the code.
bool gbAddGsCheat(const char *code, const char *desc) {
    recordStandinCall("gbAddGsCheat(%s,%s)", code, desc);
    return true;
}
bool gbAddGgCheat(const char *code, const char *desc) {
    recordStandinCall("gbAddGgCheat(%s,%s)", code, desc);
    return true;
}
void gbCheatRemoveAll() {
    recordStandinCall("gbCheatRemoveAll()");
} // stands in for the Game Boy cheat list
