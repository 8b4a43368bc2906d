#pragma once

// A small seeded pseudo-random generator of 15-bit numbers (0..32767) for the modules
// that draw noise or random choices (dither, melody sequencer, noise). The sequence
// depends only on the seed and the stream, never on the platform or on other users, so
// a module's random output can be reproduced. The algorithm is PCG32 (a 64-bit linear
// congruential state with a permuted 32-bit output), of which the top 15 bits are used.
// Each owner keeps its own generator and calls it from one thread at a time (normally
// the audio thread); next() allocates nothing.

#include <cstdint>

namespace velta
{

class PseudoRandom
{
public:
    static constexpr int maxValue = 32767;
    static constexpr uint64_t defaultSeed = 0x853c49e6748fea9bULL;   // PCG32's reference seed

    // Streams give independent sequences for the same seed.
    explicit PseudoRandom (uint64_t seed = defaultSeed, uint64_t stream = 0) noexcept { setSeed (seed, stream); }

    // Restarts the sequence.
    void setSeed (uint64_t seed, uint64_t stream = 0) noexcept
    {
        state = 0;
        increment = (stream << 1) | 1;
        nextWord();
        state += seed;
        nextWord();
    }

    // The next number, 0..maxValue.
    int next() noexcept { return static_cast<int> (nextWord() >> 17); }

    // A new stream number for each call in this process, so that two modules of the
    // same kind do not produce the same sequence. Any thread.
    static uint64_t takeStreamNumber() noexcept;

private:
    uint32_t nextWord() noexcept
    {
        const uint64_t old = state;
        state = old * 6364136223846793005ULL + increment;   // Knuth's MMIX multiplier
        const auto shifted = static_cast<uint32_t> (((old >> 18) ^ old) >> 27);
        const auto rotation = static_cast<uint32_t> (old >> 59);
        return (shifted >> rotation) | (shifted << ((32u - rotation) & 31u));
    }

    uint64_t state = 0;
    uint64_t increment = 1;
};

} // namespace velta
