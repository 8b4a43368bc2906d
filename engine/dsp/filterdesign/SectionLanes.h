#pragma once

// Second-order sections stepped over lanes of doubles: a plain double (one channel), an
// SSE2 pair (two channels; every x86-64 processor has SSE2) and, in files built for AVX or
// AVX-512, a quad or an octet. Only separate multiplies and adds, in the order the scalar
// formulas write them, so every lane computes bit for bit what the scalar code computes
// for its channel. Build users with -ffp-contract=off wherever the instruction set has
// fused multiply-adds (AVX-512 has them): one rounds once where the formulas round twice.
//
// Everything here has internal linkage, so a file built for AVX gets its own copies and
// never lends them to code that must run without AVX. Such a file includes nothing else
// whose inline functions it calls. Any thread.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace velta::Dsp::lanes
{
namespace
{

//==============================================================================
// Two channels side by side.
#if defined(__SSE2__)
struct Pair
{
    __m128d v;
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }

// The larger of x and most per lane, most where x is NaN: "if (x > most) most = x".
inline Pair keepLarger (Pair x, Pair most) noexcept { return { _mm_max_pd (x.v, most.v) }; }

// A sample of two float channels as a pair, and back (rounded to float).
inline Pair loadPair (const float* left, const float* right) noexcept
{
    return { _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right))) };
}

inline void storePair (Pair x, float* left, float* right) noexcept
{
    const __m128 f = _mm_cvtpd_ps (x.v);
    _mm_store_ss (left, f);
    _mm_store_ss (right, _mm_shuffle_ps (f, f, 1));
}

// What a float buffer between two filters makes of the values.
inline Pair roundToFloat (Pair x) noexcept { return { _mm_cvtps_pd (_mm_cvtpd_ps (x.v)) }; }

inline Pair allLanes (double x) noexcept { return { _mm_set1_pd (x) }; }
inline Pair loadLanes (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
inline void storeLanes (double* p, Pair x) noexcept { _mm_storeu_pd (p, x.v); }

#else
// Processors without SSE2: the same arithmetic one lane at a time.
struct Pair
{
    double l, r;
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.r + b.r }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.r - b.r }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.r * b.r }; }
inline Pair keepLarger (Pair x, Pair most) noexcept { return { x.l > most.l ? x.l : most.l, x.r > most.r ? x.r : most.r }; }
inline Pair loadPair (const float* left, const float* right) noexcept { return { *left, *right }; }

inline void storePair (Pair x, float* left, float* right) noexcept
{
    *left = static_cast<float> (x.l);
    *right = static_cast<float> (x.r);
}

inline Pair roundToFloat (Pair x) noexcept
{
    return { static_cast<double> (static_cast<float> (x.l)), static_cast<double> (static_cast<float> (x.r)) };
}

inline Pair allLanes (double x) noexcept { return { x, x }; }
inline Pair loadLanes (const double* p) noexcept { return { p[0], p[1] }; }
inline void storeLanes (double* p, Pair x) noexcept { p[0] = x.l; p[1] = x.r; }
#endif

inline double roundToFloat (double x) noexcept { return static_cast<double> (static_cast<float> (x)); }

#if defined(__AVX__)
//==============================================================================
// Four lanes: two stereo jobs side by side.
struct Quad
{
    __m256d v;
};

inline Quad operator+ (Quad a, Quad b) noexcept { return { _mm256_add_pd (a.v, b.v) }; }
inline Quad operator- (Quad a, Quad b) noexcept { return { _mm256_sub_pd (a.v, b.v) }; }
inline Quad operator* (Quad a, Quad b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }
inline Quad keepLarger (Quad x, Quad most) noexcept { return { _mm256_max_pd (x.v, most.v) }; }
inline Quad roundToFloat (Quad x) noexcept { return { _mm256_cvtps_pd (_mm256_cvtpd_ps (x.v)) }; }
#endif

#if defined(__AVX512F__)
//==============================================================================
// Eight lanes: four stereo jobs side by side.
struct Octet
{
    __m512d v;
};

inline Octet operator+ (Octet a, Octet b) noexcept { return { _mm512_add_pd (a.v, b.v) }; }
inline Octet operator- (Octet a, Octet b) noexcept { return { _mm512_sub_pd (a.v, b.v) }; }
inline Octet operator* (Octet a, Octet b) noexcept { return { _mm512_mul_pd (a.v, b.v) }; }
inline Octet keepLarger (Octet x, Octet most) noexcept { return { _mm512_max_pd (x.v, most.v) }; }
inline Octet roundToFloat (Octet x) noexcept { return { _mm512_cvtps_pd (_mm512_cvtpd_ps (x.v)) }; }
#endif

//==============================================================================
// Lane type traits: a value for every lane, and the lanes' values from memory.
template <typename V> struct Lanes;

template <> struct Lanes<double>
{
    static double all (double x) noexcept { return x; }
    static double load (const double* p) noexcept { return *p; }
    static void store (double* p, double x) noexcept { *p = x; }
};

template <> struct Lanes<Pair>
{
    static Pair all (double x) noexcept { return allLanes (x); }
    static Pair load (const double* p) noexcept { return loadLanes (p); }
    static void store (double* p, Pair x) noexcept { storeLanes (p, x); }
};

#if defined(__AVX__)
template <> struct Lanes<Quad>
{
    static Quad all (double x) noexcept { return { _mm256_set1_pd (x) }; }
    static Quad load (const double* p) noexcept { return { _mm256_loadu_pd (p) }; }
    static void store (double* p, Quad x) noexcept { _mm256_storeu_pd (p, x.v); }

    // Two pairs as one quad: low lanes from low.
    static Quad join (Pair low, Pair high) noexcept { return { _mm256_set_m128d (high.v, low.v) }; }
    static Pair low (Quad x) noexcept { return { _mm256_castpd256_pd128 (x.v) }; }
    static Pair high (Quad x) noexcept { return { _mm256_extractf128_pd (x.v, 1) }; }
};
#endif

#if defined(__AVX512F__)
template <> struct Lanes<Octet>
{
    static Octet all (double x) noexcept { return { _mm512_set1_pd (x) }; }

    // Two quads as one octet (low lanes from low), and one quad in both halves.
    static Octet join (Quad low, Quad high) noexcept
    {
        double lanes[8];
        _mm256_storeu_pd (lanes, low.v);
        _mm256_storeu_pd (lanes + 4, high.v);
        return { _mm512_loadu_pd (lanes) };
    }
    static Octet twice (Quad x) noexcept { return { _mm512_broadcast_f64x4 (x.v) }; }

    static Quad low (Octet x) noexcept { return { _mm512_castpd512_pd256 (x.v) }; }
    static Quad high (Octet x) noexcept
    {
        double lanes[8];
        _mm512_storeu_pd (lanes, x.v);
        return { _mm256_loadu_pd (lanes + 4) };
    }

    // y in the low four lanes, x in the high four.
    static Octet lowFrom (Octet y, Octet x) noexcept { return { _mm512_mask_blend_pd (0xF0, y.v, x.v) }; }
};
#endif

//==============================================================================
// One section's coefficients in every lane: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
template <typename V>
struct Section
{
    V b0, b1, b2, a1, a2;
};

// Its state: direct form I keeps x[n-1], x[n-2], y[n-1], y[n-2] in s1..s4; direct form II
// keeps w[n-1], w[n-2] in s1, s2.
template <typename V>
struct SectionMemory
{
    V s1, s2, s3, s4;
};

// One sample through a direct-form-I section; guard keeps the feedback out of the
// denormal range.
template <typename V>
inline V stepDirectFormI (const Section<V>& q, V x, SectionMemory<V>& m, V guard) noexcept
{
    const V y = q.b0 * x + q.b1 * m.s1 + q.b2 * m.s2 - q.a1 * m.s3 - q.a2 * m.s4 + guard;
    m.s2 = m.s1;
    m.s1 = x;
    m.s4 = m.s3;
    m.s3 = y;
    return y;
}

template <typename V>
inline V stepDirectFormII (const Section<V>& q, V x, SectionMemory<V>& m, V guard) noexcept
{
    const V w = x - q.a1 * m.s1 - q.a2 * m.s2 + guard;
    const V y = q.b0 * w + q.b1 * m.s1 + q.b2 * m.s2;
    m.s2 = m.s1;
    m.s1 = w;
    return y;
}

} // namespace
} // namespace velta::Dsp::lanes
