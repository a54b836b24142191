// The loopback socket's protocol without a socket: frames cut from any split of the
// stream, every kind of lying header, the token and the rendezvous line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback-socket/protocol.h"

namespace {

using namespace loopback_socket;
using Status = FrameReader::Status;

// Builds a frame header by hand, low byte first, so the tests can announce lengths that don't
// match the bytes that follow. Header(3) gives 03 00 00 00.
std::string Header(std::uint32_t length) {
    std::string header(4, '\0');
    for (int i = 0; i < 4; ++i) header[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return header;
}

// Reads the length back from the first four bytes, the inverse of Header; the caller must pass at
// least four. The step through unsigned char matters where char is signed: 0xFF would otherwise
// widen to 0xFFFFFFFF and set every higher byte too.
std::uint32_t AnnouncedIn(const std::string& bytes) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return n;
}

TEST(Frames, ATextIsItsLengthInLittleEndianThenItsUtf16) {
    // Two UTF-16 units make 4 bytes, hence the 04 in front. The literal is split because a hex
    // escape takes every hex digit after it, so "\x00A" would be one character; the explicit 8
    // keeps the NULs from ending the string early.
    EXPECT_EQ(EncodeFrame(L"A\u4f60"), std::string("\x04\x00\x00\x00"
                                                   "A\x00\x60\x4f",
                                                   8));
    // An empty text is still a frame: a zero length and no body.
    EXPECT_EQ(EncodeFrame(L""), std::string(4, '\0'));
}

TEST(Frames, EverySplitOfTheStreamGivesTheSameFrames) {
    // The empty text sits between others so that a zero-length frame must come out in its place,
    // and the 5000 characters take 10000 bytes, more than two pieces of 4096.
    const std::vector<std::wstring> texts = {L"hello", L"", L"Grüße, 你好 \U0001F600", std::wstring(5000, L'x')};
    std::string stream;
    for (const auto& t : texts) stream += EncodeFrame(t);
    // Pieces of 1 and 3 cut inside the header, 4 ends exactly after the first one, 7 drifts across
    // headers and characters, and the whole stream at once puts every frame into a single Append.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        FrameReader reader;
        std::vector<std::wstring> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.Append(stream.data() + at, std::min(chunk, stream.size() - at));
            // One Append may complete several frames or none, so Next is called until it stops
            // returning kFrame.
            std::wstring text;
            while (reader.Next(text) == Status::kFrame) got.push_back(text);
        }
        EXPECT_EQ(got, texts) << "read in pieces of " << chunk;
        // Nothing may be left over once the last frame is out.
        EXPECT_EQ(reader.Buffered(), 0u) << "read in pieces of " << chunk;
    }
}

TEST(Frames, ALyingHeaderIsRefusedBeforeAnyOfItsBytesAreStored) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t max;
        Status status;
    };
    // Length is judged before oddness: 0xFFFFFFFF is both too long and odd, and gives kTooLong
    // under the normal maximum. Only with the maximum raised to the same value does it reach
    // kOddLength. The maximum itself is allowed, and the odd frame is refused although all three
    // of its bytes are there.
    const Case kCases[] = {
        {"4 GB", Header(0xFFFFFFFFu), kMaxFrameBytes, Status::kTooLong},
        {"one byte over the maximum", Header(kMaxFrameBytes + 1), kMaxFrameBytes, Status::kTooLong},
        {"the maximum, all there", Header(kMaxFrameBytes) + std::string(kMaxFrameBytes, 'a'), kMaxFrameBytes,
         Status::kFrame},
        {"the maximum, half there", Header(kMaxFrameBytes) + std::string(100, 'a'), kMaxFrameBytes, Status::kNeedMore},
        {"half a character", Header(3) + "abc", kMaxFrameBytes, Status::kOddLength},
        {"an odd 4 GB", Header(0xFFFFFFFFu), 0xFFFFFFFFu, Status::kOddLength},
        {"three bytes of a header", std::string("\x10\x00\x00", 3), kMaxFrameBytes, Status::kNeedMore},
        {"one character more than the token", Header(kTokenFrameBytes + 2), kTokenFrameBytes, Status::kTooLong},
        {"the token's length", Header(kTokenFrameBytes) + std::string(kTokenFrameBytes, '0'), kTokenFrameBytes,
         Status::kFrame},
    };
    for (const auto& c : kCases) {
        // The second argument limits the first frame and the first argument the later ones; both
        // are set alike so that c.max applies whichever is used.
        FrameReader reader(c.max, c.max);
        reader.Append(c.bytes.data(), c.bytes.size());
        std::wstring text;
        EXPECT_EQ(reader.Next(text), c.status) << c.name;
        if (c.status == Status::kTooLong) {
            EXPECT_EQ(reader.Announced(), AnnouncedIn(c.bytes)) << c.name;
        }
    }
}

TEST(Frames, TheFirstFramesMaximumHoldsForTheFirstFrameOnly) {
    // The token and a message in one read, as a caller that sends at once gets them read.
    const std::string stream = EncodeFrame(std::wstring(kTokenBytes * 2, L'a')) + EncodeFrame(std::wstring(1000, L'b'));
    // The message is 2000 bytes, far over the token's limit, so the second Next succeeds only if
    // the limit has switched to kMaxFrameBytes after the first frame.
    FrameReader reader(kMaxFrameBytes, kTokenFrameBytes);
    reader.Append(stream.data(), stream.size());
    std::wstring text;
    ASSERT_EQ(reader.Next(text), Status::kFrame);
    ASSERT_EQ(reader.Next(text), Status::kFrame);
    EXPECT_EQ(text, std::wstring(1000, L'b'));

    // A new reader is needed, since the one above has already used up its first frame.
    FrameReader first(kMaxFrameBytes, kTokenFrameBytes);
    const std::string message = EncodeFrame(std::wstring(1000, L'b'));
    first.Append(message.data(), message.size());
    EXPECT_EQ(first.Next(text), Status::kTooLong) << "a message where the token belongs";
}

TEST(Token, IsSixtyFourHexDigitsAndFreshEachTime) {
    const std::wstring first = MakeToken();
    const std::wstring second = MakeToken();
    EXPECT_TRUE(IsTokenText(first)) << first;
    EXPECT_TRUE(IsTokenText(second)) << second;
    EXPECT_NE(first, second);
    // Each digit travels as a two-byte character, so the body is 128 bytes; a mismatch here would
    // make the reader's first-frame limit refuse real tokens.
    EXPECT_EQ(EncodeFrame(first).size(), kFrameHeaderBytes + kTokenFrameBytes);
}

TEST(Token, OnlyTheSameTextMatches) {
    const std::wstring token(64, L'a');
    struct Case {
        std::wstring presented;
        bool same;
    };
    // The differences sit at the last and the first character, then in the length either way, then
    // in letter case alone.
    const Case kCases[] = {
        {token, true},
        {std::wstring(63, L'a') + L"b", false},
        {L"b" + std::wstring(63, L'a'), false},
        {std::wstring(63, L'a'), false},
        {token + L"a", false},
        {L"", false},
        {std::wstring(64, L'A'), false},
    };
    for (const auto& c : kCases) EXPECT_EQ(SameToken(c.presented, token), c.same) << c.presented;
    // Plain equality would say true here; two empty texts must not count as a match.
    EXPECT_FALSE(SameToken(L"", L"")) << "no token matches nothing";
}

TEST(Rendezvous, FormatAndParseGoBothWays) {
    // The transport is left unset, so the line below also pins TCP as the default.
    Rendezvous tcp;
    tcp.port = 49152;
    tcp.token = std::wstring(64, L'f');
    const std::string line = FormatRendezvous(tcp);
    EXPECT_EQ(line, "tcp 49152 " + std::string(64, 'f') + "\r\n");
    const auto parsed = ParseRendezvous(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->transport, Rendezvous::Transport::kTcp);
    EXPECT_EQ(parsed->port, 49152);
    EXPECT_EQ(parsed->token, tcp.token);

    Rendezvous unixSocket;
    unixSocket.transport = Rendezvous::Transport::kUnix;
    unixSocket.path = "C:\\users\\me\\AppData\\Local\\ipc-suite\\loopback-socket.sock";
    unixSocket.token = std::wstring(64, L'0');
    // Only the round trip is checked for this form; its field order, token before path, shows in
    // the overlong path case further down.
    const auto back = ParseRendezvous(FormatRendezvous(unixSocket));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->transport, Rendezvous::Transport::kUnix);
    EXPECT_EQ(back->path, unixSocket.path);
    EXPECT_EQ(back->token, unixSocket.token);
}

TEST(Rendezvous, AnythingButOneWellFormedLineIsNoRendezvous) {
    const std::string token(64, 'a');
    const char* const kBad[] = {"",
                                "\r\n",
                                "tcp\r\n",
                                "udp 1 T\r\n",
                                "tcp 0 T\r\n",
                                "tcp 65536 T\r\n",
                                "tcp 080 T\r\n",
                                "tcp -1 T\r\n",
                                "tcp 12a T\r\n",
                                "tcp 1 T",
                                "tcp 1 T\n",
                                "tcp 1 T \r\n",
                                " tcp 1 T\r\n",
                                "tcp  1 T\r\n",
                                "tcp 1 T x\r\n",
                                "tcp 1 T\r\ntcp 2 T\r\n",
                                "unix T\r\n",
                                "unix T \r\n"};
    for (const char* pattern : kBad) {
        std::string text = pattern;
        // T in a pattern stands for a well-formed token, so each such row fails for its other
        // flaw; rows without a T are used as they are.
        if (const auto at = text.find('T'); at != std::string::npos) text.replace(at, 1, token);
        EXPECT_FALSE(ParseRendezvous(text)) << pattern;
    }
    // The second has the right 64 digits but in capitals, which are not accepted.
    const char* const kBadTokens[] = {"abc", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"};
    for (const char* t : kBadTokens) EXPECT_FALSE(ParseRendezvous(std::string("tcp 5 ") + t + "\r\n")) << t;
    // A Unix socket address holds 108 bytes of path including the closing NUL, so 108 characters
    // leave no room for it.
    EXPECT_FALSE(ParseRendezvous("unix " + token + " " + std::string(108, 'p') + "\r\n")) << "a path too long";
    // The NUL is added as a counted string because a "\0" literal would append nothing.
    EXPECT_FALSE(ParseRendezvous("tcp 5 " + token + std::string(1, '\0') + "\r\n")) << "a NUL";
    EXPECT_FALSE(ParseRendezvous("tcp 5 " + token + "\r\n" + std::string(600, ' '))) << "too long";
    // The two ends of the port range are accepted, against 0 and 65536 refused above.
    EXPECT_TRUE(ParseRendezvous("tcp 65535 " + token + "\r\n"));
    EXPECT_TRUE(ParseRendezvous("tcp 1 " + token + "\r\n"));
}

}  // namespace
