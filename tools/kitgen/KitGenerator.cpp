// Writes the pad sampler's built-in kit: four sets of short synthesised drum sounds
// (tuned toms, wood blocks, bells and hand drums, each set with one untuned "drones"
// hit: kick, snare, hi-hat and clap) as 16-bit mono WAV files at 44100 Hz, in both
// tunings, laid out under <folder>/Samples as the kit loader looks for them. Every hit
// is shorter than a second, so a voice always starts it from its first frame. The
// output is the same on every run.
//
//     velta_kit_generator <folder>

#include "sampler/pads/SxKitTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;
constexpr double peak = 0.8;            // of full scale, leaving headroom for several pads at once
constexpr double fadeSeconds = 0.005;   // a short fade at the end keeps the cut silent

using Samples = std::vector<double>;

// A repeatable noise source (a 32-bit linear congruential generator).
class Noise
{
public:
    explicit Noise (uint32_t seed) : state (seed) {}

    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double> (state >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state;
};

Samples silence (double seconds)
{
    return Samples (static_cast<size_t> (seconds * rate), 0.0);
}

double timeOf (size_t i)
{
    return static_cast<double> (i) / rate;
}

// A sine whose frequency falls from (1 + drop) x hz to hz with the time constant fall.
void addSweep (Samples& out, double hz, double drop, double fall, double level, double decay)
{
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = timeOf (i);
        out[i] += level * std::sin (phase) * std::exp (-t / decay);
        phase += 2.0 * pi * hz * (1.0 + drop * std::exp (-t / fall)) / rate;
    }
}

void addNoise (Samples& out, uint32_t seed, double level, double decay, double start = 0.0, bool bright = false)
{
    Noise noise (seed);
    double previous = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = timeOf (i);
        const double n = noise.next();
        const double value = bright ? n - previous : n;     // a first difference leaves the highs
        previous = n;
        if (t >= start)
            out[i] += level * value * std::exp (-(t - start) / decay);
    }
}

void finish (Samples& out)
{
    double top = 0.0;
    for (double s : out)
        top = std::max (top, std::abs (s));
    const double scale = top > 0.0 ? peak / top : 0.0;

    const size_t fade = static_cast<size_t> (fadeSeconds * rate);
    for (size_t i = 0; i < out.size(); ++i)
    {
        out[i] *= scale;
        const size_t left = out.size() - i;
        if (left < fade)
            out[i] *= static_cast<double> (left) / static_cast<double> (fade);
    }
}

//==============================================================================
// The eleven notes of a set, by position: an equal-tempered scale around A4, or just
// intervals over D5.
double noteHz (int tuning, int position)
{
    static const int equalNotes[] = { 0, 67, 69, 71, 72, 73, 74, 76, 77, 78, 79, 81 };
    static const double justRatios[] = { 0.0, 2.0 / 3.0, 3.0 / 4.0, 5.0 / 6.0, 8.0 / 9.0, 15.0 / 16.0,
                                         1.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0, 3.0 / 2.0 };
    const double d5 = 440.0 * std::pow (2.0, 5.0 / 12.0);
    return tuning == velta::SxKit::tuningJust ? d5 * justRatios[position]
                                              : 440.0 * std::pow (2.0, (equalNotes[position] - 69) / 12.0);
}

Samples tunedHit (int set, double hz, uint32_t seed)
{
    Samples out;
    switch (set)
    {
        case 0: // a tom, an octave down
            out = silence (0.45);
            addSweep (out, hz / 2.0, 0.5, 0.02, 1.0, 0.18);
            addNoise (out, seed, 0.15, 0.003);
            break;

        case 1: // a wood block
            out = silence (0.35);
            addSweep (out, hz, 0.0, 1.0, 1.0, 0.12);
            addSweep (out, hz * 4.0, 0.0, 1.0, 0.4, 0.03);
            break;

        case 2: // a small bell: inharmonic partials, the higher ones dying sooner
            out = silence (0.9);
            addSweep (out, hz, 0.0, 1.0, 1.0, 0.5);
            addSweep (out, hz * 2.76, 0.0, 1.0, 0.5, 0.25);
            addSweep (out, hz * 5.40, 0.0, 1.0, 0.25, 0.12);
            addSweep (out, hz * 8.93, 0.0, 1.0, 0.12, 0.06);
            break;

        default: // a hand drum, an octave down, with the slap of the hand
            out = silence (0.3);
            addSweep (out, hz / 2.0, 0.2, 0.01, 1.0, 0.1);
            addNoise (out, seed, 0.3, 0.008);
            break;
    }
    finish (out);
    return out;
}

Samples droneHit (int set)
{
    Samples out;
    switch (set)
    {
        case 0: // kick
            out = silence (0.7);
            addSweep (out, 45.0, 2.0, 0.04, 1.0, 0.25);
            break;

        case 1: // snare
            out = silence (0.4);
            addNoise (out, 11, 0.6, 0.09);
            addSweep (out, 185.0, 0.0, 1.0, 0.5, 0.06);
            break;

        case 2: // hi-hat
            out = silence (0.25);
            addNoise (out, 12, 1.0, 0.04, 0.0, true);
            break;

        default: // clap: three quick bursts and a tail
            out = silence (0.35);
            for (int burst = 0; burst < 3; ++burst)
                addNoise (out, 13 + static_cast<uint32_t> (burst), 0.8, 0.006, 0.01 * burst, true);
            addNoise (out, 16, 0.4, 0.08, 0.02, true);
            break;
    }
    finish (out);
    return out;
}

//==============================================================================
void put16 (std::string& bytes, uint32_t v)
{
    bytes += static_cast<char> (v & 0xFF);
    bytes += static_cast<char> ((v >> 8) & 0xFF);
}

void put32 (std::string& bytes, uint32_t v)
{
    put16 (bytes, v & 0xFFFF);
    put16 (bytes, v >> 16);
}

bool writeWav (const std::filesystem::path& path, const Samples& samples)
{
    const auto dataBytes = static_cast<uint32_t> (samples.size() * 2);
    std::string bytes = "RIFF";
    put32 (bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    put32 (bytes, 16);
    put16 (bytes, 1);               // PCM
    put16 (bytes, 1);               // mono
    put32 (bytes, rate);
    put32 (bytes, rate * 2);        // bytes a second
    put16 (bytes, 2);               // bytes a frame
    put16 (bytes, 16);              // bits
    bytes += "data";
    put32 (bytes, dataBytes);
    for (double s : samples)
        put16 (bytes, static_cast<uint16_t> (static_cast<int16_t> (std::lround (std::clamp (s, -1.0, 1.0) * 32767.0))));

    std::error_code error;
    std::filesystem::create_directories (path.parent_path(), error);
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
    return static_cast<bool> (file);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: velta_kit_generator <folder>\n");
        return 2;
    }

    namespace kit = velta::SxKit;
    const std::filesystem::path folder (argv[1]);
    int written = 0;

    for (int set = 0; set < kit::numSets; ++set)
    {
        const auto drone = folder / kit::pathOf (kit::tuningJust, set, kit::dronePosition);
        if (! writeWav (drone, droneHit (set)))
        {
            std::fprintf (stderr, "velta_kit_generator: cannot write %s\n", drone.c_str());
            return 1;
        }
        ++written;

        for (int tuning : { kit::tuningJust, kit::tuningEqual })
            for (int position = 1; position < kit::numPositions; ++position)
            {
                const auto path = folder / kit::pathOf (tuning, set, position);
                const auto seed = static_cast<uint32_t> (1000 * set + 100 * tuning + position);
                if (! writeWav (path, tunedHit (set, noteHz (tuning, position), seed)))
                {
                    std::fprintf (stderr, "velta_kit_generator: cannot write %s\n", path.c_str());
                    return 1;
                }
                ++written;
            }
    }

    std::printf ("velta_kit_generator: %d files in %s\n", written, (folder / "Samples").c_str());
    return 0;
}
