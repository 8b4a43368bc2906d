// Built for AVX-512 without contracting multiplies and adds; runs only where
// widestLanes() >= 8. Calls no inline function of a header besides the intrinsics and
// templates taking its own types, so none of its code can stand in for code that runs
// without AVX-512.

#include "modules/control/LimiterKernels.h"

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace velta::limiting
{

#if defined(__AVX512F__)
namespace
{
    // The first n (0 to 16) of sixteen lanes.
    __mmask16 first (int n) noexcept
    {
        return static_cast<__mmask16> (n >= 16 ? 0xffffu : (1u << (n < 0 ? 0 : n)) - 1u);
    }

    void takeInOctets (const float* const* in, float* const* to, int numChannels, int count, float& peak) noexcept
    {
        // Frames left out by the mask load as 0, which never moves peak >= 0.
        const __m512 magnitude = _mm512_castsi512_ps (_mm512_set1_epi32 (0x7fffffff));
        __m512 peaks = _mm512_set1_ps (peak);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = in[c];
            float* y = to[c];
            for (int i = 0; i < count; i += 16)
            {
                const __mmask16 m = first (count - i);
                const __m512 v = _mm512_maskz_loadu_ps (m, x + i);
                _mm512_mask_storeu_ps (y + i, m, v);
                const __m512 size = _mm512_castsi512_ps (_mm512_and_si512 (_mm512_castps_si512 (v), _mm512_castps_si512 (magnitude)));
                peaks = _mm512_max_ps (size, peaks);    // |v| > peaks ? |v| : peaks
            }
        }
        // No lane holds a NaN or a negative zero: any order of reduction gives the largest.
        peak = _mm512_reduce_max_ps (peaks);
    }

    void gridGainsInOctets (double gain, double gridStep, int count, double* gains, float* reported) noexcept
    {
        const __m512d start = _mm512_set1_pd (gain), stride = _mm512_set1_pd (gridStep), eight = _mm512_set1_pd (8.0);
        __m512d frames = _mm512_set_pd (8.0, 7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0);
        for (int k = 0; k < count; k += 8)
        {
            const __mmask16 m = first (count - k);
            const __m512d g = _mm512_add_pd (start, _mm512_mul_pd (frames, stride));
            _mm512_mask_storeu_pd (gains + k, static_cast<__mmask8> (m), g);
            _mm512_mask_storeu_ps (reported + k, m & 0xffu, _mm512_castps256_ps512 (_mm512_cvtpd_ps (g)));
            frames = _mm512_add_pd (frames, eight);
        }
    }

    struct Octets
    {
        template <int numChannels, bool unity>
        static void run (const ClipPiece& piece) noexcept;
    };

    template <int numChannels, bool unity>
    void Octets::run (const ClipPiece& piece) noexcept
    {
        const __m512 tops = _mm512_set1_ps (piece.ceiling), bottoms = _mm512_set1_ps (-piece.ceiling);
        const __m512d g = _mm512_set1_pd (piece.outputGain);
        for (int i = 0; i < piece.count; i += 16)
        {
            const __mmask16 m = first (piece.count - i);
            const __m512d gainsLow = _mm512_maskz_loadu_pd (static_cast<__mmask8> (m), piece.gains + i);
            const __m512d gainsHigh = _mm512_maskz_loadu_pd (static_cast<__mmask8> (m >> 8), piece.gains + i + 8);
            for (int c = 0; c < numChannels; ++c)
            {
                const __m512 x = _mm512_maskz_loadu_ps (m, piece.delayed[c] + i);
                __m512d low = _mm512_cvtps_pd (_mm512_castps512_ps256 (x));
                __m512d high = _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (x), 1)));
                if constexpr (! unity)
                {
                    low = _mm512_mul_pd (low, g);
                    high = _mm512_mul_pd (high, g);
                }
                low = _mm512_mul_pd (low, gainsLow);
                high = _mm512_mul_pd (high, gainsHigh);
                const __m512d joined = _mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (_mm512_cvtpd_ps (low))),
                                                           _mm256_castps_pd (_mm512_cvtpd_ps (high)), 1);
                __m512 v = _mm512_castpd_ps (joined);
                v = _mm512_min_ps (tops, v);    // v > top ? top : v, keeping a NaN
                v = _mm512_max_ps (bottoms, v);
                _mm512_mask_storeu_ps (piece.out[c] + i, m, v);
            }
        }
    }
} // namespace

const Kernels octets { takeInOctets, gridGainsInOctets, scaleAndClipBy<Octets> };
#else
// Never chosen: kernelsFor takes a narrower form where this one has no functions.
const Kernels octets {};
#endif

} // namespace velta::limiting
