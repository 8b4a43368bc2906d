#pragma once

// The arithmetic of the image-strip controls, apart from any component so it can be
// checked by itself: curves between a value and the position a control shows, the frame
// a value shows, the mouse drag, and the item steps of enum controls. Any thread.

namespace velta::controlmaths
{

// A drag over the whole range: 300 pixels (one pixel is 1/300).
constexpr float dragSpan = 300.0f;

// While shift is held a drag moves a fifth as far.
constexpr float fineDragFactor = 0.2f;

// The position a control shows for value v: curve 1 the cube root, curve 2 the cube,
// any other curve v itself. Values at 0 or below show 0 for curve 1.
float applyCurve (float v, int curve) noexcept;

// The value of position p: the inverse of applyCurve.
float invertCurve (float p, int curve) noexcept;

// v moved to the centre of its frame among numFrames: v - (v mod 1/n) + 1/(2n), one
// frame step less when that exceeds 1. v itself when numFrames is 0 or less.
float frameCentre (float v, int numFrames) noexcept;

// One drag event: the pixels moved up and right (lastY - y) + (x - lastX) times the
// sensitivity (a fifth of it with shift) added to the position of dragValue under the
// curve, clamped to minimum..maximum and taken back through the inverse curve.
float dragStep (float dragValue, float pixels, float sensitivity, bool shift, int curve, float minimum, float maximum) noexcept;

// The item after index among numItems, or the one before with backwards; past the last
// it wraps to the first and before the first to the last.
int stepItem (int index, int numItems, bool backwards) noexcept;

} // namespace velta::controlmaths
