// Sound output drivers: the frontend's audio callback, and the null driver that paces emulation.
#include <chrono>
#include <thread>
#include "core/core_options.h"
#include "core/sound/sound_driver.h"
#include "core/system.h"

void SoundRetro::write(u16 *samples, int count) {
    if (audio_batch_cb)
        audio_batch_cb(reinterpret_cast<const int16_t *>(samples), static_cast<size_t>(count >> 1));
}

bool NullSoundDriver::init(long rate) {
    started = false;
    sampleRate = rate < 1 ? 44100 : static_cast<int32_t>(rate);
    return true;
}

int64_t NullSoundDriver::steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NullSoundDriver::sleepNs(int64_t ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

void NullSoundDriver::write(u16 *, int count) {
    if (count <= 0) return;
    if (coreOptions.speedupActive || coreOptions.throttlePercent == 0) {
        started = false;
        return;
    }
    const double rate = coreOptions.throttlePercent * 0.01 * sampleRate;
    if (rate <= 0.0) return;
    const int64_t t = now();
    // count values are count / 2 stereo frames of 1e9 / rate ns each.
    const int64_t duration = static_cast<int64_t>(count * 500000000.0 / rate);
    if (!started) {
        deadline = t;
        started = true;
    }
    deadline += duration;
    if (deadline > t) {
        const int64_t wait = deadline - now();
        if (wait > 0) sleep(wait);
        return;
    }
    // Late: a small lag is made up by not sleeping on the next blocks; a long stall is forgotten rather
    // than made up by running fast for seconds.
    if (t - deadline >= 250000001) deadline = t;
}
