// Test tooling: a headless frontend's frame as a picture; apart so the PNG tools need no frontend.
#include "headless/headless.h"
#include "testsupport/picture.h"

namespace testsupport {

Picture framePicture(const headless::Frame &frame) {
    Picture p;
    if (!frame.valid()) return p;
    p.width = frame.width;
    p.height = frame.height;
    p.rgb.resize(size_t(frame.width) * frame.height * 3);
    uint8_t *out = p.rgb.data();
    for (unsigned y = 0; y < frame.height; ++y)
        for (unsigned x = 0; x < frame.width; ++x, out += 3)
            frame.rgb(x, y, out[0], out[1], out[2]);
    return p;
}

} // namespace testsupport
