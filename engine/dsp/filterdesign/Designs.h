#pragma once

// The kit's designs: Bessel, Butterworth and Chebyshev I low-pass, high-pass, band-pass and
// band-stop (direct form I), and the RBJ cookbook low-pass, high-pass and all-pass biquads
// (direct form II). Frequencies are clamped inside (0, Nyquist) and a band keeps a minimum
// width, so that no parameter value can yield coefficients that are not finite.
// One thread at a time (the owner's), as Filter.

#include "engine/dsp/filterdesign/Filter.h"

namespace velta::Dsp
{

enum class Family
{
    bessel,
    butterworth,
    chebyshevI
};

enum class Kind
{
    lowPass,
    highPass,
    bandPass,
    bandStop,
    allPass
};

// Limits every design applies to its parameter values.
struct DesignLimits
{
    static constexpr double minFrequency = 1.0e-6;          // fractions of the sample rate
    static constexpr double maxFrequency = 0.4999;
    static constexpr double minRelativeBandwidth = 1.0e-3;  // of the high edge
    static constexpr double minRippleDb = 1.0e-4;
    static constexpr double maxRippleDb = 120.0;
    static constexpr double minQ = 1.0e-3;
};

// Parameters, in this order: sample rate, order, frequency, then the bandwidth in Hz for a
// band-pass or band-stop, then the ripple in dB for Chebyshev I. The frequency is the band's
// centre: its edges are centre -+ bandwidth / 2, each prewarped.
class PrototypeDesign : public Filter
{
public:
    // kind: low-pass to band-stop (an all-pass passes the signal through). maxOrder is capped
    // at what the family and kind support: Bessel 2, low- and high-pass 8, bands 4.
    PrototypeDesign (Family family, Kind kind, int maxOrder, int numChannels);

    Family getFamily() const { return family; }
    Kind getKind() const { return kind; }
    int getMaxOrder() const { return maxOrder; }

protected:
    bool design (const Params& values, Cascade& out) const override;

private:
    Family family;
    Kind kind;
    int maxOrder;
};

// Parameters, in this order: sample rate, frequency, Q.
class RbjBiquad : public Filter
{
public:
    // kind: low-pass, high-pass or all-pass (others pass the signal through)
    RbjBiquad (Kind kind, int numChannels);

    Kind getKind() const { return kind; }

protected:
    bool design (const Params& values, Cascade& out) const override;

private:
    Kind kind;
};

} // namespace velta::Dsp
