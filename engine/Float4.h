#pragma once
// Four float lanes as one value, the type the engine's vector maths is written against (with
// Int4 for its bit-level steps and Double2 for two-lane double maths). Two
// backends: SSE2 where the compiler offers it, plain C++ everywhere else (and on x86 when the
// build sets SORVANE_PLAIN_SIMD, so the plain one is built and tested there too).
//
// Both backends give the same bits for every operation here: the arithmetic, sqrt and the
// conversions are exactly rounded, and min/max/compare follow SSE's rules to the letter (min
// and max hand back their second operand when either lane is NaN; truncation of a value out of
// int range gives INT_MIN). The build turns off floating-point contraction, so a multiply and
// an add are never fused into one rounding on one backend and two on the other.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__) && ! defined(SORVANE_PLAIN_SIMD)
 #define SORVANE_SIMD_SSE2 1
 #include <emmintrin.h>
#else
 #define SORVANE_SIMD_SSE2 0
#endif

namespace velun
{

struct Float4
{
#if SORVANE_SIMD_SSE2
    __m128 v;

    static Float4 load (const float* p) noexcept                { return { _mm_loadu_ps (p) }; }
    static Float4 loadAligned (const float* p) noexcept         { return { _mm_load_ps (p) }; }
    static Float4 broadcast (float x) noexcept                  { return { _mm_set1_ps (x) }; }
    static Float4 zero() noexcept                               { return { _mm_setzero_ps() }; }
    /** Lane 0 is a, lane 3 is d. */
    static Float4 lanes (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }

    /** p[0] and p[1] in lanes 0 and 1, zeros above. */
    static Float4 loadPair (const float* p) noexcept            { return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))) }; }
    /** Lanes 0 and 1 to p[0] and p[1]. */
    void storePair (float* p) const noexcept                    { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
    /** Lanes 0, 2 of a then of b; and lanes 1, 3 of a then of b (pairs taken apart). */
    static Float4 evenLanes (Float4 a, Float4 b) noexcept       { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)) }; }
    static Float4 oddLanes (Float4 a, Float4 b) noexcept        { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)) }; }
    /** p[0] in lane 0, zeros above; and lane 0 to p[0]. */
    static Float4 loadFirst (const float* p) noexcept           { return { _mm_load_ss (p) }; }
    static Float4 single (float x) noexcept                     { return { _mm_set_ss (x) }; }
    void storeFirst (float* p) const noexcept                   { _mm_store_ss (p, v); }
    /** a0 b0 a1 b1 and a2 b2 a3 b3. */
    static Float4 interleaveLow (Float4 a, Float4 b) noexcept   { return { _mm_unpacklo_ps (a.v, b.v) }; }
    static Float4 interleaveHigh (Float4 a, Float4 b) noexcept  { return { _mm_unpackhi_ps (a.v, b.v) }; }
    /** a0 a1 b0 b1 and a2 a3 b2 b3. */
    static Float4 lowHalves (Float4 a, Float4 b) noexcept       { return { _mm_movelh_ps (a.v, b.v) }; }
    static Float4 highHalves (Float4 a, Float4 b) noexcept      { return { _mm_movehl_ps (b.v, a.v) }; }
    /** a[i0] a[i1] b[i2] b[i3], as SSE's shuffle. */
    template <int i0, int i1, int i2, int i3>
    static Float4 shuffle (Float4 a, Float4 b) noexcept         { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (i3, i2, i1, i0)) }; }
    void store (float* p) const noexcept                        { _mm_storeu_ps (p, v); }
    void storeAligned (float* p) const noexcept                 { _mm_store_ps (p, v); }
    float first() const noexcept                                { return _mm_cvtss_f32 (v); }
    template <int i> float lane() const noexcept
    {
        if constexpr (i == 0)
            return _mm_cvtss_f32 (v);
        else
            return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (i, i, i, i)));
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept       { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept       { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept       { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept       { return { _mm_div_ps (a.v, b.v) }; }

    /** a < b ? a : b per lane: b when either is NaN. */
    friend Float4 min (Float4 a, Float4 b) noexcept             { return { _mm_min_ps (a.v, b.v) }; }
    /** a > b ? a : b per lane: b when either is NaN. */
    friend Float4 max (Float4 a, Float4 b) noexcept             { return { _mm_max_ps (a.v, b.v) }; }

    // Comparisons give whole-lane masks (all bits set where true) for select and the bit operations.
    friend Float4 lessThan (Float4 a, Float4 b) noexcept        { return { _mm_cmplt_ps (a.v, b.v) }; }
    friend Float4 greaterThan (Float4 a, Float4 b) noexcept     { return { _mm_cmpgt_ps (a.v, b.v) }; }
    friend Float4 lessOrEqual (Float4 a, Float4 b) noexcept     { return { _mm_cmple_ps (a.v, b.v) }; }
    friend Float4 bitAnd (Float4 a, Float4 b) noexcept          { return { _mm_and_ps (a.v, b.v) }; }
    friend Float4 bitOr (Float4 a, Float4 b) noexcept           { return { _mm_or_ps (a.v, b.v) }; }
    /** ~a & b, as SSE's andnot. */
    friend Float4 bitAndNot (Float4 a, Float4 b) noexcept       { return { _mm_andnot_ps (a.v, b.v) }; }
    /** Lanes of ifTrue where mask is set, of ifFalse elsewhere. */
    friend Float4 select (Float4 mask, Float4 ifTrue, Float4 ifFalse) noexcept
    {
        return { _mm_or_ps (_mm_and_ps (mask.v, ifTrue.v), _mm_andnot_ps (mask.v, ifFalse.v)) };
    }
    /** One bit per lane, lane 0 lowest: set where the lane's sign bit is (a mask lane is all ones). */
    friend int signBits (Float4 a) noexcept                     { return _mm_movemask_ps (a.v); }
#else
    float v[4];

    static Float4 load (const float* p) noexcept                { Float4 r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
    static Float4 loadAligned (const float* p) noexcept         { return load (p); }
    static Float4 broadcast (float x) noexcept                  { return { { x, x, x, x } }; }
    static Float4 zero() noexcept                               { return broadcast (0.0f); }
    static Float4 lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }

    static Float4 loadPair (const float* p) noexcept            { return { { p[0], p[1], 0.0f, 0.0f } }; }
    void storePair (float* p) const noexcept                    { p[0] = v[0]; p[1] = v[1]; }
    static Float4 evenLanes (Float4 a, Float4 b) noexcept       { return { { a.v[0], a.v[2], b.v[0], b.v[2] } }; }
    static Float4 oddLanes (Float4 a, Float4 b) noexcept        { return { { a.v[1], a.v[3], b.v[1], b.v[3] } }; }
    static Float4 loadFirst (const float* p) noexcept           { return { { p[0], 0.0f, 0.0f, 0.0f } }; }
    static Float4 single (float x) noexcept                     { return { { x, 0.0f, 0.0f, 0.0f } }; }
    void storeFirst (float* p) const noexcept                   { p[0] = v[0]; }
    static Float4 interleaveLow (Float4 a, Float4 b) noexcept   { return { { a.v[0], b.v[0], a.v[1], b.v[1] } }; }
    static Float4 interleaveHigh (Float4 a, Float4 b) noexcept  { return { { a.v[2], b.v[2], a.v[3], b.v[3] } }; }
    static Float4 lowHalves (Float4 a, Float4 b) noexcept       { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    static Float4 highHalves (Float4 a, Float4 b) noexcept      { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }
    template <int i0, int i1, int i2, int i3>
    static Float4 shuffle (Float4 a, Float4 b) noexcept         { return { { a.v[i0], a.v[i1], b.v[i2], b.v[i3] } }; }
    void store (float* p) const noexcept                        { std::memcpy (p, v, sizeof (v)); }
    void storeAligned (float* p) const noexcept                 { store (p); }
    float first() const noexcept                                { return v[0]; }
    template <int i> float lane() const noexcept                { return v[i]; }

    template <typename Op>
    static Float4 perLane (Float4 a, Float4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept       { return perLane (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept       { return perLane (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept       { return perLane (a, b, [] (float x, float y) { return x * y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept       { return perLane (a, b, [] (float x, float y) { return x / y; }); }
    friend Float4 min (Float4 a, Float4 b) noexcept             { return perLane (a, b, [] (float x, float y) { return x < y ? x : y; }); }
    friend Float4 max (Float4 a, Float4 b) noexcept             { return perLane (a, b, [] (float x, float y) { return x > y ? x : y; }); }

    static float maskLane (bool set) noexcept
    {
        const uint32_t bits = set ? 0xffffffffu : 0u;
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    template <typename Op>
    static Float4 perLaneBits (Float4 a, Float4 b, Op op) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
        {
            uint32_t x, y;
            std::memcpy (&x, &a.v[i], sizeof (x));
            std::memcpy (&y, &b.v[i], sizeof (y));
            const uint32_t z = op (x, y);
            std::memcpy (&r.v[i], &z, sizeof (z));
        }
        return r;
    }

    friend Float4 lessThan (Float4 a, Float4 b) noexcept
    {
        return { { maskLane (a.v[0] < b.v[0]), maskLane (a.v[1] < b.v[1]), maskLane (a.v[2] < b.v[2]), maskLane (a.v[3] < b.v[3]) } };
    }
    friend Float4 greaterThan (Float4 a, Float4 b) noexcept     { return lessThan (b, a); }
    friend Float4 lessOrEqual (Float4 a, Float4 b) noexcept
    {
        return { { maskLane (a.v[0] <= b.v[0]), maskLane (a.v[1] <= b.v[1]), maskLane (a.v[2] <= b.v[2]), maskLane (a.v[3] <= b.v[3]) } };
    }
    friend Float4 bitAnd (Float4 a, Float4 b) noexcept          { return perLaneBits (a, b, [] (uint32_t x, uint32_t y) { return x & y; }); }
    friend Float4 bitOr (Float4 a, Float4 b) noexcept           { return perLaneBits (a, b, [] (uint32_t x, uint32_t y) { return x | y; }); }
    friend Float4 bitAndNot (Float4 a, Float4 b) noexcept       { return perLaneBits (a, b, [] (uint32_t x, uint32_t y) { return ~x & y; }); }
    friend Float4 select (Float4 mask, Float4 ifTrue, Float4 ifFalse) noexcept
    {
        return bitOr (bitAnd (mask, ifTrue), bitAndNot (mask, ifFalse));
    }
    friend int signBits (Float4 a) noexcept
    {
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::signbit (a.v[i]) ? (1 << i) : 0;
        return bits;
    }
#endif

    Float4& operator+= (Float4 b) noexcept { return *this = *this + b; }
    Float4& operator-= (Float4 b) noexcept { return *this = *this - b; }
    Float4& operator*= (Float4 b) noexcept { return *this = *this * b; }
};

/** Rows a, b, c, d become columns (a = the four lane 0s, ...), in the moves SSE's transpose makes. */
inline void transpose4 (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const Float4 ab01 = Float4::interleaveLow (a, b), cd01 = Float4::interleaveLow (c, d);
    const Float4 ab23 = Float4::interleaveHigh (a, b), cd23 = Float4::interleaveHigh (c, d);
    a = Float4::lowHalves (ab01, cd01);
    b = Float4::highHalves (ab01, cd01);
    c = Float4::lowHalves (ab23, cd23);
    d = Float4::highHalves (ab23, cd23);
}

/** Four int32 lanes beside Float4, for the bit-level steps of the fast maths (exponent fields,
    rounding to whole numbers). Arithmetic wraps as the SSE2 instructions do. */
struct Int4
{
#if SORVANE_SIMD_SSE2
    __m128i v;

    static Int4 broadcast (int32_t x) noexcept                  { return { _mm_set1_epi32 (x) }; }
    static Int4 zero() noexcept                                 { return { _mm_setzero_si128() }; }
    static Int4 lanes (int32_t a, int32_t b, int32_t c, int32_t d) noexcept { return { _mm_setr_epi32 (a, b, c, d) }; }
    static Int4 load (const int32_t* p) noexcept                { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
    void store (int32_t* p) const noexcept                      { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), v); }
    /** Lanes 0 and 1 to p[0] and p[1]. */
    void storePair (int32_t* p) const noexcept                  { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), v); }
    /** a0 a1 b0 b1. */
    static Int4 lowHalves (Int4 a, Int4 b) noexcept             { return { _mm_unpacklo_epi64 (a.v, b.v) }; }
    /** a[i0] a[i1] a[i2] a[i3]. */
    template <int i0, int i1, int i2, int i3>
    static Int4 shuffle (Int4 a) noexcept                       { return { _mm_shuffle_epi32 (a.v, _MM_SHUFFLE (i3, i2, i1, i0)) }; }
    template <int i> int32_t lane() const noexcept
    {
        if constexpr (i == 0)
            return _mm_cvtsi128_si32 (v);
        else
            return _mm_cvtsi128_si32 (_mm_shuffle_epi32 (v, _MM_SHUFFLE (i, i, i, i)));
    }
    /** The float lanes' bits as they are. */
    static Int4 fromBits (Float4 f) noexcept                    { return { _mm_castps_si128 (f.v) }; }
    /** Each lane rounded to the nearest int, halves to even; out of range or NaN gives INT_MIN. */
    static Int4 roundFrom (Float4 f) noexcept                   { return { _mm_cvtps_epi32 (f.v) }; }
    /** Each lane truncated toward zero; out of range or NaN gives INT_MIN. */
    static Int4 truncateFrom (Float4 f) noexcept                { return { _mm_cvttps_epi32 (f.v) }; }

    Float4 asBits() const noexcept                              { return { _mm_castsi128_ps (v) }; }
    Float4 toFloat() const noexcept                             { return { _mm_cvtepi32_ps (v) }; }

    friend Int4 operator+ (Int4 a, Int4 b) noexcept             { return { _mm_add_epi32 (a.v, b.v) }; }
    friend Int4 operator- (Int4 a, Int4 b) noexcept             { return { _mm_sub_epi32 (a.v, b.v) }; }
    friend Int4 operator| (Int4 a, Int4 b) noexcept             { return { _mm_or_si128 (a.v, b.v) }; }
    friend Int4 operator^ (Int4 a, Int4 b) noexcept             { return { _mm_xor_si128 (a.v, b.v) }; }
    friend Int4 bitAnd (Int4 a, Int4 b) noexcept                { return { _mm_and_si128 (a.v, b.v) }; }
    /** ~a & b, as SSE's andnot. */
    friend Int4 bitAndNot (Int4 a, Int4 b) noexcept             { return { _mm_andnot_si128 (a.v, b.v) }; }
    /** All bits set in the lanes where a equals b. */
    friend Int4 equalLanes (Int4 a, Int4 b) noexcept            { return { _mm_cmpeq_epi32 (a.v, b.v) }; }
    /** One bit per lane, lane 0 lowest: set where the lane's top bit is (a mask lane is all ones). */
    friend int signBits (Int4 a) noexcept                       { return _mm_movemask_ps (_mm_castsi128_ps (a.v)); }
#else
    int32_t v[4];

    static Int4 broadcast (int32_t x) noexcept                  { return { { x, x, x, x } }; }
    static Int4 zero() noexcept                                 { return broadcast (0); }
    static Int4 lanes (int32_t a, int32_t b, int32_t c, int32_t d) noexcept { return { { a, b, c, d } }; }
    static Int4 load (const int32_t* p) noexcept                { Int4 r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
    void store (int32_t* p) const noexcept                      { std::memcpy (p, v, sizeof (v)); }
    void storePair (int32_t* p) const noexcept                  { p[0] = v[0]; p[1] = v[1]; }
    static Int4 lowHalves (Int4 a, Int4 b) noexcept             { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    template <int i0, int i1, int i2, int i3>
    static Int4 shuffle (Int4 a) noexcept                       { return { { a.v[i0], a.v[i1], a.v[i2], a.v[i3] } }; }
    template <int i> int32_t lane() const noexcept              { return v[i]; }
    static Int4 fromBits (Float4 f) noexcept                    { Int4 r; std::memcpy (r.v, f.v, sizeof (r.v)); return r; }
    static int32_t convert (float x, bool truncate) noexcept
    {
        if (! (x >= -2147483648.0f && x < 2147483648.0f))
            return std::numeric_limits<int32_t>::min();
        return (int32_t) (truncate ? std::trunc (x) : std::nearbyint (x));
    }
    static Int4 roundFrom (Float4 f) noexcept
    {
        return { { convert (f.v[0], false), convert (f.v[1], false), convert (f.v[2], false), convert (f.v[3], false) } };
    }
    static Int4 truncateFrom (Float4 f) noexcept
    {
        return { { convert (f.v[0], true), convert (f.v[1], true), convert (f.v[2], true), convert (f.v[3], true) } };
    }

    Float4 asBits() const noexcept                              { Float4 r; std::memcpy (r.v, v, sizeof (v)); return r; }
    Float4 toFloat() const noexcept                             { return { { (float) v[0], (float) v[1], (float) v[2], (float) v[3] } }; }

    template <typename Op>
    static Int4 perLane (Int4 a, Int4 b, Op op) noexcept
    {
        Int4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = (int32_t) op ((uint32_t) a.v[i], (uint32_t) b.v[i]);
        return r;
    }

    friend Int4 operator+ (Int4 a, Int4 b) noexcept             { return perLane (a, b, [] (uint32_t x, uint32_t y) { return x + y; }); }
    friend Int4 operator- (Int4 a, Int4 b) noexcept             { return perLane (a, b, [] (uint32_t x, uint32_t y) { return x - y; }); }
    friend Int4 operator| (Int4 a, Int4 b) noexcept             { return perLane (a, b, [] (uint32_t x, uint32_t y) { return x | y; }); }
    friend Int4 operator^ (Int4 a, Int4 b) noexcept             { return perLane (a, b, [] (uint32_t x, uint32_t y) { return x ^ y; }); }
    friend Int4 bitAnd (Int4 a, Int4 b) noexcept                { return perLane (a, b, [] (uint32_t x, uint32_t y) { return x & y; }); }
    friend Int4 bitAndNot (Int4 a, Int4 b) noexcept             { return perLane (a, b, [] (uint32_t x, uint32_t y) { return ~x & y; }); }
    friend Int4 equalLanes (Int4 a, Int4 b) noexcept            { return perLane (a, b, [] (uint32_t x, uint32_t y) { return x == y ? 0xffffffffu : 0u; }); }
    friend int signBits (Int4 a) noexcept
    {
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= a.v[i] < 0 ? (1 << i) : 0;
        return bits;
    }
#endif
};

/** Two double lanes, for the maths that needs double precision two at a time (delay positions,
    oscillator phases). Same rules as Float4: exactly rounded arithmetic and conversions, SSE's
    min/max and compare semantics in both backends. */
struct Double2
{
#if SORVANE_SIMD_SSE2
    __m128d v;

    static Double2 load (const double* p) noexcept              { return { _mm_loadu_pd (p) }; }
    static Double2 loadAligned (const double* p) noexcept       { return { _mm_load_pd (p) }; }
    static Double2 broadcast (double x) noexcept                { return { _mm_set1_pd (x) }; }
    static Double2 zero() noexcept                              { return { _mm_setzero_pd() }; }
    /** Lane 0 is a, lane 1 is b. */
    static Double2 lanes (double a, double b) noexcept          { return { _mm_setr_pd (a, b) }; }
    /** Every bit set: the mask that selects both lanes. */
    static Double2 allBits() noexcept                           { return { _mm_castsi128_pd (_mm_set1_epi32 (-1)) }; }
    /** p[0] and p[1] widened to double. */
    static Double2 widenPair (const float* p) noexcept
    {
        return { _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)))) };
    }
    /** Lanes 0 and 1 of f widened to double. */
    static Double2 widenLow (Float4 f) noexcept                 { return { _mm_cvtps_pd (f.v) }; }
    /** Int lanes 0 and 1 as doubles. */
    static Double2 fromLowInts (Int4 i) noexcept                { return { _mm_cvtepi32_pd (i.v) }; }

    void store (double* p) const noexcept                       { _mm_storeu_pd (p, v); }
    void storeAligned (double* p) const noexcept                { _mm_store_pd (p, v); }
    void storeFirst (double* p) const noexcept                  { _mm_storel_pd (p, v); }
    void storeSecond (double* p) const noexcept                 { _mm_storeh_pd (p, v); }
    double first() const noexcept                               { return _mm_cvtsd_f64 (v); }
    double second() const noexcept                              { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    /** Both lanes rounded to float in lanes 0 and 1, zeros above. */
    Float4 narrow() const noexcept                              { return { _mm_cvtpd_ps (v) }; }
    /** Both lanes truncated toward zero in int lanes 0 and 1, zeros above; out of range or NaN
        gives INT_MIN. */
    Int4 truncateToInts() const noexcept                        { return { _mm_cvttpd_epi32 (v) }; }

    /** Lanes swapped. */
    Double2 swapped() const noexcept                            { return { _mm_shuffle_pd (v, v, 1) }; }
    /** a0 b0 and a1 b1. */
    static Double2 firstLanes (Double2 a, Double2 b) noexcept   { return { _mm_unpacklo_pd (a.v, b.v) }; }
    static Double2 secondLanes (Double2 a, Double2 b) noexcept  { return { _mm_unpackhi_pd (a.v, b.v) }; }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept    { return { _mm_add_pd (a.v, b.v) }; }
    friend Double2 operator- (Double2 a, Double2 b) noexcept    { return { _mm_sub_pd (a.v, b.v) }; }
    friend Double2 operator* (Double2 a, Double2 b) noexcept    { return { _mm_mul_pd (a.v, b.v) }; }
    friend Double2 operator/ (Double2 a, Double2 b) noexcept    { return { _mm_div_pd (a.v, b.v) }; }

    /** a < b ? a : b per lane: b when either is NaN. */
    friend Double2 min (Double2 a, Double2 b) noexcept          { return { _mm_min_pd (a.v, b.v) }; }
    /** a > b ? a : b per lane: b when either is NaN. */
    friend Double2 max (Double2 a, Double2 b) noexcept          { return { _mm_max_pd (a.v, b.v) }; }

    // Comparisons give whole-lane masks; the ordered ones are false for NaN, the last two true.
    friend Double2 lessThan (Double2 a, Double2 b) noexcept     { return { _mm_cmplt_pd (a.v, b.v) }; }
    friend Double2 greaterThan (Double2 a, Double2 b) noexcept  { return { _mm_cmpgt_pd (a.v, b.v) }; }
    friend Double2 lessOrEqual (Double2 a, Double2 b) noexcept  { return { _mm_cmple_pd (a.v, b.v) }; }
    friend Double2 greaterOrEqual (Double2 a, Double2 b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }
    /** ! (a >= b) */
    friend Double2 lessOrUnordered (Double2 a, Double2 b) noexcept { return { _mm_cmpnge_pd (a.v, b.v) }; }
    /** ! (a <= b) */
    friend Double2 greaterOrUnordered (Double2 a, Double2 b) noexcept { return { _mm_cmpnle_pd (a.v, b.v) }; }
    friend Double2 bitAnd (Double2 a, Double2 b) noexcept       { return { _mm_and_pd (a.v, b.v) }; }
    friend Double2 bitOr (Double2 a, Double2 b) noexcept        { return { _mm_or_pd (a.v, b.v) }; }
    friend Double2 bitXor (Double2 a, Double2 b) noexcept       { return { _mm_xor_pd (a.v, b.v) }; }
    /** ~a & b, as SSE's andnot. */
    friend Double2 bitAndNot (Double2 a, Double2 b) noexcept    { return { _mm_andnot_pd (a.v, b.v) }; }
    /** Lanes of ifTrue where mask is set, of ifFalse elsewhere. */
    friend Double2 select (Double2 mask, Double2 ifTrue, Double2 ifFalse) noexcept
    {
        return { _mm_or_pd (_mm_and_pd (mask.v, ifTrue.v), _mm_andnot_pd (mask.v, ifFalse.v)) };
    }
    /** Bit 0 for lane 0, bit 1 for lane 1: set where the lane's sign bit is. */
    friend int signBits (Double2 a) noexcept                    { return _mm_movemask_pd (a.v); }
#else
    double v[2];

    static Double2 load (const double* p) noexcept              { Double2 r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
    static Double2 loadAligned (const double* p) noexcept       { return load (p); }
    static Double2 broadcast (double x) noexcept                { return { { x, x } }; }
    static Double2 zero() noexcept                              { return broadcast (0.0); }
    static Double2 lanes (double a, double b) noexcept          { return { { a, b } }; }
    static Double2 allBits() noexcept                           { return { { maskLane (true), maskLane (true) } }; }
    static Double2 widenPair (const float* p) noexcept          { return { { (double) p[0], (double) p[1] } }; }
    static Double2 widenLow (Float4 f) noexcept                 { return { { (double) f.v[0], (double) f.v[1] } }; }
    static Double2 fromLowInts (Int4 i) noexcept                { return { { (double) i.v[0], (double) i.v[1] } }; }

    void store (double* p) const noexcept                       { std::memcpy (p, v, sizeof (v)); }
    void storeAligned (double* p) const noexcept                { store (p); }
    void storeFirst (double* p) const noexcept                  { *p = v[0]; }
    void storeSecond (double* p) const noexcept                 { *p = v[1]; }
    double first() const noexcept                               { return v[0]; }
    double second() const noexcept                              { return v[1]; }
    Float4 narrow() const noexcept                              { return { { (float) v[0], (float) v[1], 0.0f, 0.0f } }; }
    static int32_t truncate (double x) noexcept
    {
        if (! (x > -2147483649.0 && x < 2147483648.0))
            return std::numeric_limits<int32_t>::min();
        return (int32_t) x;
    }
    Int4 truncateToInts() const noexcept                        { return { { truncate (v[0]), truncate (v[1]), 0, 0 } }; }

    Double2 swapped() const noexcept                            { return { { v[1], v[0] } }; }
    static Double2 firstLanes (Double2 a, Double2 b) noexcept   { return { { a.v[0], b.v[0] } }; }
    static Double2 secondLanes (Double2 a, Double2 b) noexcept  { return { { a.v[1], b.v[1] } }; }

    template <typename Op>
    static Double2 perLane (Double2 a, Double2 b, Op op) noexcept { return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]) } }; }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept    { return perLane (a, b, [] (double x, double y) { return x + y; }); }
    friend Double2 operator- (Double2 a, Double2 b) noexcept    { return perLane (a, b, [] (double x, double y) { return x - y; }); }
    friend Double2 operator* (Double2 a, Double2 b) noexcept    { return perLane (a, b, [] (double x, double y) { return x * y; }); }
    friend Double2 operator/ (Double2 a, Double2 b) noexcept    { return perLane (a, b, [] (double x, double y) { return x / y; }); }
    friend Double2 min (Double2 a, Double2 b) noexcept          { return perLane (a, b, [] (double x, double y) { return x < y ? x : y; }); }
    friend Double2 max (Double2 a, Double2 b) noexcept          { return perLane (a, b, [] (double x, double y) { return x > y ? x : y; }); }

    static double maskLane (bool set) noexcept
    {
        const uint64_t bits = set ? ~uint64_t { 0 } : 0u;
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        return d;
    }
    template <typename Test>
    static Double2 maskWhere (Double2 a, Double2 b, Test test) noexcept
    {
        return { { maskLane (test (a.v[0], b.v[0])), maskLane (test (a.v[1], b.v[1])) } };
    }
    friend Double2 lessThan (Double2 a, Double2 b) noexcept     { return maskWhere (a, b, [] (double x, double y) { return x < y; }); }
    friend Double2 greaterThan (Double2 a, Double2 b) noexcept  { return maskWhere (a, b, [] (double x, double y) { return x > y; }); }
    friend Double2 lessOrEqual (Double2 a, Double2 b) noexcept  { return maskWhere (a, b, [] (double x, double y) { return x <= y; }); }
    friend Double2 greaterOrEqual (Double2 a, Double2 b) noexcept { return maskWhere (a, b, [] (double x, double y) { return x >= y; }); }
    friend Double2 lessOrUnordered (Double2 a, Double2 b) noexcept { return maskWhere (a, b, [] (double x, double y) { return ! (x >= y); }); }
    friend Double2 greaterOrUnordered (Double2 a, Double2 b) noexcept { return maskWhere (a, b, [] (double x, double y) { return ! (x <= y); }); }

    template <typename Op>
    static Double2 perLaneBits (Double2 a, Double2 b, Op op) noexcept
    {
        Double2 r;
        for (int i = 0; i < 2; ++i)
        {
            uint64_t x, y;
            std::memcpy (&x, &a.v[i], sizeof (x));
            std::memcpy (&y, &b.v[i], sizeof (y));
            const uint64_t z = op (x, y);
            std::memcpy (&r.v[i], &z, sizeof (z));
        }
        return r;
    }
    friend Double2 bitAnd (Double2 a, Double2 b) noexcept       { return perLaneBits (a, b, [] (uint64_t x, uint64_t y) { return x & y; }); }
    friend Double2 bitOr (Double2 a, Double2 b) noexcept        { return perLaneBits (a, b, [] (uint64_t x, uint64_t y) { return x | y; }); }
    friend Double2 bitXor (Double2 a, Double2 b) noexcept       { return perLaneBits (a, b, [] (uint64_t x, uint64_t y) { return x ^ y; }); }
    friend Double2 bitAndNot (Double2 a, Double2 b) noexcept    { return perLaneBits (a, b, [] (uint64_t x, uint64_t y) { return ~x & y; }); }
    friend Double2 select (Double2 mask, Double2 ifTrue, Double2 ifFalse) noexcept
    {
        return bitOr (bitAnd (mask, ifTrue), bitAndNot (mask, ifFalse));
    }
    friend int signBits (Double2 a) noexcept
    {
        return (std::signbit (a.v[0]) ? 1 : 0) | (std::signbit (a.v[1]) ? 2 : 0);
    }
#endif

    Double2& operator+= (Double2 b) noexcept { return *this = *this + b; }
    Double2& operator-= (Double2 b) noexcept { return *this = *this - b; }
    Double2& operator*= (Double2 b) noexcept { return *this = *this * b; }
};

/** Two pairs of doubles rounded to float: a's in lanes 0 and 1, b's in lanes 2 and 3. */
inline Float4 narrowPairs (Double2 a, Double2 b) noexcept
{
    return Float4::lowHalves (a.narrow(), b.narrow());
}

template <int n>
inline Int4 shiftLeft (Int4 a) noexcept
{
#if SORVANE_SIMD_SSE2
    return { _mm_slli_epi32 (a.v, n) };
#else
    return Int4::perLane (a, a, [] (uint32_t x, uint32_t) { return x << n; });
#endif
}

/** Shifts in zeros from the top. */
template <int n>
inline Int4 shiftRightLogical (Int4 a) noexcept
{
#if SORVANE_SIMD_SSE2
    return { _mm_srli_epi32 (a.v, n) };
#else
    return Int4::perLane (a, a, [] (uint32_t x, uint32_t) { return x >> n; });
#endif
}

/** Each lane limited to lo..hi, NaN kept as NaN (the lane is the second operand of both). */
inline Float4 clampLanes (Float4 x, Float4 lo, Float4 hi) noexcept
{
    return min (hi, max (lo, x));
}

// For maths written once for one sample (T float or double) and for lanes (T Float4 or Double2).
template <typename T> struct LaneScalar { using type = T; };
template <> struct LaneScalar<Float4> { using type = float; };
template <> struct LaneScalar<Double2> { using type = double; };

/** x in every lane of T; x itself where T is float or double. */
template <typename T>
inline T splat (typename LaneScalar<T>::type x) noexcept
{
    if constexpr (std::is_arithmetic_v<T>)
        return x;
    else
        return T::broadcast (x);
}

/** Lanes from p (four floats or two doubles), or *p where T is float or double; and back. */
template <typename T>
inline T loadLanes (const typename LaneScalar<T>::type* p) noexcept
{
    if constexpr (std::is_arithmetic_v<T>)
        return *p;
    else
        return T::load (p);
}

template <typename T>
inline void storeLanes (T x, typename LaneScalar<T>::type* p) noexcept
{
    if constexpr (std::is_arithmetic_v<T>)
        *p = x;
    else
        x.store (p);
}

/** body (Float4 {}, i) for each whole group of four of the indices 0..n-1 (i the group's first),
    then body (0.0f, i) for each index left: a loop written once for four lanes and its tail. */
template <typename Body>
inline void forFourThenOne (int n, Body&& body) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        body (Float4 {}, i);
    for (; i < n; ++i)
        body (0.0f, i);
}

} // namespace velun
