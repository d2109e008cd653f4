/*
 * Decodes the tool's JPEG output into a top-row-first RGB array for pixel checks, and predicts a
 * page's picture size. A Picture from load_jpeg keeps ok false when decoding or the 24-bit
 * conversion fails.
 */
#include "pictures.h"

#include "pdf_parser.h"

#include <FreeImage.h>

#include <cmath>
#include <cstdlib>

namespace testsupport {

Picture load_jpeg(const std::string &path)
{
    Picture p;
    FIBITMAP *dib = FreeImage_Load(FIF_JPEG, path.c_str(), JPEG_ACCURATE);
    if (!dib)
        return p;
    FIBITMAP *rgb = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (!rgb)
        return p;
    p.ok = true;
    p.width = int(FreeImage_GetWidth(rgb));
    p.height = int(FreeImage_GetHeight(rgb));
    p.rgb.resize(size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; y++) {
        const BYTE *row = FreeImage_GetScanLine(rgb, p.height - 1 - y); // bottom-up
        for (int x = 0; x < p.width; x++) {
            unsigned char *dst = &p.rgb[(size_t(y) * p.width + x) * 3];
            dst[0] = row[3 * x + FI_RGBA_RED];
            dst[1] = row[3 * x + FI_RGBA_GREEN];
            dst[2] = row[3 * x + FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(rgb);
    return p;
}

bool near(const Picture &p, int x, int y, int r, int g, int b, int tol)
{
    const unsigned char *px = p.at(x, y);
    return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

PageSize page_pixels(float width, float height)
{
    const float zoom = page_zoom(export_resolution);
    // Taking 0.001 off before ceil keeps a product a float hair above a whole number from gaining
    // a pixel.
    auto pixels = [zoom](float points) { return int(std::ceil(points * zoom - 0.001f)); };
    return PageSize{pixels(width), pixels(height)};
}

} // namespace testsupport
