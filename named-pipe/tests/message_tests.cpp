// The pipe's protocol without a pipe: names, security text, and what a message may be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "named-pipe/message.h"

namespace {

using namespace named_pipe;

std::vector<char> Bytes(const std::wstring& text) {
    return EncodeMessage(text);
}

// The number passed in ends up as the last part of the name, so 1 gives "...named-pipe.1" and two
// sessions get two separate pipes.
TEST(NamedPipeMessage, ThePipeNameIsPerSession) {
    EXPECT_EQ(PipeName(1), L"\\\\.\\pipe\\ipc-suite.named-pipe.1");
    EXPECT_NE(PipeName(1), PipeName(2));
}

// In the expected text the SID stands twice, as owner after "O:" and in the one allow entry, which
// grants generic all (GA). The P after "D:" protects the list, so no inherited entry can widen it.
TEST(NamedPipeMessage, TheSecurityAdmitsTheUserAlone) {
    EXPECT_EQ(OwnerOnlySddl(L"S-1-5-21-1-2-3-1000"), L"O:S-1-5-21-1-2-3-1000D:P(A;;GA;;;S-1-5-21-1-2-3-1000)");
}

TEST(NamedPipeMessage, ValidMessagesArriveAsTheySent) {
    // The edges matter here: the empty text is a valid message of 0 bytes, the emoji is a
    // surrogate pair and so 2 units and 4 bytes, and the last text fills the limit exactly, 32768
    // characters or 65536 bytes.
    const std::wstring kTexts[] = {
        L"",
        L"hello",
        L"Grüße, 你好",
        L"two\r\nlines",
        std::wstring(L"\U0001F600"),
        std::wstring(kMaxMessageChars, L'x'),
    };
    for (const auto& text : kTexts) {
        const std::vector<char> bytes = Bytes(text);
        EXPECT_EQ(bytes.size(), text.size() * 2) << text.substr(0, 20);
        const Decoded d = DecodeMessage(bytes.data(), bytes.size());
        EXPECT_TRUE(d.ok) << text.substr(0, 20) << ": " << d.refusal;
        EXPECT_EQ(d.text, text);
    }
}

TEST(NamedPipeMessage, EveryKindOfLieIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::vector<char> bytes;
        // It can be larger than the bytes vector, as in the last two cases, where the buffer ends
        // at 65536 bytes. The limit must therefore be checked against this number before any byte
        // is read, or decoding would run past the buffer. 65537 is also odd, yet the expected
        // reason is the length, so that check comes before the one for odd sizes.
        std::size_t total;  // the message's whole size, as the pipe told it
        const wchar_t* refusal;
    };
    std::vector<char> big(kMaxMessageBytes, 'a');
    const Case kCases[] = {
        {"one byte", {'a'}, 1, L"a message of 1 bytes, an odd number: not UTF-16 text"},
        {"three bytes", {'a', 0, 'b'}, 3, L"a message of 3 bytes, an odd number: not UTF-16 text"},
        {"a NUL inside", {'a', 0, 0, 0, 'b', 0}, 6, L"a message of 6 bytes with a NUL character: not text"},
        {"a terminator", {'a', 0, 0, 0}, 4, L"a message of 4 bytes with a NUL character: not text"},
        {"one byte over", big, kMaxMessageBytes + 1,
         L"a message of 65537 bytes, more than the 65536 a message may have"},
        {"far over", big, 10000000, L"a message of 10000000 bytes, more than the 65536 a message may have"},
    };
    for (const auto& c : kCases) {
        const Decoded d = DecodeMessage(c.bytes.data(), c.total);
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_EQ(d.refusal, c.refusal) << c.name;
        // A refused message hands over no part of its text, not even the "a" in front of the NUL.
        EXPECT_TRUE(d.text.empty()) << c.name;
    }
}

TEST(NamedPipeMessage, ProgramsAreKnownByTheirFileName) {
    struct Case {
        const wchar_t* path;
        const wchar_t* file;
        bool server;
    };
    // Both kinds of slash separate folders and only what follows the last one counts, so a folder
    // called PipeServer.exe does not make its content the server. The name must then match whole,
    // extension included, though not in case.
    const Case kCases[] = {
        {L"C:\\suite\\PipeServer.exe", L"PipeServer.exe", true},
        {L"\\\\?\\C:\\x\\pipeserver.EXE", L"pipeserver.EXE", true},
        {L"/usr/bin/PipeServer.exe", L"PipeServer.exe", true},
        {L"C:\\PipeServer.exe\\attacker.exe", L"attacker.exe", false},
        {L"C:\\x\\PipeServer.exe.bak", L"PipeServer.exe.bak", false},
        {L"PipeServer", L"PipeServer", false},
        {L"", L"", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(FileNameOf(c.path), c.file) << c.path;
        EXPECT_EQ(SameProgram(FileNameOf(c.path), L"PipeServer.exe"), c.server) << c.path;
    }
}

TEST(NamedPipeMessage, LinesNameTheProcess) {
    EXPECT_EQ(FromClientLine(1234, L"hi"), L"from client process 1234: hi");
    EXPECT_EQ(FromServerLine(567, L""), L"from server process 567: ");
    EXPECT_EQ(ProcessText(8, L"a.exe"), L"process 8 (a.exe)");
    // With no program name the parentheses go too, instead of standing empty.
    EXPECT_EQ(ProcessText(8, L""), L"process 8");
    EXPECT_EQ(RefusedLine(L"client process 8", L"why"), L"refused from client process 8: why");
}

}  // namespace
