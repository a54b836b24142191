// Picture files for the tests and the demo, written by the platform's image encoders.
#pragma once

#include <windows.h>

#include <string>

#include "bitmap.h"

namespace object_passing::testing {

enum class ImageFormat { Bmp, Gif, Jpeg };

// Writes the bitmap as a file of the format; false if the encoder fails.
bool WriteImageFile(const std::wstring& path, const Bitmap& bitmap, ImageFormat format);

// A picture of four quadrants in four colours (top-left, top-right, bottom-left,
// bottom-right), easy to recognise pixel by pixel.
Bitmap Quadrants(int width, int height, const std::uint32_t (&colours)[4]);

}  // namespace object_passing::testing
