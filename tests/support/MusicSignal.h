#pragma once

// A few seconds of something like dance music, stereo, at any sample rate: a kick on every
// beat at 120 bpm, a bass line ducked under it, a chord panned slowly across, and bright
// hi-hats on the off-beats. Peaks come near full scale. Deterministic.

#include <cmath>
#include <cstdint>
#include <vector>

namespace velta::test
{

struct MusicSignal
{
    MusicSignal (double rate, double seconds, float gain = 1.0f)
    {
        const double pi = 3.14159265358979323846;
        const int length = (int) (rate * seconds);
        const int beat = (int) (rate * 0.5);
        left.resize ((size_t) length);
        right.resize ((size_t) length);

        const double bassNotes[] = { 55.0, 55.0, 65.41, 73.42, 55.0, 55.0, 82.41, 73.42 };
        const double chord[] = { 220.0, 277.18, 329.63, 440.0 };
        uint32_t noise = 12345;
        double kickPhase = 0.0, bassPhase = 0.0, hatState = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const int inBeat = i % beat;
            const double beatTime = inBeat / rate;

            if (inBeat == 0)
                kickPhase = 0.0;
            kickPhase += 2.0 * pi * (50.0 + 70.0 * std::exp (-beatTime * 30.0)) / rate;
            const double kick = 0.7 * std::exp (-beatTime * 9.0) * std::sin (kickPhase);

            bassPhase += 2.0 * pi * bassNotes[(i / beat) % 8] / rate;
            const double duck = 1.0 - 0.8 * std::exp (-beatTime * 12.0);
            const double bass = 0.22 * duck * (std::sin (bassPhase) + 0.5 * std::sin (2.0 * bassPhase) + 0.25 * std::sin (3.0 * bassPhase));

            double pad = 0.0;
            for (double f : chord)
                pad += 0.06 * std::sin (2.0 * pi * f * t + f);
            const double pan = 0.5 + 0.4 * std::sin (2.0 * pi * 0.25 * t);

            noise = noise * 1664525u + 1013904223u;
            const double white = (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
            const double bright = white - hatState;
            hatState = white;
            const int inEighth = i % (beat / 2);
            const bool offBeat = (i / (beat / 2)) % 2 == 1;
            const double hat = offBeat ? 0.18 * std::exp (-inEighth / rate * 40.0) * bright : 0.0;

            left[(size_t) i] = gain * (float) (kick + bass + pad * (1.0 - pan) * 2.0 + hat * 0.7);
            right[(size_t) i] = gain * (float) (kick + bass + pad * pan * 2.0 + hat);
        }
    }

    int size() const { return (int) left.size(); }

    std::vector<float> left, right;
};

// Block lengths that vary like a host's (1 to 64 samples, and some full ones), repeatable.
inline std::vector<int> unevenBlocks (int total, uint32_t seed = 7)
{
    std::vector<int> blocks;
    for (int done = 0; done < total;)
    {
        seed = seed * 1664525u + 1013904223u;
        const int pick = (int) ((seed >> 16) % 80u);
        const int n = std::min (total - done, pick >= 64 ? 64 : pick + 1);
        blocks.push_back (n);
        done += n;
    }
    return blocks;
}

} // namespace velta::test
