// What the programs, the demo and the tests share: window classes, captions, control ids
// and the texts the lists show.
#pragma once

#include <windows.h>

namespace named_pipe {

inline constexpr wchar_t kServerClass[] = L"NamedPipeServer";
inline constexpr wchar_t kServerCaption[] = L"PipeServer";
inline constexpr wchar_t kClientClass[] = L"NamedPipeClient";
inline constexpr wchar_t kClientCaption[] = L"PipeClient";  // then ", process <id>"
// The programs' file names: a client talks only to a server of this name.
inline constexpr wchar_t kServerProgram[] = L"PipeServer.exe";
inline constexpr wchar_t kClientProgram[] = L"PipeClient.exe";

// The same controls in both programs, made in this order (the Tab order).
constexpr int kLblMessage = 101;
constexpr int kTxtMessage = 102;
constexpr int kCmdSend = 103;
constexpr int kLblArrived = 104;
constexpr int kLstArrived = 105;

// A pipe operation finished: a pool thread's wait posts this, the window finishes the
// operation on its own thread.
constexpr UINT WM_PIPE_WAKE = WM_APP + 1;

constexpr UINT kRetryTimer = 1;
constexpr UINT kRetryMilliseconds = 1000;  // a missing server or a held name is tried again

}  // namespace named_pipe
