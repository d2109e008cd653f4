// The row copy of the pixel conversion: R, G, B pixels in, B, G, R out.
#ifndef EXPORTER_ROW_KERNELS_H
#define EXPORTER_ROW_KERNELS_H

#include <vector>

// w pixels of n >= 3 bytes at src (R, G, B first) become w pixels of 3 bytes,
// B, G, R, at dst. Nothing outside the n * w bytes of src and the 3 * w bytes
// of dst is touched.
void convert_row(const unsigned char *src, unsigned char *dst, int w, int n);

// The same for n = 3. The variants this processor can run, fastest first;
// rgb_row() is the first. Listed for the tests and benchmarks.
using RowFn = void (*)(const unsigned char *src, unsigned char *dst, int w);
struct RowKernel {
    const char *name;
    RowFn fn;
};
std::vector<RowKernel> row_kernels();
RowFn rgb_row();

#endif
