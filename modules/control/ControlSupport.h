#pragma once

// Small pieces the control modules share. Any thread.

namespace velta::control
{

// Parameter flag: the parameter joins the root ParamClock's smoothing list.
constexpr int smoothed = 1;

} // namespace velta::control
