// Built for AVX, never with FMA; runs only where widestLanes() >= 4. Calls no inline
// function of a header besides the intrinsics and templates taking its own types, so none
// of its code can stand in for code that runs without AVX.

#include "modules/control/LimiterKernels.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace velta::limiting
{

#if defined(__AVX__)
namespace
{
    // Eight -1 then eight 0: the eight from 8 - n on mark the first n of eight floats.
    alignas (32) const int floatMarks[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0 };
    alignas (32) const long long doubleMarks[8] = { -1, -1, -1, -1, 0, 0, 0, 0 };

    // The first n (0 to 8) of eight floats; the first n (0 to 4) of four doubles.
    __m256i firstFloats (int n) noexcept
    {
        return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (floatMarks + 8 - n));
    }

    __m256i firstDoubles (int n) noexcept
    {
        n = n < 0 ? 0 : (n > 4 ? 4 : n);
        return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (doubleMarks + 4 - n));
    }

    void takeInQuads (const float* const* in, float* const* to, int numChannels, int count, float& peak) noexcept
    {
        // Frames left out by the mask load as 0, which never moves peak >= 0.
        const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 peaks = _mm256_set1_ps (peak);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = in[c];
            float* y = to[c];
            int i = 0;
            for (; i + 8 <= count; i += 8)
            {
                const __m256 v = _mm256_loadu_ps (x + i);
                _mm256_storeu_ps (y + i, v);
                peaks = _mm256_max_ps (_mm256_and_ps (v, magnitude), peaks);   // |v| > peaks ? |v| : peaks
            }
            if (i < count)
            {
                const __m256i frames = firstFloats (count - i);
                const __m256 v = _mm256_maskload_ps (x + i, frames);
                _mm256_maskstore_ps (y + i, frames, v);
                peaks = _mm256_max_ps (_mm256_and_ps (v, magnitude), peaks);
            }
        }
        __m128 p = _mm_max_ps (_mm256_castps256_ps128 (peaks), _mm256_extractf128_ps (peaks, 1));
        p = _mm_max_ps (p, _mm_movehl_ps (p, p));
        p = _mm_max_ss (p, _mm_shuffle_ps (p, p, 1));
        peak = _mm_cvtss_f32 (p);
    }

    void gridGainsInQuads (double gain, double gridStep, int count, double* gains, float* reported) noexcept
    {
        const __m256d start = _mm256_set1_pd (gain), stride = _mm256_set1_pd (gridStep), four = _mm256_set1_pd (4.0);
        __m256d frames = _mm256_set_pd (4.0, 3.0, 2.0, 1.0);
        int k = 0;
        for (; k + 4 <= count; k += 4)
        {
            const __m256d g = _mm256_add_pd (start, _mm256_mul_pd (frames, stride));
            _mm256_storeu_pd (gains + k, g);
            _mm_storeu_ps (reported + k, _mm256_cvtpd_ps (g));
            frames = _mm256_add_pd (frames, four);
        }
        if (k < count)
        {
            const __m256d g = _mm256_add_pd (start, _mm256_mul_pd (frames, stride));
            _mm256_maskstore_pd (gains + k, firstDoubles (count - k), g);
            _mm_maskstore_ps (reported + k, _mm256_castsi256_si128 (firstFloats (count - k)), _mm256_cvtpd_ps (g));
        }
    }

    // Eight frames of each channel from i on, of which the mask marks the first n.
    template <int numChannels, bool unity, bool whole>
    inline __attribute__ ((always_inline)) void scaleEight (const ClipPiece& piece, int i, int n) noexcept
    {
        const __m256 tops = _mm256_set1_ps (piece.ceiling), bottoms = _mm256_set1_ps (-piece.ceiling);
        const __m256d g = _mm256_set1_pd (piece.outputGain);
        __m256d gainsLow, gainsHigh;
        __m256i floats {};
        if constexpr (whole)
        {
            gainsLow = _mm256_loadu_pd (piece.gains + i);
            gainsHigh = _mm256_loadu_pd (piece.gains + i + 4);
        }
        else
        {
            floats = firstFloats (n);
            gainsLow = _mm256_maskload_pd (piece.gains + i, firstDoubles (n));
            gainsHigh = _mm256_maskload_pd (piece.gains + i + 4, firstDoubles (n - 4));
        }
        for (int c = 0; c < numChannels; ++c)
        {
            const __m256 x = whole ? _mm256_loadu_ps (piece.delayed[c] + i) : _mm256_maskload_ps (piece.delayed[c] + i, floats);
            __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (x));
            __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1));
            if constexpr (! unity)
            {
                low = _mm256_mul_pd (low, g);
                high = _mm256_mul_pd (high, g);
            }
            low = _mm256_mul_pd (low, gainsLow);
            high = _mm256_mul_pd (high, gainsHigh);
            __m256 v = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (low)), _mm256_cvtpd_ps (high), 1);
            v = _mm256_min_ps (tops, v);    // v > top ? top : v, keeping a NaN
            v = _mm256_max_ps (bottoms, v);
            if constexpr (whole)
                _mm256_storeu_ps (piece.out[c] + i, v);
            else
                _mm256_maskstore_ps (piece.out[c] + i, floats, v);
        }
    }

    struct Quads
    {
        template <int numChannels, bool unity>
        static void run (const ClipPiece& piece) noexcept
        {
            int i = 0;
            for (; i + 8 <= piece.count; i += 8)
                scaleEight<numChannels, unity, true> (piece, i, 8);
            if (i < piece.count)
                scaleEight<numChannels, unity, false> (piece, i, piece.count - i);
        }
    };
} // namespace

const Kernels quads { takeInQuads, gridGainsInQuads, scaleAndClipBy<Quads> };
#else
// Never chosen: kernelsFor takes the pairs where this form has no functions.
const Kernels quads {};
#endif

} // namespace velta::limiting
