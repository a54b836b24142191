// The picture bag: a property bag of our own, turned into bytes and back.
//
// Layout (all numbers unsigned 32-bit little-endian):
//   offset 0   4 bytes  signature "KPB1"
//   offset 4   4 bytes  number of entries
//   then each entry:
//              4 bytes  length of the name in UTF-16 code units (1 to 255)
//              2 * n    the name, UTF-16LE
//              4 bytes  kind of the value (1 = picture)
//              4 bytes  length of the value in bytes
//              ...      the value
// A picture value: width and height in pixels (each 1 to 16384), then width * height
// pixels, rows from the top, each pixel 4 bytes: blue, green, red, 0.
// Bytes that do not follow this exactly, trailing bytes included, are no bag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap.h"

namespace object_passing {

inline constexpr char kBagSignature[4] = {'K', 'P', 'B', '1'};
inline constexpr std::uint32_t kPictureKind = 1;
inline constexpr std::uint32_t kMaxNameLength = 255;
inline constexpr std::uint32_t kMaxPictureSide = 16384;

class PropertyBag {
public:
    // Replaces the bag's entries with those of the bytes; false (and the bag
    // unchanged) when the bytes are no bag.
    bool SetContents(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Contents() const;

    // Entry names match whatever their case; writing a name again replaces the value.
    void WritePicture(std::wstring_view name, const Bitmap& picture);
    // Empty when there is no such entry or its value is no picture.
    std::optional<Bitmap> ReadPicture(std::wstring_view name) const;
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::wstring name;
        std::uint32_t kind = 0;
        std::vector<std::uint8_t> value;
    };
    const Entry* Find(std::wstring_view name) const;
    std::vector<Entry> entries_;
};

}  // namespace object_passing
