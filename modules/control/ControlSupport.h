#pragma once

// Small pieces the control modules share. Any thread.

#include <cmath>
#include <limits>

namespace velta::control
{

// Parameter flag: the parameter joins the root ParamClock's smoothing list.
constexpr int smoothed = 1;

// x truncated toward zero, saturating at the int range; NaN gives 0. A modulated
// parameter can carry any float, and converting one out of range is undefined.
inline int truncateToInt (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    if (x >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (x <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int> (x);
}

} // namespace velta::control
