// The sound output driver interface and its two implementations (frontend batch output, null pacing).
#pragma once
#include <cstdint>
#include "core/types.h"

// Receives finished blocks of interleaved signed 16-bit stereo samples. Owned through `soundDriver`.
class SoundDriver {
  public:
    virtual ~SoundDriver() = default;
    virtual bool init(long sampleRate) = 0; // false when the driver cannot start at this rate
    virtual void pause() = 0;
    virtual void reset() = 0;
    virtual void resume() = 0;
    virtual void write(u16 *samples, int count) = 0; // count 16-bit values, count / 2 stereo frames
    virtual void setThrottle(u16 percent) = 0;
};

// Hands every block to the frontend's audio batch callback.
class SoundRetro : public SoundDriver {
  public:
    bool init(long) override { return true; }
    void pause() override {}
    void reset() override {}
    void resume() override {}
    void write(u16 *samples, int count) override;
    void setThrottle(u16) override {}
};

// Discards samples and paces emulation to real time by sleeping on the calling thread.
class NullSoundDriver : public SoundDriver {
  public:
    bool init(long sampleRate) override;
    void pause() override { started = false; }
    void reset() override { started = false; }
    void resume() override { started = false; }
    void write(u16 *samples, int count) override;
    void setThrottle(u16) override {}

    int32_t sampleRate = 44100;
    bool started = false;
    int64_t deadline = 0; // steady-clock ns at which the output written so far finishes playing

    // The steady clock and the sleep, replaceable so tests can pace without waiting.
    int64_t (*now)() = steadyNowNs;
    void (*sleep)(int64_t ns) = sleepNs;
    static int64_t steadyNowNs();
    static void sleepNs(int64_t ns);
};
