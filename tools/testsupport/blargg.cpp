// Test tooling: blargg's result protocols, serial text and the 0xA000 block, read from the running machine.
#include "testsupport/blargg.h"
#include "core/gb/gb.h"
#include "core/system.h"

namespace testsupport::blargg {

namespace {

// Collects each character the ROM sends; the constructor empties it, so the text covers one
// capture only.
std::string g_serial;
u8 g_lastSb = 0;

// A character counts only when the SC write sets both bit 7 and bit 0: 0x81 appends the last SB
// byte, 0x80 or 0x01 do not.
void recordSerial(uint32_t address, int, uint32_t value) {
    if (address == 0xFF01) g_lastSb = u8(value);
    if (address == 0xFF02 && (value & 0x81) == 0x81) g_serial += char(g_lastSb);
}

} // namespace

SerialCapture::SerialCapture() {
    g_serial.clear();
    g_tovrik_script_mem_write = recordSerial;
    g_tovrik_script_has_write_hooks = 1;
    gbBusWatchersChanged();
}

SerialCapture::~SerialCapture() {
    g_tovrik_script_mem_write = nullptr;
    g_tovrik_script_has_write_hooks = 0;
}

const std::string &serialText() {
    return g_serial;
}

bool serialFinished(const std::string &passText) {
    return serialPassed(passText) || g_serial.find("Failed") != std::string::npos;
}

bool serialPassed(const std::string &passText) {
    return g_serial.find(passText) != std::string::npos;
}

RamResult ramResult() {
    RamResult r;
    const u8 *ram = gbMemoryMap[0xA];
    // Leaves `reported` false and `code` at -1 while RAM is unmapped, the signature is absent, or
    // the test still runs (0x80).
    if (!ram || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61 || ram[0] == 0x80) return r;
    r.reported = true;
    r.code = ram[0];
    // The text ends at its first zero byte or at 0xAFFF.
    for (int i = 4; i < 0x1000 && ram[i]; ++i)
        r.text += char(ram[i]);
    return r;
}

void rewindOverflowingText() {
    if (!gbMemoryMap[0xD]) return;
    u8 *pointer = gbMemoryMap[0xD] + 0x883;
    // The pointer is little-endian; a high byte of 0xBE or 0xBF means under 512 bytes remain
    // before 0xC000, so it is reset to 0xA004.
    if (pointer[1] >= 0xBE && pointer[1] < 0xC0) {
        pointer[0] = 0x04;
        pointer[1] = 0xA0;
    }
}

} // namespace testsupport::blargg
