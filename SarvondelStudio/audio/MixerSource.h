#pragma once

namespace dorv {

// An internal audio source of the mixer: the program strip pulls one block from it per mixed block, on
// the mixer thread. Blocks are interleaved stereo float at 48 kHz.
class MixerSource {
public:
    virtual ~MixerSource() = default;

    // Overwrites `out` with `frames` interleaved stereo frames (2 x frames values) of the source's audio.
    // Called on the mixer thread only; must not block on the main thread or allocate once warmed up.
    virtual void read(float *out, int frames) = 0;

    // Mixer thread, after `read`: copies the pre-listen (solo) block collected during that read into `dst`
    // when there is one of `frames` frames; true when copied. Sources without a pre-listen mix have none.
    virtual bool takeSolo(float *dst, int frames) {
        (void)dst;
        (void)frames;
        return false;
    }
};

} // namespace dorv
