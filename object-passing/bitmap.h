// A picture as the programs pass it: pixels in memory, rows from the top, each pixel
// 0x00RRGGBB (the order of a 32-bit top-down device-independent bitmap).
#pragma once

#include <cstdint>
#include <vector>

namespace object_passing {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width * height

    Bitmap() = default;
    Bitmap(int w, int h, std::uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, std::uint32_t pixel) { pixels[static_cast<size_t>(y) * width + x] = pixel; }
};

// The pixel value of an RGB colour.
constexpr std::uint32_t Rgb(unsigned r, unsigned g, unsigned b) {
    return (r << 16) | (g << 8) | b;
}

// What a picture box of the given inner size shows of a picture: the picture at the
// top-left corner at natural size, cut off at the edges, the rest in the background.
Bitmap ComposeAtTopLeft(const Bitmap& picture, int width, int height, std::uint32_t background);

}  // namespace object_passing
