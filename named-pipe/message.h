// The pipe's protocol as plain functions: its name, who may open it, and what a message
// is. A message is one pipe message (the pipe keeps the boundaries) holding UTF-16 text,
// without a terminator, of at most kMaxMessageBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace named_pipe {

constexpr std::size_t kMaxMessageBytes = 65536;
constexpr std::size_t kMaxMessageChars = kMaxMessageBytes / sizeof(wchar_t);

// One name per logon session: a program of another session cannot be reached by it.
std::wstring PipeName(unsigned long sessionId);

// The pipe's security: owned by the user and open to that user alone (no inherited
// entries); SDDL for ConvertStringSecurityDescriptorToSecurityDescriptorW.
std::wstring OwnerOnlySddl(std::wstring_view userSid);

// The bytes of a text, as the pipe carries them.
std::vector<char> EncodeMessage(std::wstring_view text);

// A message as it arrived: its text, or why it was refused.
struct Decoded {
    bool ok = false;
    std::wstring text;
    std::wstring refusal;  // what the list shows when ok is false
};
// totalBytes is the message's whole size; bytes holds all of it when it is at most
// kMaxMessageBytes (a longer one is read to its end and dropped, never kept).
Decoded DecodeMessage(const char* bytes, std::size_t totalBytes);

// The program's file name from a full path ("C:\x\PipeServer.exe" -> "PipeServer.exe").
std::wstring FileNameOf(std::wstring_view path);
// Whether two file names are the same program (case does not count).
bool SameProgram(std::wstring_view a, std::wstring_view b);

// The lines of the lists.
std::wstring ProcessText(unsigned long processId, std::wstring_view program);  // "process 12 (a.exe)"
std::wstring FromClientLine(unsigned long processId, std::wstring_view text);
std::wstring FromServerLine(unsigned long processId, std::wstring_view text);
std::wstring RefusedLine(std::wstring_view who, std::wstring_view why);

}  // namespace named_pipe
