#include "modules/control/FftTransform.h"

#include <array>
#include <cmath>
#include <utility>

namespace velta::fft
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // The window and the long stages' recurrence step use this shortened constant.
    constexpr double shortTwoPi = 6.2831853;

    // exp(-2 pi i k / largestTableSpan) for k below half the span; a shorter span s reads
    // every (largestTableSpan / s)-th entry.
    struct TwiddleTable
    {
        std::array<double, largestTableSpan / 2> re {};
        std::array<double, largestTableSpan / 2> im {};
    };

    const TwiddleTable& twiddles() noexcept
    {
        static const TwiddleTable table = []
        {
            TwiddleTable t;
            for (size_t k = 0; k < t.re.size(); ++k)
            {
                const double angle = twoPi * static_cast<double> (k) / largestTableSpan;
                t.re[k] = std::cos (angle);
                t.im[k] = -std::sin (angle);
            }
            return t;
        }();
        return table;
    }

    // Every element moves to the index with its bits reversed.
    void reorder (double* re, double* im, int n) noexcept
    {
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;

            if (i < j)
            {
                std::swap (re[i], re[j]);
                std::swap (im[i], im[j]);
            }
        }
    }

    // One butterfly: a, b = a + W b, a - W b.
    inline void butterfly (double* re, double* im, int a, int b, double wr, double wi) noexcept
    {
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = im[b] * wr + re[b] * wi;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
    }
} // namespace

void forwardTransform (double* re, double* im, int n) noexcept
{
    if (n < 2)
        return;

    reorder (re, im, n);
    const auto& table = twiddles();

    for (int half = 1; half < n; half *= 2)
    {
        const int span = 2 * half;

        if (span <= largestTableSpan)
        {
            // Group by group, so that the arrays are walked in order.
            const int stride = largestTableSpan / span;
            for (int g = 0; g < n; g += span)
                for (int j = 0; j < half; ++j)
                    butterfly (re, im, g + j, g + j + half, table.re[static_cast<size_t> (j * stride)],
                               table.im[static_cast<size_t> (j * stride)]);
        }
        else
        {
            // W(j) = W(j - 1) (cos theta - i sin theta), starting from W(0) = 1; the few
            // groups of these long stages share each W.
            const double theta = shortTwoPi / span;
            const double c = std::cos (theta);
            const double s = std::sin (theta);
            double wr = 1.0, wi = 0.0;

            for (int j = 0; j < half; ++j)
            {
                for (int g = 0; g < n; g += span)
                    butterfly (re, im, g + j, g + j + half, wr, wi);

                const double nextRe = wr * c + wi * s;
                wi = wi * c - wr * s;
                wr = nextRe;
            }
        }
    }
}

void hannWindow (double* w, int length) noexcept
{
    if (length == 1)
        w[0] = 1.0;
    if (length < 2)
        return;

    const double last = length - 1;
    for (int i = 0; i < length; ++i)
        w[i] = 0.5 * (1.0 - std::cos (i * shortTwoPi / last));
}

void magnitudes (const double* re, const double* im, int n, float* out) noexcept
{
    for (int k = 0; k < n; ++k)
        out[k] = static_cast<float> (std::sqrt (re[k] * re[k] + im[k] * im[k]));
}

} // namespace velta::fft
