// Test tooling: reads the results of blargg's Game Boy test ROMs from the core linked into the program.
#pragma once
#include <string>

namespace testsupport::blargg {

// Records the text the ROM prints through the serial port while it lives: each character is written to SB,
// then 0x81 to SC. One at a time: the core has one write hook.
class SerialCapture {
  public:
    SerialCapture();
    ~SerialCapture();
    SerialCapture(const SerialCapture &) = delete;
    SerialCapture &operator=(const SerialCapture &) = delete;
};

const std::string &serialText();
// Whether the text holds `passText`, or "Failed", which every ROM prints when one of its checks fails.
bool serialFinished(const std::string &passText = "Passed");
bool serialPassed(const std::string &passText = "Passed");

// The cartridge-RAM protocol: 0xA000 holds 0x80 while the test runs, then its result code (0 = passed),
// once the signature DE B0 61 stands at 0xA001; the printed text follows at 0xA004.
struct RamResult {
    bool reported = false;
    int code = -1;
    std::string text;
};
RamResult ramResult();

// oam_bug 7-timing_effect prints a table of sprite memory for every timing, about 10 KB of text, while its
// 8 KB of cartridge RAM ends at 0xBFFF: past it the text pointer (0xD883) runs into the work RAM that holds
// the test's code. Called between frames, this moves the pointer back to the start of the text whenever it
// nears the end, so the result code can still be read.
void rewindOverflowingText();

} // namespace testsupport::blargg
