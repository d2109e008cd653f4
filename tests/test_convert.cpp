// The pixel copy from a top-down RGB pixmap into a bottom-up BGR bitmap.
#include "pdf_parser.h"
#include "row_kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    const char *name;
    int w, h, n;
    int stride; // bytes a row; at least n * w
};

// Every byte differs from its neighbours, so a wrong stride, a missing row
// flip or a red-blue swap shows.
std::vector<unsigned char> distinct_samples(const Case &c)
{
    std::vector<unsigned char> s(size_t(c.stride) * size_t(c.h) + 1);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = static_cast<unsigned char>(i * 7 + 3);
    return s;
}

} // namespace

TEST(ConvertTest, CopiesEveryPixelFlippedAndSwapped)
{
    const Case cases[] = {
        {"1x1", 1, 1, 3, 3},
        {"2x2", 2, 2, 3, 6},
        {"n = 4", 3, 2, 4, 12},
        {"stride wider than the row", 3, 3, 3, 13},
        {"pitch wider than 3 x width", 5, 2, 3, 15}, // pitch 16
        {"row of vector width", 16, 3, 3, 48},
        {"odd row beyond vector width", 37, 5, 3, 111},
        {"letter-sized row", 1696, 4, 3, 1696 * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> samples = distinct_samples(c);
        const std::vector<unsigned char> before = samples;
        fz_pixmap pix{};
        pix.w = c.w;
        pix.h = c.h;
        pix.n = static_cast<unsigned char>(c.n);
        pix.stride = c.stride;
        pix.samples = samples.data();

        FIBITMAP *dib = ConvertPixmapToBitmap(&pix);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(FreeImage_GetWidth(dib), unsigned(c.w));
        EXPECT_EQ(FreeImage_GetHeight(dib), unsigned(c.h));
        EXPECT_EQ(FreeImage_GetBPP(dib), 24u);
        const BYTE *bits = FreeImage_GetBits(dib);
        const unsigned pitch = FreeImage_GetPitch(dib);
        for (int y = 0; y < c.h; y++) {
            const BYTE *row = bits + size_t(pitch) * size_t(c.h - 1 - y);
            for (int x = 0; x < c.w; x++) {
                const unsigned char *src = &samples[size_t(y) * c.stride + size_t(x) * c.n];
                ASSERT_EQ(row[3 * x + 0], src[2]) << "x " << x << " y " << y;
                ASSERT_EQ(row[3 * x + 1], src[1]) << "x " << x << " y " << y;
                ASSERT_EQ(row[3 * x + 2], src[0]) << "x " << x << " y " << y;
            }
            for (unsigned k = 3 * unsigned(c.w); k < pitch; k++)
                ASSERT_EQ(row[k], 0) << "padding byte " << k << " written";
        }
        EXPECT_EQ(samples, before);
        FreeImage_Unload(dib);
    }
}

TEST(ConvertTest, OneByOnePixelBytes)
{
    unsigned char rgb[3] = {0x11, 0x22, 0x33};
    fz_pixmap pix{};
    pix.w = pix.h = 1;
    pix.n = 3;
    pix.stride = 3;
    pix.samples = rgb;
    FIBITMAP *dib = ConvertPixmapToBitmap(&pix);
    ASSERT_NE(dib, nullptr);
    const BYTE *bits = FreeImage_GetBits(dib);
    EXPECT_EQ(bits[0], 0x33);
    EXPECT_EQ(bits[1], 0x22);
    EXPECT_EQ(bits[2], 0x11);
    FreeImage_Unload(dib);
}

// FreeImage allocates no bitmap with a side of 0: the conversion says so
// instead of copying into nothing. Such a pixmap may have no samples at all.
TEST(ConvertTest, NoBitmapForAnEmptySide)
{
    const Case cases[] = {{"w = 0", 0, 4, 3, 0}, {"h = 0", 4, 0, 3, 12}, {"n = 1", 2, 2, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fz_pixmap pix{};
        pix.w = c.w;
        pix.h = c.h;
        pix.n = static_cast<unsigned char>(c.n);
        pix.stride = c.stride;
        pix.samples = nullptr;
        EXPECT_EQ(ConvertPixmapToBitmap(&pix), nullptr);
    }
}

// Every row copy this processor can run, at every width up to past the widest
// vector step and at several alignments: the same bytes as a plain loop, not
// one byte written outside the row, and (under AddressSanitizer) not one read
// past its end.
TEST(ConvertTest, EveryRowKernelCopiesExactlyTheRow)
{
    const int guard = 80;
    for (const RowKernel &k : row_kernels()) {
        SCOPED_TRACE(k.name);
        for (int w = 0; w <= 200; w++) {
            for (int offset : {0, 1, 7}) {
                std::vector<unsigned char> src(size_t(offset + 3 * w)); // ends where the row ends
                for (size_t i = 0; i < src.size(); i++)
                    src[i] = static_cast<unsigned char>(i * 31 + 5);
                const unsigned char *row = src.data() + offset;
                std::vector<unsigned char> dst(size_t(3 * w + 2 * guard), 0xA5);
                k.fn(row, dst.data() + guard - offset, w);
                for (size_t i = 0; i < dst.size(); i++) {
                    const long at = long(i) - (guard - offset); // byte in the destination row
                    if (at < 0 || at >= 3 * w) {
                        ASSERT_EQ(dst[i], 0xA5) << "w " << w << " wrote outside at " << at;
                        continue;
                    }
                    const long pixel = at / 3, channel = at % 3;
                    ASSERT_EQ(dst[i], row[3 * pixel + (2 - channel)])
                        << "w " << w << " byte " << at;
                }
            }
        }
    }
}
