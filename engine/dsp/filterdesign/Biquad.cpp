/*
 * Builds and evaluates second-order sections. divideByA0 normalises the RBJ cookbook coefficients
 * to a0 = 1, and the root helpers expand roots into coefficients. A Cascade's response is the
 * product of its first numStages sections. normaliseAt rescales only the numerators, so the poles
 * are untouched.
 */
#include "engine/dsp/filterdesign/Biquad.h"

#include <cmath>

namespace velta::Dsp
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Biquad keeps no a0, so each coefficient is divided by it, which leaves a leading 1 in the
    // denominator.
    Biquad divideByA0 (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        Biquad s;
        s.b0 = b0 / a0;
        s.b1 = b1 / a0;
        s.b2 = b2 / a0;
        s.a1 = a1 / a0;
        s.a2 = a2 / a0;
        return s;
    }
} // namespace

Complex Biquad::response (double omega) const
{
    // z1 is z^-1 on the unit circle. At omega = 0 it is 1, giving the DC gain (b0 + b1 + b2) / (1
    // + a1 + a2).
    const Complex z1 = std::polar (1.0, -omega);
    const Complex z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

bool Biquad::isFinite() const
{
    return std::isfinite (b0) && std::isfinite (b1) && std::isfinite (b2)
        && std::isfinite (a1) && std::isfinite (a2);
}

Complex Cascade::response (double omega) const
{
    Complex h = 1.0;
    for (int i = 0; i < numStages; ++i)
        h *= stages[(size_t) i].response (omega);
    return h;
}

bool Cascade::isFinite() const
{
    for (int i = 0; i < numStages; ++i)
        if (! stages[(size_t) i].isFinite())
            return false;
    return true;
}

bool Cascade::normaliseAt (double omega, double gain)
{
    for (int i = 0; i < numStages; ++i)
    {
        auto& s = stages[(size_t) i];
        const double magnitude = std::abs (s.response (omega));
        if (! (magnitude > 0.0) || ! std::isfinite (magnitude))
            return false;

        // The first section also takes gain. Magnitudes 2 and 0.5 with gain 3 give scales 1.5 and
        // 2, so the cascade's magnitude at omega becomes 3. A false return leaves the earlier
        // sections already rescaled.
        const double scale = (i == 0 ? gain : 1.0) / magnitude;
        s.b0 *= scale;
        s.b1 *= scale;
        s.b2 *= scale;
    }
    return true;
}

Biquad sectionFromRoots (Complex pole1, Complex pole2, Complex zero1, Complex zero2)
{
    // (1 - r1 z^-1)(1 - r2 z^-1) = 1 - (r1 + r2) z^-1 + r1 r2 z^-2; for a conjugate or real
    // pair both sums are real, so the imaginary parts are rounding only.
    Biquad s;
    // The numerator is monic: both zeros at -1 give 1, 2, 1.
    s.b0 = 1.0;
    s.b1 = -(zero1 + zero2).real();
    s.b2 = (zero1 * zero2).real();
    s.a1 = -(pole1 + pole2).real();
    s.a2 = (pole1 * pole2).real();
    return s;
}

Biquad firstOrderSection (double pole, double zero)
{
    Biquad s;
    s.b0 = 1.0;
    s.b1 = -zero;
    s.a1 = -pole;
    return s;
}

Biquad rbjLowPass (double frequency, double q)
{
    const double w0 = 2.0 * pi * frequency;
    const double cosW0 = std::cos (w0);
    // At frequency 0.25, w0 is pi/2, cosW0 is 0 and alpha is 1 / (2q). With q = 0.7071 the
    // low-pass numerator is 0.5, 1, 0.5 over a0 = 1.7071.
    const double alpha = std::sin (w0) / (2.0 * q);
    return divideByA0 ((1.0 - cosW0) * 0.5, 1.0 - cosW0, (1.0 - cosW0) * 0.5,
                       1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

Biquad rbjHighPass (double frequency, double q)
{
    const double w0 = 2.0 * pi * frequency;
    const double cosW0 = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    return divideByA0 ((1.0 + cosW0) * 0.5, -(1.0 + cosW0), (1.0 + cosW0) * 0.5,
                       1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

Biquad rbjAllPass (double frequency, double q)
{
    const double w0 = 2.0 * pi * frequency;
    const double cosW0 = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    // The numerator is the denominator reversed, so the magnitude is 1 at every frequency and only
    // the phase changes.
    return divideByA0 (1.0 - alpha, -2.0 * cosW0, 1.0 + alpha,
                       1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

} // namespace velta::Dsp
