#include "engine/dsp/filterdesign/AnalogPrototype.h"

#include <algorithm>
#include <cmath>

namespace velta::Dsp
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
} // namespace

AnalogPrototype butterworthPrototype (int order)
{
    AnalogPrototype p;
    p.order = std::clamp (order, 1, maxPrototypeOrder);

    // Poles evenly spaced on the left half of the unit circle, pi/N apart, symmetric about
    // the real axis.
    const int n = p.order;
    for (int k = 0; k < n / 2; ++k)
    {
        const double angle = pi * 0.5 + pi * (2 * k + 1) / (2.0 * n);
        p.poles[(size_t) p.numPoles++] = std::polar (1.0, angle);
    }
    if (n % 2 == 1)
        p.poles[(size_t) p.numPoles++] = Complex (-1.0, 0.0);

    return p;
}

AnalogPrototype chebyshevIPrototype (int order, double rippleDb)
{
    AnalogPrototype p;
    p.order = std::clamp (order, 1, maxPrototypeOrder);

    const int n = p.order;
    const double epsilon = std::sqrt (std::pow (10.0, rippleDb / 10.0) - 1.0);
    const double mu = std::asinh (1.0 / epsilon) / n;

    // Poles on an ellipse: sinh(mu) and cosh(mu) are its semi-axes.
    for (int k = 0; k < n / 2; ++k)
    {
        const double theta = pi * (2 * k + 1) / (2.0 * n);
        p.poles[(size_t) p.numPoles++] = Complex (-std::sinh (mu) * std::sin (theta),
                                                   std::cosh (mu) * std::cos (theta));
    }
    if (n % 2 == 1)
        p.poles[(size_t) p.numPoles++] = Complex (-std::sinh (mu), 0.0);

    // |H(0)|^2 = 1 / (1 + epsilon^2 T_N(0)^2), with T_N(0)^2 = 1 for even N and 0 for odd.
    p.dcGain = (n % 2 == 0) ? 1.0 / std::sqrt (1.0 + epsilon * epsilon) : 1.0;
    return p;
}

AnalogPrototype besselPrototype (int order)
{
    AnalogPrototype p;
    p.order = std::clamp (order, 1, maxBesselOrder);

    if (p.order == 1)
    {
        // 1 / (s + 1) is already -3.01 dB at 1 rad/s.
        p.poles[(size_t) p.numPoles++] = Complex (-1.0, 0.0);
        return p;
    }

    // 3 / (s^2 + 3 s + 3): |H(jw)|^2 = 1/2 where w^4 + 3 w^2 - 9 = 0. Dividing the poles by
    // that w moves the -3.01 dB point to 1 rad/s.
    const double w3dB = std::sqrt ((-3.0 + std::sqrt (45.0)) * 0.5);
    p.poles[(size_t) p.numPoles++] = Complex (-1.5, std::sqrt (3.0) * 0.5) / w3dB;
    return p;
}

} // namespace velta::Dsp
