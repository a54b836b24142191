/*
 * Builds the pipe's name and security text, turns text into message bytes and back, and words the
 * lines of the lists. Nothing here opens a pipe or keeps state between calls. PipeEnd::Send
 * encodes a text before queueing it, and PipeEnd::Poll passes each finished read to DecodeMessage,
 * whose result becomes a message or a refusal event.
 */
#include "message.h"

#include <windows.h>

#include <cstring>

namespace named_pipe {

std::wstring PipeName(unsigned long sessionId) {
    return L"\\\\.\\pipe\\ipc-suite.named-pipe." + std::to_wstring(sessionId);
}

std::wstring OwnerOnlySddl(std::wstring_view userSid) {
    const std::wstring sid(userSid);
    // P: protected, so that nothing is inherited; GA: all access, for this SID only.
    return L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
}

std::vector<char> EncodeMessage(std::wstring_view text) {
    std::vector<char> bytes(text.size() * sizeof(wchar_t));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

Decoded DecodeMessage(const char* bytes, std::size_t totalBytes) {
    Decoded d;
    // Must come before the copy: for a longer message totalBytes counts every part read, while the
    // buffer holds no more than kMaxMessageBytes.
    if (totalBytes > kMaxMessageBytes) {
        d.refusal = L"a message of " + std::to_wstring(totalBytes) + L" bytes, more than the " +
                    std::to_wstring(kMaxMessageBytes) + L" a message may have";
        return d;
    }
    if (totalBytes % sizeof(wchar_t) != 0) {
        d.refusal = L"a message of " + std::to_wstring(totalBytes) + L" bytes, an odd number: not UTF-16 text";
        return d;
    }
    std::wstring text(totalBytes / sizeof(wchar_t), L'\0');
    if (totalBytes) std::memcpy(&text[0], bytes, totalBytes);
    // This also refuses a text sent with its terminator: "Hi" is 4 bytes and passes, but 6 bytes
    // with the NUL.
    if (text.find(L'\0') != std::wstring::npos) {
        d.refusal = L"a message of " + std::to_wstring(totalBytes) + L" bytes with a NUL character: not text";
        return d;
    }
    d.ok = true;
    d.text = std::move(text);
    return d;
}

std::wstring FileNameOf(std::wstring_view path) {
    const auto slash = path.find_last_of(L"\\/");
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

bool SameProgram(std::wstring_view a, std::wstring_view b) {
    // Lengths are passed because a view need not end in a NUL. A failed comparison returns 0, not
    // CSTR_EQUAL, so it counts as a different program.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring ProcessText(unsigned long processId, std::wstring_view program) {
    std::wstring text = L"process " + std::to_wstring(processId);
    if (!program.empty()) text += L" (" + std::wstring(program) + L")";
    return text;
}

std::wstring FromClientLine(unsigned long processId, std::wstring_view text) {
    return L"from client process " + std::to_wstring(processId) + L": " + std::wstring(text);
}

std::wstring FromServerLine(unsigned long processId, std::wstring_view text) {
    return L"from server process " + std::to_wstring(processId) + L": " + std::wstring(text);
}

std::wstring RefusedLine(std::wstring_view who, std::wstring_view why) {
    return L"refused from " + std::wstring(who) + L": " + std::wstring(why);
}

}  // namespace named_pipe
