/*
 * Turns a list of named entries into one flat byte array and back, so that a picture can travel as
 * plain bytes. WritePicture encodes a bitmap into an entry and Contents lays all entries out in
 * order; on the other side SetContents parses such bytes into entries and ReadPicture decodes one.
 * Both directions share one layout, so a change to Contents or EncodePicture needs its match in
 * SetContents or DecodePicture.
 */
#include "property_bag.h"

#include "same_name.h"

#include <cstring>

namespace object_passing {

namespace {

// Lowest byte first, whatever the machine's own order: 360 (0x168) goes out as 68 01 00 00.
void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads forward through bytes, refusing to go past their end.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Uint32(std::uint32_t& value) {
        if (Left() < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 4;
        return true;
    }
    bool Bytes(size_t count, std::vector<std::uint8_t>& out) {
        if (Left() < count) return false;
        out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return true;
    }
    // Cannot wrap below zero, since at_ advances only after a check against this count.
    size_t Left() const { return bytes_.size() - at_; }

private:
    // Not a copy: the bytes must outlive the reader.
    const std::vector<std::uint8_t>& bytes_;
    size_t at_ = 0;
};

std::vector<std::uint8_t> EncodePicture(const Bitmap& picture) {
    std::vector<std::uint8_t> out;
    out.reserve(8 + picture.pixels.size() * 4);
    PutUint32(out, static_cast<std::uint32_t>(picture.width));
    PutUint32(out, static_cast<std::uint32_t>(picture.height));
    for (std::uint32_t pixel : picture.pixels) PutUint32(out, pixel & 0x00FFFFFF);
    return out;
}

std::optional<Bitmap> DecodePicture(const std::vector<std::uint8_t>& value) {
    Reader reader(value);
    std::uint32_t width = 0, height = 0;
    if (!reader.Uint32(width) || !reader.Uint32(height)) return std::nullopt;
    if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return std::nullopt;
    // Multiplied in 64 bits so that the product cannot wrap, and checked before the bitmap is
    // allocated: a 2 by 1 picture needs exactly 8 bytes after its two sizes.
    if (reader.Left() != static_cast<std::uint64_t>(width) * height * 4) return std::nullopt;
    Bitmap picture(static_cast<int>(width), static_cast<int>(height), 0);
    for (std::uint32_t& pixel : picture.pixels) {
        // Cannot fail here: the length check above left four bytes for each pixel.
        reader.Uint32(pixel);
        pixel &= 0x00FFFFFF;
    }
    return picture;
}

}  // namespace

bool PropertyBag::SetContents(const std::vector<std::uint8_t>& bytes) {
    Reader reader(bytes);
    std::vector<std::uint8_t> signature;
    if (!reader.Bytes(4, signature) || std::memcmp(signature.data(), kBagSignature, 4) != 0) return false;
    std::uint32_t count = 0;
    if (!reader.Uint32(count)) return false;
    // Filled aside and moved in at the very end, so a refused input leaves the bag's earlier
    // entries as they were.
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nameLength = 0, valueLength = 0;
        std::vector<std::uint8_t> name;
        Entry entry;
        if (!reader.Uint32(nameLength) || nameLength < 1 || nameLength > kMaxNameLength) return false;
        if (!reader.Bytes(nameLength * 2, name)) return false;
        for (size_t c = 0; c < nameLength; ++c)
            entry.name.push_back(static_cast<wchar_t>(name[2 * c] | (name[2 * c + 1] << 8)));
        if (!reader.Uint32(entry.kind) || !reader.Uint32(valueLength)) return false;
        if (!reader.Bytes(valueLength, entry.value)) return false;
        entries.push_back(std::move(entry));
    }
    // Bytes left over after the last entry make the whole input invalid.
    if (reader.Left() != 0) return false;
    entries_ = std::move(entries);
    return true;
}

// One entry "Image" holding a 2 by 1 picture gives 46 bytes: 8 for signature and count, 4 + 10 for
// the name, 4 for the kind, 4 + 16 for the value.
std::vector<std::uint8_t> PropertyBag::Contents() const {
    std::vector<std::uint8_t> out(kBagSignature, kBagSignature + 4);
    PutUint32(out, static_cast<std::uint32_t>(entries_.size()));
    for (const Entry& entry : entries_) {
        PutUint32(out, static_cast<std::uint32_t>(entry.name.size()));
        for (wchar_t c : entry.name) {
            out.push_back(static_cast<std::uint8_t>(c & 0xFF));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        PutUint32(out, entry.kind);
        PutUint32(out, static_cast<std::uint32_t>(entry.value.size()));
        out.insert(out.end(), entry.value.begin(), entry.value.end());
    }
    return out;
}

void PropertyBag::WritePicture(std::wstring_view name, const Bitmap& picture) {
    // Cut to the longest name that SetContents accepts.
    Entry entry{std::wstring(name.substr(0, kMaxNameLength)), kPictureKind, EncodePicture(picture)};
    for (Entry& existing : entries_)
        if (SameName(existing.name, entry.name)) {
            // Replaced in place, so the entry keeps its position in Contents.
            existing = std::move(entry);
            return;
        }
    entries_.push_back(std::move(entry));
}

std::optional<Bitmap> PropertyBag::ReadPicture(std::wstring_view name) const {
    const Entry* entry = Find(name);
    if (!entry || entry->kind != kPictureKind) return std::nullopt;
    return DecodePicture(entry->value);
}

// The first match wins if parsed bytes repeat a name. The pointer goes into entries_ and holds
// only until that list changes.
const PropertyBag::Entry* PropertyBag::Find(std::wstring_view name) const {
    for (const Entry& entry : entries_)
        if (SameName(entry.name, name)) return &entry;
    return nullptr;
}

}  // namespace object_passing
