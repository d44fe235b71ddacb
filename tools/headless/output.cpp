// Output files of the headless frontend: the last frame as PNG, the sound as 16-bit stereo WAV.
#include "headless/headless.h"
#include <png.h>
#include <cstdio>
#include <memory>

namespace headless {

// Writes an 8-bit RGB, non-interlaced PNG one row at a time, taking each pixel's channels from
// frame.rgb. On failure, `error` names the step that failed and false is returned.
bool writePng(const std::string &path, const Frame &frame, std::string &error) {
    if (!frame.valid()) {
        error = "no frame to write";
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        error = "libpng could not start";
        return false;
    }
    // The row buffer is built before setjmp, so the error path, which returns out of this
    // function, still destroys it normally.
    std::vector<uint8_t> row(static_cast<size_t>(frame.width) * 3);
    // libpng reports a write error by longjmp back to this point; the structures and the file are
    // then released before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < frame.height; ++y) {
        for (unsigned x = 0; x < frame.width; ++x)
            frame.rgb(x, y, row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        error = "cannot finish " + path;
        return false;
    }
    return true;
}

namespace {
// Little-endian: put16 with 0x1234 appends 0x34 and then 0x12, and put32 writes the low half
// first.
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
} // namespace

// Builds the 44-byte header and all samples in memory, then writes them in one call. The samples
// are taken as interleaved stereo pairs, 4 bytes per frame. For example, 1000 samples give 2000
// data bytes and a RIFF size field of 36 + 2000 = 2036.
bool writeWav(const std::string &path, const std::vector<int16_t> &samples, unsigned sampleRate,
              std::string &error) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 2); // stereo
    put32(out, sampleRate);
    put32(out, sampleRate * 4); // bytes per second
    put16(out, 4);              // bytes per frame
    put16(out, 16);             // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose runs even when fwrite fell short, so the file is closed on both outcomes before the
    // error is set.
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace headless
