#include "editor/ControlMaths.h"

#include <algorithm>
#include <cmath>

namespace velta::controlmaths
{

namespace
{
    // The cube root of v, 0 for v at 0 or below: the curve never takes a logarithm of 0.
    float cubeRoot (float v) noexcept { return v > 0.0f ? std::cbrt (v) : 0.0f; }
} // namespace

float applyCurve (float v, int curve) noexcept
{
    switch (curve)
    {
        case 1: return cubeRoot (v);
        case 2: return v * v * v;
        default: return v;
    }
}

float invertCurve (float p, int curve) noexcept
{
    switch (curve)
    {
        case 1: return p * p * p;
        case 2: return cubeRoot (p);
        default: return p;
    }
}

float frameCentre (float v, int numFrames) noexcept
{
    if (numFrames <= 0)
        return v;
    // In double: a float step lands values on frame boundaries in the frame below.
    const double step = 1.0 / numFrames;
    double centre = v - std::fmod (static_cast<double> (v), step) + step / 2.0;
    if (centre > 1.0)
        centre -= step;
    return static_cast<float> (centre);
}

float dragStep (float dragValue, float pixels, float sensitivity, bool shift, int curve, float minimum, float maximum) noexcept
{
    float position = applyCurve (dragValue, curve);
    position += pixels * sensitivity * (shift ? fineDragFactor : 1.0f);
    position = std::clamp (position, minimum, maximum);
    return invertCurve (position, curve);
}

int stepItem (int index, int numItems, bool backwards) noexcept
{
    if (numItems <= 0)
        return 0;
    int next = index + (backwards ? -1 : 1);
    if (next >= numItems)
        next = 0;
    else if (next < 0)
        next = numItems - 1;
    return next;
}

} // namespace velta::controlmaths
