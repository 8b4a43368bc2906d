#pragma once

// The spectrum analyser's transform: an in-place radix-2 FFT on separate real and
// imaginary arrays of doubles, the Hann window and the magnitudes. Free functions on
// caller-owned arrays; none allocates, so all may run on the audio thread.

namespace velta::fft
{

// The largest transform length whose twiddle factors come from the exact table; longer
// stages build theirs by recurrence.
constexpr int largestTableSpan = 1024;

// Discrete Fourier transform with kernel exp(-2 pi i jk / n), in place and unscaled;
// n is a power of two (1 and 0 leave the arrays as they are).
void forwardTransform (double* re, double* im, int n) noexcept;

// w[i] = 0.5 (1 - cos (2 pi i / (length - 1))), i = 0..length-1, with 2 pi taken as
// 6.2831853. A length below 2 gives w[0] = 1 (when there is one entry).
void hannWindow (double* w, int length) noexcept;

// out[k] = |re[k] + i im[k]|, k = 0..n-1, as floats.
void magnitudes (const double* re, const double* im, int n, float* out) noexcept;

} // namespace velta::fft
