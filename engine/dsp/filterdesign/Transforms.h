#pragma once

// From an analog low-pass prototype to a digital cascade: the band edges are prewarped
// (tan(pi f / fs)), the prototype is moved to a low-pass, high-pass, band-pass or band-stop
// in the analog domain, then mapped through the bilinear transform z = (1 + s) / (1 - s).
// Frequencies are fractions of the sample rate strictly inside (0, 0.5); callers clamp.
// Pure functions; any thread.
//
// Gain normalisation, in every design: the low-pass at DC, the high-pass at Nyquist, the
// band-pass at its (warped geometric) centre and the band-stop at DC get the prototype's DC
// gain, which is 1 except for an even-order Chebyshev I (peak 1, DC at the ripple bottom).

#include "engine/dsp/filterdesign/AnalogPrototype.h"

namespace velta::Dsp
{

// Each returns false, leaving out as it was, when the result is not a usable cascade.
bool lowPassToDigital (const AnalogPrototype& prototype, double cutoff, Cascade& out);
bool highPassToDigital (const AnalogPrototype& prototype, double cutoff, Cascade& out);
bool bandPassToDigital (const AnalogPrototype& prototype, double lowEdge, double highEdge, Cascade& out);
bool bandStopToDigital (const AnalogPrototype& prototype, double lowEdge, double highEdge, Cascade& out);

} // namespace velta::Dsp
