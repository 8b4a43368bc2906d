#pragma once

// Normalised analog low-pass prototypes: all-pole transfer functions with the cutoff at
// 1 rad/s. Butterworth and Bessel are -3.01 dB there; Chebyshev I is at the end of its
// ripple band there, with its pass-band peak at gain 1. Pure functions; any thread.

#include "engine/dsp/filterdesign/Biquad.h"

namespace velta::Dsp
{

static constexpr int maxPrototypeOrder = 2 * maxStages;

struct AnalogPrototype
{
    // One pole of each conjugate pair (the one above the real axis) and the real pole of an
    // odd order, which comes last.
    std::array<Complex, maxStages> poles {};
    int numPoles = 0;
    int order = 0;

    // Gain at DC: 1, except for an even-order Chebyshev I, whose DC gain is the bottom of the
    // ripple so that its peak is 1.
    double dcGain = 1.0;
};

// order 1..maxPrototypeOrder (clamped)
AnalogPrototype butterworthPrototype (int order);

// order 1..maxPrototypeOrder (clamped); rippleDb > 0
AnalogPrototype chebyshevIPrototype (int order, double rippleDb);

// order 1 or 2 (clamped), rescaled from unit delay to -3.01 dB at 1 rad/s
AnalogPrototype besselPrototype (int order);

static constexpr int maxBesselOrder = 2;

} // namespace velta::Dsp
