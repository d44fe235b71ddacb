// Stand-ins for Game Boy machine parts not built yet; each goes when its real code lands. Those another
// part defines are weak, so the real definitions replace them without edits.
#include <algorithm>
#include <cstddef>
#include "core/gb/gb.h"
#include "core/gb/cart_data.h"
#include "core/system.h"
#include "core/standin_calls.h"
#include "core/gb/machine_internal.h"
#include "core/util.h"

#define GB_STANDIN __attribute__((weak))

// --- Super Game Boy: stand in for the packet interface and border ---
GB_STANDIN bool gbBorderShown = false;       // stands in for the border state
GB_STANDIN bool gbSgbBorderCaptured = false; // stands in for the border capture
GB_STANDIN int gbBorderLineSkip = 160;       // stands in for the frame-buffer layout
GB_STANDIN int gbBorderColumnSkip = 0;       // stands in for the frame-buffer layout
GB_STANDIN int gbBorderRowSkip = 0;          // stands in for the frame-buffer layout
GB_STANDIN void gbSgbInit() {}               // stands in for the border buffers' allocation
GB_STANDIN void gbSgbShutdown() {}           // stands in for freeing the border buffers
GB_STANDIN int32_t gbSgbMask = 0;
GB_STANDIN int32_t gbSgbMultiplayer = 0;
GB_STANDIN int32_t gbSgbFourPlayers = 0;
GB_STANDIN int32_t gbSgbPacketTimeout = 0;
GB_STANDIN u8 gbSgbNextController = 0x0F;
GB_STANDIN u8 gbSgbReadingController = 0;
GB_STANDIN void gbSgbResetPacketState() {}
GB_STANDIN void gbSgbDoBitTransfer(u8) {}
GB_STANDIN void gbSgbReset() {}
GB_STANDIN void gbSgbRenderBorder() {}
GB_STANDIN int32_t gbSgbPacketState = 0;
GB_STANDIN int32_t gbSgbBit = 0;
GB_STANDIN int32_t gbSgbPacketNBits = 0;
GB_STANDIN int32_t gbSgbPacketByte = 0;
GB_STANDIN int32_t gbSgbPacketNumber = 0;
// Stands in for the state block: the packet fields, then the border and attribute tables, empty here.
namespace {
const variable_desc kSgbStandinStruct[] = {
    {&gbSgbMask, 4},
    {&gbSgbPacketState, 4},
    {&gbSgbBit, 4},
    {&gbSgbPacketNBits, 4},
    {&gbSgbPacketByte, 4},
    {&gbSgbPacketNumber, 4},
    {&gbSgbMultiplayer, 4},
    {&gbSgbNextController, 1},
    {&gbSgbReadingController, 1},
    {&gbSgbFourPlayers, 4},
    {nullptr, 0},
};
constexpr unsigned kSgbStandinTables = 2048 + 8192 + 112 + 4096 + 360 + 16200;
} // namespace
GB_STANDIN void gbSgbSaveGame(u8 *&out) {
    utilWriteDataMem(out, kSgbStandinStruct);
    for (unsigned i = 0; i < kSgbStandinTables; ++i)
        *out++ = 0;
}
GB_STANDIN void gbSgbReadGame(StateReader &in) {
    utilReadDataMem(in, kSgbStandinStruct);
    in.cur += std::min<size_t>(kSgbStandinTables, in.remaining());
}

// --- renderer: stands in for the palette and the line drawing; frames stay blank ---
GB_STANDIN u16 gbPalette[128] = {};
GB_STANDIN u16 gbLineMix[160] = {};
GB_STANDIN void gbRenderLine() {}
GB_STANDIN void gbDrawSprites(bool) {}
GB_STANDIN void gbDrawLine() {}

// --- clocks: the synchronisation counter the frontend pacing would use ---
GB_STANDIN int32_t gbSynchronizeTicks = 0;
