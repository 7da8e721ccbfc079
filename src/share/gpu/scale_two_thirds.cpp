#include "share/gpu/scale_two_thirds.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorl::gpu {
namespace {

// One output row from two source rows: `near` weighs 3, `far` 1 (vertically), and across each
// block of three pixels the outer pixel weighs 3 and the middle one 1. Sums reach 16 x 255, so
// 16 bits hold them.
void scalar_groups(const std::uint8_t* near, const std::uint8_t* far, std::uint8_t* out, std::uint32_t groups) {
    for (std::uint32_t g = 0; g < groups; ++g, near += 12, far += 12, out += 8)
        for (int c = 0; c < 4; ++c) {
            const unsigned v0 = 3u * near[c] + far[c];
            const unsigned v1 = 3u * near[4 + c] + far[4 + c];
            const unsigned v2 = 3u * near[8 + c] + far[8 + c];
            out[c] = static_cast<std::uint8_t>((3 * v0 + v1 + 8) >> 4);
            out[4 + c] = static_cast<std::uint8_t>((v1 + 3 * v2 + 8) >> 4);
        }
}

#if defined(__SSE2__)
// Pixels chosen by index from two registers of four pixels: [a[i0], a[i1], b[i2], b[i3]].
template <int I0, int I1, int I2, int I3>
inline __m128i pick(__m128i a, __m128i b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(I3, I2, I1, I0)));
}

// From 12 pixels p0..p11 (three registers) the outer pixels of each block [p0 p2 p3 p5],
// [p6 p8 p9 p11] and the middle ones, each twice, [p1 p1 p4 p4], [p7 p7 p10 p10].
struct Split {
    __m128i outer_lo, outer_hi, middle_lo, middle_hi;
};

inline Split split(const std::uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    Split s;
    s.outer_lo = pick<0, 2, 0, 2>(a, pick<3, 3, 1, 1>(a, b));
    s.outer_hi = pick<0, 2, 0, 1>(pick<2, 2, 0, 0>(b, c), pick<1, 3, 1, 3>(c, c));
    s.middle_lo = pick<1, 1, 0, 0>(a, b);
    s.middle_hi = pick<3, 3, 2, 2>(b, c);
    return s;
}

// Two pixels' channels as 16-bit lanes, weighted 3:1 between the near and the far row.
inline __m128i rows_lo(__m128i near, __m128i far, __m128i three) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(near, zero), three), _mm_unpacklo_epi8(far, zero));
}
inline __m128i rows_hi(__m128i near, __m128i far, __m128i three) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(near, zero), three), _mm_unpackhi_epi8(far, zero));
}

inline __m128i weigh(__m128i outer, __m128i middle, __m128i three, __m128i half) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(outer, three), middle), half), 4);
}

void simd_groups(const std::uint8_t* near, const std::uint8_t* far, std::uint8_t* out, std::uint32_t groups) {
    const __m128i three = _mm_set1_epi16(3), half = _mm_set1_epi16(8);
    std::uint32_t g = 0;
    for (; g + 4 <= groups; g += 4, near += 48, far += 48, out += 32) {
        const Split n = split(near), f = split(far);
        const __m128i o0 = weigh(rows_lo(n.outer_lo, f.outer_lo, three), rows_lo(n.middle_lo, f.middle_lo, three),
                                 three, half);
        const __m128i o1 = weigh(rows_hi(n.outer_lo, f.outer_lo, three), rows_hi(n.middle_lo, f.middle_lo, three),
                                 three, half);
        const __m128i o2 = weigh(rows_lo(n.outer_hi, f.outer_hi, three), rows_lo(n.middle_hi, f.middle_hi, three),
                                 three, half);
        const __m128i o3 = weigh(rows_hi(n.outer_hi, f.outer_hi, three), rows_hi(n.middle_hi, f.middle_hi, three),
                                 three, half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(o0, o1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_packus_epi16(o2, o3));
    }
    scalar_groups(near, far, out, groups - g);
}
#endif

#if defined(__x86_64__)
// The same work on two runs of four blocks at once, one in each 128-bit half: the shuffles above
// stay within a half, so the halves are loaded 48 bytes apart and put back in order at the end.
template <int I0, int I1, int I2, int I3>
__attribute__((target("avx2"))) inline __m256i pick2(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(I3, I2, I1, I0)));
}

struct Split2 {
    __m256i outer_lo, outer_hi, middle_lo, middle_hi;
};

__attribute__((target("avx2"))) inline __m256i load2(const std::uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

__attribute__((target("avx2"))) inline Split2 split2(const std::uint8_t* p) {
    const __m256i a = load2(p), b = load2(p + 16), c = load2(p + 32);
    Split2 s;
    s.outer_lo = pick2<0, 2, 0, 2>(a, pick2<3, 3, 1, 1>(a, b));
    s.outer_hi = pick2<0, 2, 0, 1>(pick2<2, 2, 0, 0>(b, c), pick2<1, 3, 1, 3>(c, c));
    s.middle_lo = pick2<1, 1, 0, 0>(a, b);
    s.middle_hi = pick2<3, 3, 2, 2>(b, c);
    return s;
}

// Across each block of three pixels of one row: 3 x outer + middle for every channel, as 16-bit
// lanes (the bytes of the outer and the middle pixel side by side, multiplied and added in one
// step). `lo` holds output pixels 0-3 of each half, `hi` pixels 4-7.
struct Across {
    __m256i lo0, lo1, hi0, hi1;
};

__attribute__((target("avx2"))) inline Across across(const std::uint8_t* row) {
    const Split2 s = split2(row);
    const __m256i weights = _mm256_set1_epi16(0x0103);  // bytes 3, 1: outer, middle
    return {_mm256_maddubs_epi16(_mm256_unpacklo_epi8(s.outer_lo, s.middle_lo), weights),
            _mm256_maddubs_epi16(_mm256_unpackhi_epi8(s.outer_lo, s.middle_lo), weights),
            _mm256_maddubs_epi16(_mm256_unpacklo_epi8(s.outer_hi, s.middle_hi), weights),
            _mm256_maddubs_epi16(_mm256_unpackhi_epi8(s.outer_hi, s.middle_hi), weights)};
}

// Down the rows: (3 x near + far + 8) / 16, back to bytes.
__attribute__((target("avx2"))) inline __m256i down(__m256i near, __m256i far) {
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(near, _mm256_slli_epi16(near, 1)), far);
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(8)), 4);
}

__attribute__((target("avx2"))) inline void store16(std::uint8_t* out, __m256i p01, __m256i p23) {
    // Each half holds eight output pixels: the first half pixels 0-7, the second 8-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(p01, p23, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(p01, p23, 0x31));
}

// A pair of output rows from source rows r0, r1, r2: the middle row's sums across serve both.
// Returns the blocks done, a multiple of eight.
__attribute__((target("avx2"))) std::uint32_t avx2_pair(const std::uint8_t* r0, const std::uint8_t* r1,
                                                        const std::uint8_t* r2, std::uint8_t* out0,
                                                        std::uint8_t* out1, std::uint32_t groups) {
    std::uint32_t g = 0;
    for (; g + 8 <= groups; g += 8, r0 += 96, r1 += 96, r2 += 96, out0 += 64, out1 += 64) {
        const Across a = across(r0), b = across(r1), c = across(r2);
        store16(out0, _mm256_packus_epi16(down(a.lo0, b.lo0), down(a.lo1, b.lo1)),
                _mm256_packus_epi16(down(a.hi0, b.hi0), down(a.hi1, b.hi1)));
        store16(out1, _mm256_packus_epi16(down(c.lo0, b.lo0), down(c.lo1, b.lo1)),
                _mm256_packus_epi16(down(c.hi0, b.hi0), down(c.hi1, b.hi1)));
    }
    return g;
}

bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

void scale_row(const std::uint8_t* near, const std::uint8_t* far, std::uint8_t* out, std::uint32_t groups) {
#if defined(__SSE2__)
    simd_groups(near, far, out, groups);
#else
    scalar_groups(near, far, out, groups);
#endif
}

void scale_pair(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, std::uint8_t* out0,
                std::uint8_t* out1, std::uint32_t groups) {
    std::uint32_t done = 0;
#if defined(__x86_64__)
    if (has_avx2()) done = avx2_pair(r0, r1, r2, out0, out1, groups);
#endif
    scale_row(r0 + done * 12, r1 + done * 12, out0 + done * 8, groups - done);
    scale_row(r2 + done * 12, r1 + done * 12, out1 + done * 8, groups - done);
}

}  // namespace

bool is_two_thirds(std::uint32_t width, std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height) {
    return out_width % 2 == 0 && out_height % 2 == 0 && out_width > 0 && out_height > 0 &&
           std::uint64_t{width} * 2 == std::uint64_t{out_width} * 3 &&
           std::uint64_t{height} * 2 == std::uint64_t{out_height} * 3;
}

void scale_bgra_two_thirds(const std::uint8_t* src, std::size_t src_stride, std::uint32_t out_width,
                           std::uint32_t first_row, std::uint32_t rows, std::uint8_t* dst, std::size_t dst_stride) {
    const std::uint32_t groups = out_width / 2;
    for (std::uint32_t r = 0; r < rows; r += 2) {
        const std::uint8_t* top = src + static_cast<std::size_t>((first_row + r) / 2 * 3) * src_stride;
        scale_pair(top, top + src_stride, top + 2 * src_stride, dst + r * dst_stride, dst + (r + 1) * dst_stride,
                   groups);
    }
}

}  // namespace quorl::gpu
