/*
 * Turns texts into length-prefixed frames and back, makes and compares the token, and writes and
 * reads the rendezvous line, all without touching a socket or a file. A sender passes its text
 * through EncodeFrame; the receiver appends raw bytes to a FrameReader and calls Next until it
 * stops returning kFrame. That reader holds the only state kept between calls. FormatRendezvous
 * and ParseRendezvous are a pair: a change to the line's form has to be made in both.
 */
#include "protocol.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

namespace loopback_socket {

namespace {

constexpr std::size_t kMaxUnixPath = 107;  // sockaddr_un's sun_path, less its NUL

// Lowercase only, matching the digits MakeToken writes; "AB" is refused.
bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
}

}  // namespace

std::string EncodeFrame(std::wstring_view text) {
    const auto bytes = static_cast<std::uint32_t>(text.size() * sizeof(wchar_t));
    std::string frame(kFrameHeaderBytes + bytes, '\0');
    // Lowest byte first: "A" becomes 02 00 00 00 41 00.
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) frame[i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::uint16_t>(text[i]);
        frame[kFrameHeaderBytes + 2 * i] = static_cast<char>(unit & 0xFF);
        frame[kFrameHeaderBytes + 2 * i + 1] = static_cast<char>(unit >> 8);
    }
    return frame;
}

void FrameReader::Append(const char* bytes, std::size_t count) {
    buffer_.append(bytes, count);
}

// Text is set only with kFrame. kNeedMore leaves the buffer as it was, so the same header is
// decoded again once more bytes are in; a refused header also stays, so further calls refuse it
// again.
FrameReader::Status FrameReader::Next(std::wstring& text) {
    if (buffer_.size() < kFrameHeaderBytes) return Status::kNeedMore;
    announced_ = 0;
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i)
        announced_ |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i])) << (8 * i);
    // Judged before the body is waited for. With a first maximum of 128, a header announcing 129
    // is refused at once, while later frames may go up to maxBytes_.
    if (announced_ > (firstFrameTaken_ ? maxBytes_ : firstFrameMaxBytes_)) return Status::kTooLong;
    if (announced_ % sizeof(wchar_t) != 0) return Status::kOddLength;
    // The subtraction cannot wrap, since the header is known to be in. An announced length of 0
    // passes and yields an empty text.
    if (buffer_.size() - kFrameHeaderBytes < announced_) return Status::kNeedMore;
    text.assign(announced_ / sizeof(wchar_t), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto low = static_cast<unsigned char>(buffer_[kFrameHeaderBytes + 2 * i]);
        const auto high = static_cast<unsigned char>(buffer_[kFrameHeaderBytes + 2 * i + 1]);
        text[i] = static_cast<wchar_t>(low | (high << 8));
    }
    // Bytes of the following frame move to the front, ready for the next call.
    buffer_.erase(0, kFrameHeaderBytes + announced_);
    firstFrameTaken_ = true;
    return Status::kFrame;
}

std::wstring MakeToken() {
    unsigned char random[kTokenBytes];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring token;
    for (unsigned char byte : random) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0x0F];
    }
    SecureZeroMemory(random, sizeof random);
    return token;
}

bool SameToken(std::wstring_view presented, std::wstring_view expected) {
    // An empty expected token, which MakeToken returns on failure, matches nothing, not even
    // another empty text.
    if (presented.size() != expected.size() || expected.empty()) return false;
    // Collects the differing bits of every position instead of stopping at the first mismatch,
    // which keeps the time independent of where it is.
    unsigned difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned>(presented[i]) ^ static_cast<unsigned>(expected[i]);
    return difference == 0;
}

bool IsTokenText(std::wstring_view text) {
    if (text.size() != kTokenBytes * 2) return false;
    for (wchar_t c : text)
        if (!IsHexDigit(c)) return false;
    return true;
}

std::string FormatRendezvous(const Rendezvous& where) {
    std::string token(where.token.begin(), where.token.end());  // hex digits: ASCII
    if (where.transport == Rendezvous::Transport::kUnix) return "unix " + token + " " + where.path + "\r\n";
    return "tcp " + std::to_string(where.port) + " " + token + "\r\n";
}

std::optional<Rendezvous> ParseRendezvous(std::string_view text) {
    if (text.size() > kMaxRendezvousBytes || text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
        return std::nullopt;
    text.remove_suffix(2);
    // A trailing blank must be caught here: takeWord would swallow it, and "tcp 80 <token> " would
    // pass as complete.
    if (text.empty() || text.back() == ' ' || text.find_first_of("\r\n", 0) != std::string_view::npos ||
        text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Cuts off the text up to the next blank. Two blanks in a row give an empty word, which the
    // port and token checks refuse.
    const auto takeWord = [&text]() {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
        return word;
    };
    const auto toToken = [](std::string_view word) -> std::optional<std::wstring> {
        std::wstring token(word.begin(), word.end());
        if (!IsTokenText(token)) return std::nullopt;
        return token;
    };

    Rendezvous where;
    const std::string_view kind = takeWord();
    if (kind == "tcp") {
        const std::string_view port = takeWord();
        // Five digits at most keep value below 100000, so it cannot overflow; refusing a leading
        // zero rules out port 0 as well as "080".
        if (port.empty() || port.size() > 5 || port[0] == '0') return std::nullopt;
        unsigned long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value > 65535) return std::nullopt;
        const auto token = toToken(takeWord());
        if (!token || !text.empty()) return std::nullopt;
        where.port = static_cast<std::uint16_t>(value);
        where.token = *token;
        return where;
    }
    if (kind == "unix") {
        const auto token = toToken(takeWord());
        // All that remains is the path, blanks included.
        if (!token || text.empty() || text.size() > kMaxUnixPath) return std::nullopt;
        where.transport = Rendezvous::Transport::kUnix;
        where.token = *token;
        where.path = std::string(text);
        return where;
    }
    return std::nullopt;
}

}  // namespace loopback_socket
