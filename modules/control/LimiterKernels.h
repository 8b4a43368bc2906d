#pragma once

// The limiter's passes over a run of frames, in three forms with the same results bit for
// bit: pairs (SSE2, two doubles to a register), quads (AVX without FMA) and octets
// (AVX-512), the widest the processor runs chosen once. The wider forms take the frames
// that do not fill a register with masked loads and stores, so that uneven runs need no
// frame-by-frame tail. Audio thread (or any one thread).

namespace velta::limiting
{

// One piece of a run read from the delay line: each channel's delayed samples scaled by
// the output gain and the frame's gain, then held inside plus and minus the ceiling.
struct ClipPiece
{
    const float* delayed[2] = {};
    float* out[2] = {};
    int numChannels = 1;
    const double* gains = nullptr;
    int count = 0;
    double outputGain = 1.0;
    float ceiling = 1.0f;   // a ceiling a float holds exactly, so the clip compares floats
};

struct Kernels
{
    // Copies count samples of each channel from in to to (the delay line), and raises peak
    // to their largest magnitude; a NaN never counts. peak >= 0 on entry.
    void (*takeIn) (const float* const* in, float* const* to, int numChannels, int count, float& peak) noexcept;

    // gains[k] = gain + (k + 1) gridStep, reported[k] the same as a float.
    void (*gridGains) (double gain, double gridStep, int count, double* gains, float* reported) noexcept;

    // out = (float) (delayed * outputGain * gain), then min (ceiling, v), max (-ceiling, v).
    void (*scaleAndClip) (const ClipPiece& piece) noexcept;
};

// A wide form's scale-and-clip, chosen by the piece's channels and by whether its output
// gain is unity (which multiplies exactly, so the form leaves it out): Form::run<numChannels,
// unity> (piece). Form is a type of the form's own file, so each instantiation stays in it.
template <typename Form>
void scaleAndClipBy (const ClipPiece& piece) noexcept
{
    if (piece.numChannels == 2)
        piece.outputGain == 1.0 ? Form::template run<2, true> (piece) : Form::template run<2, false> (piece);
    else
        piece.outputGain == 1.0 ? Form::template run<1, true> (piece) : Form::template run<1, false> (piece);
}

// The forms; quads only where widestLanes() >= 4, octets only where widestLanes() >= 8.
extern const Kernels pairs;
extern const Kernels quads;
extern const Kernels octets;

// The form for at most this many doubles to a register (2, 4 or 8), cut to what the
// processor runs.
const Kernels& kernelsFor (int widest) noexcept;

// 8 where this processor and system run AVX-512, 4 where they run AVX, else 2.
int widestLanes() noexcept;

} // namespace velta::limiting
