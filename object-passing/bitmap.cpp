/*
 * Lays a picture over a background-filled image by copying, row by row, the rectangle both share.
 */
#include "bitmap.h"

#include <algorithm>

namespace object_passing {

Bitmap ComposeAtTopLeft(const Bitmap& picture, int width, int height, std::uint32_t background) {
    Bitmap image(std::max(width, 0), std::max(height, 0), background);
    // A 100-wide picture in a 60-wide image copies 60 pixels per row.
    const int w = std::min(image.width, picture.width);
    const int h = std::min(image.height, picture.height);
    for (int y = 0; y < h; ++y)
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width, w,
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
    return image;
}

}  // namespace object_passing
