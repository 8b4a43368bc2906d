#pragma once

// Second-order sections and cascades of them, in double precision: building a section
// from its poles and zeros, evaluating a cascade's response, gain normalisation, and the
// RBJ cookbook low-pass, high-pass and all-pass sections. Pure functions; any thread.

#include <array>
#include <complex>

namespace velta::Dsp
{

using Complex = std::complex<double>;

// One section: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// A first-order section is one with b2 = a2 = 0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;

    Complex response (double omega) const;   // omega in radians per sample
    bool isFinite() const;
};

// Enough for an order-8 low-pass or an order-4 band design.
static constexpr int maxStages = 4;

struct Cascade
{
    std::array<Biquad, maxStages> stages {};
    int numStages = 0;

    Complex response (double omega) const;
    bool isFinite() const;

    // Scales each section to unit gain at omega, then the whole cascade to gain there:
    // keeps the signal between sections near its final level. False when some section has
    // no usable gain at omega.
    bool normaliseAt (double omega, double gain);
};

// Real-coefficient section from a pole pair and a zero pair, each either conjugate or real.
Biquad sectionFromRoots (Complex pole1, Complex pole2, Complex zero1, Complex zero2);

// First-order section from one real pole and one real zero.
Biquad firstOrderSection (double pole, double zero);

// RBJ cookbook sections; frequency as a fraction of the sample rate inside (0, 0.5), q > 0.
Biquad rbjLowPass (double frequency, double q);
Biquad rbjHighPass (double frequency, double q);
Biquad rbjAllPass (double frequency, double q);

} // namespace velta::Dsp
