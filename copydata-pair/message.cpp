/*
 * Builds and checks the bytes one WM_COPYDATA carries, and words the lines shown for it.
 * PackMessage writes a header and the text; CheckEnvelope judges tag and size alone, and
 * ReadMessage repeats the size check before it compares the header with what came. Refusals travel
 * back as text, not as exceptions, and no state is kept between calls.
 */
#include "message.h"

#include <cstring>

namespace copydata_pair {

namespace {

// At least eight hexadecimal digits, as tags are usually written.
std::wstring Hex(std::uintptr_t value) {
    std::wstring digits;
    // The loop runs at least once, so 0 still gives a digit; 31 gives 1F, padded below to
    // 0x0000001F.
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[value % 16]);
        value /= 16;
    } while (value);
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), L'0');
    return L"0x" + digits;
}

}  // namespace

std::vector<unsigned char> PackMessage(std::wstring_view text) {
    const MessageHeader header{kVersion, static_cast<std::uint32_t>(text.size())};
    std::vector<unsigned char> bytes(kHeaderBytes + text.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), &header, kHeaderBytes);
    if (!text.empty()) std::memcpy(bytes.data() + kHeaderBytes, text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

std::optional<std::wstring> CheckEnvelope(std::uintptr_t tag, std::size_t bytes) {
    if (tag != kTag) return L"tag " + Hex(tag) + L" is not this pair's";
    if (bytes > kMaxMessageBytes)
        return std::to_wstring(bytes) + L" bytes: more than " + std::to_wstring(kMaxMessageBytes) +
               L", the largest message";
    // This must come before the subtraction below, which is unsigned: 3 bytes less the 8 of the
    // header would wrap to a huge number.
    if (bytes < kHeaderBytes)
        return std::to_wstring(bytes) + L" bytes: shorter than the " + std::to_wstring(kHeaderBytes) + L"-byte header";
    // With 2-byte units, 18 bytes leave 10 for five units and pass; 19 leave 11 and are refused.
    if ((bytes - kHeaderBytes) % sizeof(wchar_t) != 0)
        return std::to_wstring(bytes) + L" bytes: the text is no whole number of UTF-16 units";
    return std::nullopt;
}

ReadResult ReadMessage(const void* data, std::size_t bytes) {
    // The right tag is passed in, so only the size can be refused here.
    if (auto refusal = CheckEnvelope(kTag, bytes)) return {std::nullopt, *refusal};
    if (!data) return {std::nullopt, L"no data came with the message"};
    // Copied out, not cast in place: the block need not be aligned.
    MessageHeader header{};
    std::memcpy(&header, data, kHeaderBytes);
    if (header.version != kVersion)
        return {std::nullopt, L"version " + std::to_wstring(header.version) + L": only version " +
                                  std::to_wstring(kVersion) + L" is understood"};
    const std::size_t came = (bytes - kHeaderBytes) / sizeof(wchar_t);
    // The sizes of the string and the copy come from the bytes received, never from the header's
    // claim, which must match exactly.
    if (header.length != came)
        return {std::nullopt, L"the header says " + std::to_wstring(header.length) + L" characters, but " +
                                  std::to_wstring(came) + L" came"};
    std::wstring text(came, L'\0');
    if (came) std::memcpy(text.data(), static_cast<const unsigned char*>(data) + kHeaderBytes, came * sizeof(wchar_t));
    // A list line ends at a NUL: such a text would be shown cut short.
    if (text.find(L'\0') != std::wstring::npos) return {std::nullopt, L"the text holds a NUL character"};
    return {std::move(text), {}};
}

std::wstring ArrivalLine(std::wstring_view senderCaption, unsigned long processId, std::wstring_view text) {
    std::wstring line = L"from ";
    line += senderCaption;
    line += L" (process " + std::to_wstring(processId) + L"): ";
    line += text;
    return line;
}

std::wstring RefusalLine(std::wstring_view reason) {
    return L"refused: " + std::wstring(reason);
}

std::wstring RepeatedLine(std::wstring_view line, unsigned long count) {
    std::wstring repeated(line);
    if (count > 1) repeated += L" (" + std::to_wstring(count) + L" times)";
    return repeated;
}

std::wstring_view FileNameOf(std::wstring_view path) {
    const auto slash = path.find_last_of(L"\\/");
    // The result points into the caller's path, which must outlive it. A path without a slash
    // comes back whole; one ending in a slash gives an empty name.
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

}  // namespace copydata_pair
