/*
 * Turns parameter values into a Cascade. PrototypeDesign picks an analog prototype by family and
 * order, then maps it through the Transforms functions to a digital low-pass, high-pass, band-pass
 * or band-stop. RbjBiquad computes one cookbook section. Both read values by parameter id and take
 * frequencies as fractions of the sample rate. Both answer false when the rate is unusable or the
 * kind has no design.
 */
#include "engine/dsp/filterdesign/Designs.h"

#include "engine/dsp/filterdesign/Transforms.h"

#include <algorithm>
#include <cmath>

namespace velta::Dsp
{

namespace
{
    bool isBand (Kind kind) { return kind == Kind::bandPass || kind == Kind::bandStop; }

    // The order of these ids is the order of the filter's parameter indices; design reads them
    // back by id through valueOf.
    std::initializer_list<int> prototypeParamIds (Family family, Kind kind)
    {
        static constexpr std::initializer_list<int> plain { idSampleRate, idOrder, idFrequency };
        static constexpr std::initializer_list<int> band { idSampleRate, idOrder, idFrequency, idBandwidthHz };
        static constexpr std::initializer_list<int> plainRipple { idSampleRate, idOrder, idFrequency, idRippleDb };
        static constexpr std::initializer_list<int> bandRipple { idSampleRate, idOrder, idFrequency, idBandwidthHz, idRippleDb };

        if (family == Family::chebyshevI)
            return isBand (kind) ? bandRipple : plainRipple;
        return isBand (kind) ? band : plain;
    }

    int supportedOrder (Family family, Kind kind)
    {
        // Bessel stops at order 2. A band design doubles the prototype order, so it is held to
        // maxStages, where low- and high-pass allow maxPrototypeOrder.
        if (family == Family::bessel)
            return maxBesselOrder;
        return isBand (kind) ? maxStages : maxPrototypeOrder;
    }

    double clampFrequency (double fraction)
    {
        return std::clamp (fraction, DesignLimits::minFrequency, DesignLimits::maxFrequency);
    }

    // Edges from centre and width (fractions of the rate), clamped inside (0, Nyquist), in
    // order, and at least the minimum width apart.
    void bandEdges (double centre, double width, double& low, double& high)
    {
        const double halfWidth = std::abs (width) * 0.5;
        low = clampFrequency (centre - halfWidth);
        high = clampFrequency (centre + halfWidth);

        // The minimum width scales with the high edge. With centre 0.2 and width 0 both edges are
        // 0.2, minWidth is 0.0002, and the band becomes 0.2 to 0.2002. Near maxFrequency the high
        // edge is capped and the low edge moves down instead.
        const double minWidth = DesignLimits::minRelativeBandwidth * high;
        if (high - low < minWidth)
        {
            high = std::min (low + minWidth, DesignLimits::maxFrequency);
            low = high - minWidth;
        }
    }
} // namespace

PrototypeDesign::PrototypeDesign (Family f, Kind k, int maximumOrder, int numChannels)
    : Filter (numChannels, StateForm::directFormI, prototypeParamIds (f, k)),
      family (f),
      kind (k),
      maxOrder (std::clamp (maximumOrder, 1, supportedOrder (f, k)))
{
}

bool PrototypeDesign::design (const Params& values, Cascade& out) const
{
    const double rate = valueOf (values, idSampleRate);
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return false;

    // The order value is clamped, then rounded, so 2.6 gives 3 and anything above maxOrder gives
    // maxOrder.
    const int order = (int) std::lround (std::clamp (valueOf (values, idOrder), 1.0, (double) maxOrder));

    AnalogPrototype prototype;
    switch (family)
    {
        case Family::bessel:      prototype = besselPrototype (order); break;
        case Family::butterworth: prototype = butterworthPrototype (order); break;
        case Family::chebyshevI:
            prototype = chebyshevIPrototype (order, std::clamp (valueOf (values, idRippleDb),
                                                                DesignLimits::minRippleDb, DesignLimits::maxRippleDb));
            break;
    }

    // 1000 Hz at a rate of 48000 is 0.0208 of the rate. Low- and high-pass clamp it; a band clamps
    // each edge in bandEdges.
    const double frequency = valueOf (values, idFrequency) / rate;
    switch (kind)
    {
        case Kind::lowPass:  return lowPassToDigital (prototype, clampFrequency (frequency), out);
        case Kind::highPass: return highPassToDigital (prototype, clampFrequency (frequency), out);
        case Kind::bandPass:
        case Kind::bandStop:
        {
            double low = 0.0, high = 0.0;
            bandEdges (frequency, valueOf (values, idBandwidthHz) / rate, low, high);
            return kind == Kind::bandPass ? bandPassToDigital (prototype, low, high, out)
                                          : bandStopToDigital (prototype, low, high, out);
        }
        // Prototypes have no all-pass form, so this kind answers false.
        case Kind::allPass: break;
    }
    return false;
}

RbjBiquad::RbjBiquad (Kind k, int numChannels)
    : Filter (numChannels, StateForm::directFormII, { idSampleRate, idFrequency, idQ }),
      kind (k)
{
}

bool RbjBiquad::design (const Params& values, Cascade& out) const
{
    const double rate = valueOf (values, idSampleRate);
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return false;

    const double frequency = clampFrequency (valueOf (values, idFrequency) / rate);
    // Q is floored at minQ so that alpha = sin(w0) / (2q) stays finite.
    const double q = std::max (valueOf (values, idQ), DesignLimits::minQ);

    // Designing into a local copy leaves out untouched on every false return.
    Cascade next;
    next.numStages = 1;
    switch (kind)
    {
        case Kind::lowPass:  next.stages[0] = rbjLowPass (frequency, q); break;
        case Kind::highPass: next.stages[0] = rbjHighPass (frequency, q); break;
        case Kind::allPass:  next.stages[0] = rbjAllPass (frequency, q); break;
        case Kind::bandPass:
        case Kind::bandStop: return false;
    }

    if (! next.isFinite())
        return false;
    out = next;
    return true;
}

} // namespace velta::Dsp
