// What the benchmark and its bare peers agree on: the bare platform's side of each
// exchange, with nothing of a subsystem's own code in it.
#pragma once

#include <windows.h>

namespace bench {

// The bare peer's window and the messages it answers.
constexpr wchar_t kBarePeerClass[] = L"BenchBarePeer";
constexpr UINT WM_BARE_PING = WM_APP + 1;  // wParam: window to post WM_BARE_PONG to
constexpr UINT WM_BARE_PONG = WM_APP + 2;
constexpr UINT WM_BARE_DELIVER = WM_APP + 3;  // wParam: text bytes L; lParam: block of L + 4 bytes here
constexpr UINT WM_BARE_COUNT = WM_APP + 4;    // result: blocks taken so far
constexpr int kBareEditId = 101;              // the peer's text box, target of WM_SETTEXT
// The same, each with the visible effect the programs' designs ask for, done with the
// bare controls: a line appended to a transcript text box (the whole text set anew,
// scrolled to its end), or a line added to a list box.
constexpr UINT WM_BARE_PING_SHOWN = WM_APP + 5;     // appends a transcript line, then pongs
constexpr UINT WM_BARE_DELIVER_SHOWN = WM_APP + 6;  // takes the block, lists a line, scrolls down
// The transcript line appended at the end instead (the front cut the same way past the
// limit): the same text and caret, for the cost of setting the whole text beside it.
constexpr UINT WM_BARE_PING_APPENDED = WM_APP + 7;
constexpr int kBareListedEditId = 102;  // its change lists the text
constexpr int kBareTranscriptId = 103;
constexpr int kBareListId = 104;

// WM_COPYDATA to the bare peer: the block copied out and TRUE answered. With the listed
// tag the data is a header of 8 bytes and a UTF-16 text, as the WM_COPYDATA pair lays it
// out, and the peer also lists "from CopyData1 (process N): text", as CopyData2 does.
constexpr ULONG_PTR kBareCopyTag = 0x42435031;        // "BCP1"
constexpr ULONG_PTR kBareCopyListedTag = 0x42435032;  // "BCP2"
constexpr int kBareCopyListId = 105;
// The plain WM_COPYDATA goes to a hidden window of this class on a thread of its own, which
// does nothing else: the peer's main window may still be painting a long line it listed.
constexpr wchar_t kBareCopyTargetClass[] = L"BenchBareCopyTarget";
constexpr int kBareCopyMaxLines = 500;  // CopyData2's list keeps as many
// The bare pipes, each served by a thread of the peer, one client at a time, message mode.
// The first answers every message with a 4-byte message holding its size; the second
// answers nothing and lists "from client process N: text", as PipeServer does.
constexpr wchar_t kBarePipeName[] = L"\\\\.\\pipe\\ipc-suite.bench-bare";
constexpr wchar_t kBarePipeListedName[] = L"\\\\.\\pipe\\ipc-suite.bench-bare-listed";
constexpr int kBarePipeListId = 106;
constexpr DWORD kBareMaxMessageBytes = 2 << 20;  // the largest message the benchmarks send is 1 MB
// The bare shared memory, made by the peer: a section of one slot, a header and a message
// after it, and two auto-reset events. The benchmark writes the slot and sets "data"; a
// thread of the peer copies the message out (and when the header says listed, lists "From
// Ring1 (process N): text", as Ring2 does) and sets "done".
constexpr wchar_t kBareSectionName[] = L"Local\\ipc-suite.bench-bare.section";
constexpr wchar_t kBareDataEventName[] = L"Local\\ipc-suite.bench-bare.data";
constexpr wchar_t kBareDoneEventName[] = L"Local\\ipc-suite.bench-bare.done";
struct BareSlotHeader {
    DWORD length;   // bytes of the message that follows
    DWORD listed;   // 1: list it as a line
    DWORD process;  // the writer's, for the line
};
constexpr DWORD kBareSectionBytes = sizeof(BareSlotHeader) + kBareMaxMessageBytes;
constexpr int kBareRingListId = 107;
// The bare loopback sockets, each served by a thread of the peer on 127.0.0.1, one
// connection at a time, in frames of a 4-byte little-endian length and the text. The
// plain one answers every frame with 4 bytes holding its length; the listed one answers
// nothing and lists "From 127.0.0.1:N: text", as SocketListener lists its partner's
// texts. Their ports are the system's choice; the peer tells them.
constexpr UINT WM_BARE_SOCKET_PORT = WM_APP + 8;  // wParam: 0 plain, 1 listed; result: the port, 0 none
constexpr int kBareSocketListId = 108;

// The bare DDE ping-pong: the peer serves kBareDdeServer; its answer goes to the
// benchmark's kBareDdeClient, as the calculation pair does it.
constexpr char kBareDdeServer[] = "BenchBareServer";
constexpr char kBareDdeClient[] = "BenchBareClient";
constexpr char kDdeTopic[] = "MyDDE";
// A request with this prefix is also logged as a list box line before it is answered.
constexpr char kBareDdeListedPrefix[] = "list:";

// The bare automation class: one object, one IDispatch method per payload.
constexpr wchar_t kBareComProgId[] = L"BenchBare.Dispatch";
constexpr wchar_t kBareComHolderClass[] = L"BenchBareCom";  // its hidden window, closed at the end
// The bare ShowValues fetches this many values from the object it is given, in one call
// back: the fields of the sample recordset (8 records of 3 fields).
constexpr int kBareValueCount = 24;
constexpr int kBareValueFields = 3;
// {6F1D2A4E-3B7C-4C8E-9A51-2E0B7D4C9F13}
constexpr CLSID kBareComClsid = {0x6f1d2a4e, 0x3b7c, 0x4c8e, {0x9a, 0x51, 0x2e, 0x0b, 0x7d, 0x4c, 0x9f, 0x13}};

}  // namespace bench
