// The tool's pictures: decoding them, their colours and the size a page gives.
#ifndef TESTS_PICTURES_H
#define TESTS_PICTURES_H

#include <string>
#include <vector>

namespace testsupport {

struct Picture {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Decodes a JPEG file with FreeImage.
Picture load_jpeg(const std::string &path);

// True when the colour at (x, y) is within tol of (r, g, b) on every channel.
bool near(const Picture &p, int x, int y, int r, int g, int b, int tol = 40);

struct PageSize {
    int width = 0;
    int height = 0;
};

// Picture size, at the tool's zoom, of a page of width x height points whose
// box starts at 0, 0.
PageSize page_pixels(float width, float height);

} // namespace testsupport

#endif
