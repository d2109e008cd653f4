#include "row_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void convert_row(const unsigned char *p, unsigned char *pixel, int w, int n)
{
    for (int x = 0; x < w; x++) {
        pixel[0] = p[2];
        pixel[1] = p[1];
        pixel[2] = p[0];
        p += n;
        pixel += 3;
    }
}

namespace {

void convert_row_rgb(const unsigned char *p, unsigned char *pixel, int w)
{
    convert_row(p, pixel, w, 3);
}

#if defined(__x86_64__)
// Five pixels per 16-byte load and store; the 16th byte written belongs to the
// next pixel and is written again by the next step, so the loop stops while at
// least six pixels remain and the rest is done a pixel at a time.
//
// One vector kernel only: on a US Letter page it copies in about half the
// time of the plain loop (3.0 against 6.5 ms), while an AVX2 one took 2.8 ms,
// 0.2 ms of a text page's 57 ms, and an AVX-512 one needs VBMI, which the
// machines that build and test this lack (bench_convert's BM_RowKernel gives
// the figures for the kernels that remain).
__attribute__((target("ssse3"))) void convert_row_rgb_ssse3(const unsigned char *p,
                                                            unsigned char *pixel, int w)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; x + 6 <= w; x += 5) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel + 3 * x), _mm_shuffle_epi8(v, swap));
    }
    convert_row(p + 3 * x, pixel + 3 * x, w - x, 3);
}
#endif

} // namespace

std::vector<RowKernel> row_kernels()
{
    std::vector<RowKernel> kernels;
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the runtime's own initialisers
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back({"ssse3", convert_row_rgb_ssse3});
#endif
    kernels.push_back({"generic", convert_row_rgb});
    return kernels;
}

RowFn rgb_row()
{
    static const RowFn fastest = row_kernels().front().fn;
    return fastest;
}
