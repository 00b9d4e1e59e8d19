#pragma once

// The Cephes single-precision sine, cosine and exponential on four lanes with SSE2 (the
// x86-64 baseline). Same reductions and minimax polynomials as Cephes' sinf, cosf and expf,
// with the octant and range selection done by masks instead of branches. Compile the users
// with -ffp-contract=off so that every build rounds alike.
#include <emmintrin.h>

namespace cephes {

// sin and cos of four arguments at once.
inline void SinCos4(__m128 x, __m128* sinOut, __m128* cosOut) {
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 signSin = _mm_and_ps(x, signMask);
    x = _mm_and_ps(x, absMask);

    // Octant j of |x| (factor 4 / pi), rounded up to even.
    __m128 y = _mm_mul_ps(x, _mm_set1_ps(1.27323954473516f));
    __m128i j = _mm_cvttps_epi32(y);
    j = _mm_add_epi32(j, _mm_set1_epi32(1));
    j = _mm_and_si128(j, _mm_set1_epi32(~1));
    y = _mm_cvtepi32_ps(j);

    const __m128i four = _mm_set1_epi32(4);
    const __m128i two = _mm_set1_epi32(2);
    const __m128 swapSin = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, four), 29));
    const __m128 polyMask =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(j, two), _mm_setzero_si128()));
    const __m128 signCos =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_andnot_si128(_mm_sub_epi32(j, two), four), 29));
    signSin = _mm_xor_ps(signSin, swapSin);

    // x - j pi / 4 in three parts (extended precision modular arithmetic).
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(0.78515625f)));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(2.4187564849853515625e-4f)));
    x = _mm_sub_ps(x, _mm_mul_ps(y, _mm_set1_ps(3.77489497744594108e-8f)));
    const __m128 z = _mm_mul_ps(x, x);

    // Cosine polynomial on [-pi/4, pi/4].
    __m128 c = _mm_set1_ps(2.443315711809948e-5f);
    c = _mm_add_ps(_mm_mul_ps(c, z), _mm_set1_ps(-1.388731625493765e-3f));
    c = _mm_add_ps(_mm_mul_ps(c, z), _mm_set1_ps(4.166664568298827e-2f));
    c = _mm_mul_ps(_mm_mul_ps(c, z), z);
    c = _mm_sub_ps(c, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    c = _mm_add_ps(c, _mm_set1_ps(1.0f));

    // Sine polynomial.
    __m128 s = _mm_set1_ps(-1.9515295891e-4f);
    s = _mm_add_ps(_mm_mul_ps(s, z), _mm_set1_ps(8.3321608736e-3f));
    s = _mm_add_ps(_mm_mul_ps(s, z), _mm_set1_ps(-1.6666654611e-1f));
    s = _mm_mul_ps(_mm_mul_ps(s, z), x);
    s = _mm_add_ps(s, x);

    // Octants 0 and 1 mod 4 take the sine polynomial for sin, the others the cosine one.
    const __m128 sinVal = _mm_or_ps(_mm_and_ps(polyMask, s), _mm_andnot_ps(polyMask, c));
    const __m128 cosVal = _mm_or_ps(_mm_and_ps(polyMask, c), _mm_andnot_ps(polyMask, s));
    *sinOut = _mm_xor_ps(sinVal, signSin);
    *cosOut = _mm_xor_ps(cosVal, signCos);
}

// exp of four arguments already clamped to [-88.376, 88.376].
inline __m128 Exp4(__m128 x) {
    const __m128 one = _mm_set1_ps(1.0f);
    // n = floor(x log2(e) + 0.5), then x - n ln 2 with ln 2 in two parts.
    __m128 fx = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
    t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, fx), one));
    fx = t;
    x = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(0.693359375f)));
    x = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(-2.12194440e-4f)));
    const __m128 z = _mm_mul_ps(x, x);

    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, z), x);
    y = _mm_add_ps(y, one);

    // 2^n from the exponent bits.
    __m128i n = _mm_cvttps_epi32(fx);
    n = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(0x7f)), 23);
    return _mm_mul_ps(y, _mm_castsi128_ps(n));
}

} // namespace cephes
