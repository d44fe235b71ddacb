// Test tooling: reads PNG pictures and compares them with the core's frames at the precision a test asks for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace headless {
struct Frame;
}

namespace testsupport {

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom
};

// Reads any PNG as 8-bit RGB; on failure returns false with `error` naming the file and the reason.
bool readPng(const std::string &path, Picture &out, std::string &error);

// The last frame a headless frontend received, widened to 8-bit RGB as the frontend widens it.
Picture framePicture(const headless::Frame &frame);

enum class Compare {
    kRgb565,    // the bits RGB565 carries: frontends widen 5- and 6-bit channels differently
    kDmgShades, // four-shade DMG pictures: every channel snapped to the nearest of 0x00/0x55/0xAA/0xFF
    kThreshold, // one bit a channel, whether it is at least 128: for pictures with near-white noise
};

// Whether two values of the channel (0 red, 1 green, 2 blue) count as equal.
bool sameChannel(uint8_t a, uint8_t b, unsigned channel, Compare how);

struct Difference {
    bool sizesDiffer = false;
    unsigned channels = 0;           // channel values that differ
    unsigned firstX = 0, firstY = 0; // the pixel of the first one
};

Difference compare(const Picture &a, const Picture &b, Compare how);

} // namespace testsupport
