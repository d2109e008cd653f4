// The raw PBM, PGM and PPM writer.
#include "pdf_parser.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Builds a recognisable pattern first, first + 13, first + 26, and so on, wrapped to a byte. With
// first = 24, entry 20 is 284, stored as 28. Seeding with bpp gives each row different bytes.
std::vector<unsigned char> bytes_from(int first, int count)
{
    std::vector<unsigned char> v;
    for (int i = 0; i < count; i++)
        v.push_back(static_cast<unsigned char>(first + i * 13));
    return v;
}

// Takes the first count bytes of v, so count must not exceed v.size().
std::string as_string(const std::vector<unsigned char> &v, size_t count)
{
    return std::string(v.begin(), v.begin() + long(count));
}

} // namespace

TEST(PnmTest, WritesHeaderThenRasterForEachFormat)
{
    struct Row {
        int bpp, width, height, totalsize;
        std::string header;
    };
    // totalsize is the raster byte count: 3 x 2 pixels x 3 bytes is 18, and 10 x 2 at one bit is 2
    // bytes per row (10 bits rounded up) x 2 rows, which is 4. P4 has no maxval line. The last two
    // rows check that a zero raster still writes the header and that negative or zero sizes are
    // not checked.
    const Row rows[] = {
        {24, 3, 2, 18, "P6\n3 2\n255\n"}, {1, 10, 2, 4, "P4\n10 2\n"},
        {8, 4, 4, 16, "P5\n4 4\n255\n"},  {24, 3, 2, 0, "P6\n3 2\n255\n"}, // header alone
        {8, -5, 0, 3, "P5\n-5 0\n255\n"}, // sizes are written as given
    };
    TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.header);
        const std::string path = dir / "out.pnm";
        // A longer file is left at the path first, so the size check below fails if the writer
        // leaves an old tail instead of truncating.
        write_file(path, std::string(200, '#')); // a longer earlier file
        // Five spare bytes beyond totalsize catch a writer that copies more than totalsize bytes.
        std::vector<unsigned char> data = bytes_from(r.bpp, r.totalsize + 5);
        EXPECT_EQ(
            SaveImageFileAsPnm(path.c_str(), r.width, r.height, r.bpp, data.data(), r.totalsize),
            0);
        const std::string file = read_file(path);
        EXPECT_EQ(file, r.header + as_string(data, size_t(r.totalsize)));
        EXPECT_EQ(file.size(), r.header.size() + size_t(r.totalsize));
    }
}

TEST(PnmTest, RefusedCallsTouchNoFile)
{
    struct Row {
        int bpp, totalsize;
    };
    // Depths 32, 16, 0 and -1 are refused with a valid size, and depths 24 and 8 are refused with
    // a negative size.
    const Row rows[] = {{32, 12}, {16, 12}, {0, 12}, {-1, 12}, {24, -1}, {8, -100}};
    TempDir dir;
    unsigned char data[12] = {};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.bpp) + " " + std::to_string(r.totalsize));
        // A refused call must leave an existing file unchanged and must not create a missing one.
        // So the checks must run before the file is opened.
        const std::string standing = dir / "standing.pnm";
        write_file(standing, "earlier content");
        EXPECT_EQ(SaveImageFileAsPnm(standing.c_str(), 2, 2, r.bpp, data, r.totalsize), -1);
        EXPECT_EQ(read_file(standing), "earlier content");
        const std::string fresh = dir / "fresh.pnm";
        EXPECT_EQ(SaveImageFileAsPnm(fresh.c_str(), 2, 2, r.bpp, data, r.totalsize), -1);
        EXPECT_FALSE(exists(fresh));
    }
}

TEST(PnmTest, FailuresToOpenOrWriteAreReported)
{
    TempDir dir;
    unsigned char data[48] = {};
    EXPECT_EQ(SaveImageFileAsPnm((dir / "no/such/dir.ppm").c_str(), 4, 4, 24, data, 48), -1);
    // The failed open must not create the missing parent directories.
    EXPECT_FALSE(exists(dir / "no"));
    EXPECT_EQ(SaveImageFileAsPnm(dir.path().c_str(), 4, 4, 24, data, 48), -1); // a directory
    // /dev/full opens, but writes to it fail, so this tests write errors rather than open errors.
    EXPECT_EQ(SaveImageFileAsPnm("/dev/full", 4, 4, 24, data, 48), -1);
    EXPECT_EQ(SaveImageFileAsPnm("/dev/full", 4, 4, 24, data, 0), -1); // the header alone fails too
}

// FreeImage's own PNM reader sees the sizes and pixels the writer meant.
TEST(PnmTest, FreeImageReadsWhatIsWritten)
{
    TempDir dir;
    // 3 x 2 PPM: top row red, green, blue; bottom row white, black, grey.
    unsigned char ppm[18] = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                             255, 255, 255, 0, 0,   0, 128, 128, 128};
    // 4 x 2 PGM.
    unsigned char pgm[8] = {0, 50, 100, 150, 200, 250, 10, 20};
    // 10 x 2 PBM: first row all black (1 bits), second row only the leftmost pixel.
    unsigned char pbm[4] = {0xff, 0xc0, 0x80, 0x00};
    // In the PBM, 0xff then 0xc0 sets the first 10 bits of the top row, and 0xc0's low 6 bits are
    // row padding. 0x80 then 0x00 sets only the leftmost pixel of the bottom row.
    ASSERT_EQ(SaveImageFileAsPnm((dir / "a.ppm").c_str(), 3, 2, 24, ppm, 18), 0);
    ASSERT_EQ(SaveImageFileAsPnm((dir / "a.pgm").c_str(), 4, 2, 8, pgm, 8), 0);
    ASSERT_EQ(SaveImageFileAsPnm((dir / "a.pbm").c_str(), 10, 2, 1, pbm, 4), 0);

    FIBITMAP *dib = FreeImage_Load(FIF_PPMRAW, (dir / "a.ppm").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(dib), 3u);
    EXPECT_EQ(FreeImage_GetHeight(dib), 2u);
    RGBQUAD c;
    // Row 1 here is the top row of the 2-row image, so (0,1) is red and (2,1) is blue. (2,0) is
    // the bottom-right grey.
    ASSERT_TRUE(FreeImage_GetPixelColor(dib, 0, 1, &c)); // FreeImage counts rows from the bottom
    EXPECT_EQ(c.rgbRed, 255);
    EXPECT_EQ(c.rgbGreen, 0);
    ASSERT_TRUE(FreeImage_GetPixelColor(dib, 2, 1, &c));
    EXPECT_EQ(c.rgbBlue, 255);
    EXPECT_EQ(c.rgbRed, 0);
    ASSERT_TRUE(FreeImage_GetPixelColor(dib, 2, 0, &c));
    EXPECT_EQ(c.rgbRed, 128);
    FreeImage_Unload(dib);

    dib = FreeImage_Load(FIF_PGMRAW, (dir / "a.pgm").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(dib), 4u);
    EXPECT_EQ(FreeImage_GetHeight(dib), 2u);
    BYTE v;
    // (3,1) is the fourth top-row byte, 150, and (0,0) starts the bottom row, 200.
    ASSERT_TRUE(FreeImage_GetPixelIndex(dib, 3, 1, &v));
    EXPECT_EQ(v, 150);
    ASSERT_TRUE(FreeImage_GetPixelIndex(dib, 0, 0, &v));
    EXPECT_EQ(v, 200);
    FreeImage_Unload(dib);

    dib = FreeImage_Load(FIF_PBMRAW, (dir / "a.pbm").c_str(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(dib), 10u);
    EXPECT_EQ(FreeImage_GetHeight(dib), 2u);
    // Black and white as the bits say: all of the top row, then one pixel.
    const RGBQUAD *palette = FreeImage_GetPalette(dib);
    ASSERT_NE(palette, nullptr);
    // Turns a row counted from the top into FreeImage's bottom-based row. It then looks up the
    // 1-bit index in the palette, so the test holds whichever index the reader gives to black.
    auto black = [&](unsigned x, unsigned y_from_top) {
        BYTE index = 0;
        EXPECT_TRUE(FreeImage_GetPixelIndex(dib, x, 1 - y_from_top, &index));
        return palette[index].rgbRed == 0;
    };
    EXPECT_TRUE(black(0, 0));
    EXPECT_TRUE(black(9, 0));
    EXPECT_TRUE(black(0, 1));
    EXPECT_FALSE(black(1, 1));
    EXPECT_FALSE(black(9, 1));
    FreeImage_Unload(dib);
}
