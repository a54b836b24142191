// How the committed memory of Vallo1 and Vallo2 moves with the messages they receive, and
// a bare reproduction of the platform's part in it. Prints figures; not a test.
//
//   clipboard_pair_memory [exchanges]     (default 2000; under Wine: scripts/wine-test.sh)
//
// Committed memory is the private committed pages of a process, summed over its address
// space (the system's own counters of another process are not reliable under Wine).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard-pair/clipboard.h"
#include "clipboard-pair/ids.h"
#include "common/handles.h"
#include "common/testing/automation.h"

namespace ui = automation;
using namespace clipboard_pair;

namespace {

SIZE_T CommittedBytes(HANDLE process) {
    SIZE_T total = 0;
    for (const MEMORY_BASIC_INFORMATION& region : ui::MemoryRegions(process))
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    return total;
}

long KilobytesSince(HANDLE process, SIZE_T start) {
    return static_cast<long>((static_cast<long long>(CommittedBytes(process)) - static_cast<long long>(start)) / 1024);
}

// --- The bare reproduction: one process, the clipboard and nothing else -------------

// Reads the clipboard's text as a plain program does, with GetClipboardData.
void ReadWithGetClipboardData() {
    HGLOBAL data = GetClipboardData(CF_UNICODETEXT);
    if (data && GlobalLock(data)) GlobalUnlock(data);
}

// Each cycle, one session puts a text on the clipboard and, as asked, reads it back.
enum class ReadBack { kNone, kGetClipboardData, kSession };

long BareCycles(HWND owner, ReadBack readBack, int cycles) {
    auto cycle = [&](int i) {
        ClipboardSession clipboard(owner, 100);
        if (!clipboard.ReplaceText(L"Hello " + std::to_wstring(i))) return;
        if (readBack == ReadBack::kGetClipboardData) ReadWithGetClipboardData();
        if (readBack == ReadBack::kSession) clipboard.ReadText();
    };
    for (int i = 0; i < 200; ++i) cycle(i);  // the heap settles first
    const SIZE_T start = CommittedBytes(GetCurrentProcess());
    for (int i = 0; i < cycles; ++i) cycle(i);
    return KilobytesSince(GetCurrentProcess(), start);
}

// A text put by another window of this process, without a session of ours (as a text box
// of the program copies its selection).
void PutAsATextBoxCopies(HWND window, const std::wstring& text) {
    if (!OpenClipboard(window)) return;
    EmptyClipboard();
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        if (void* target = GlobalLock(block)) {
            std::memcpy(target, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(block);
        }
        if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
}

// Sessions that only read a text this process put on the clipboard earlier: by a session
// of ours, or by another window.
long BareLaterReads(HWND owner, HWND otherWindow, ReadBack readBack, int reads) {
    if (otherWindow) {
        PutAsATextBoxCopies(otherWindow, L"a text copied");
    } else {
        ClipboardSession clipboard(owner, 100);
        clipboard.ReplaceText(L"the text of a delivery");
    }
    auto read = [&] {
        ClipboardSession clipboard(owner, 100);
        if (readBack == ReadBack::kGetClipboardData) ReadWithGetClipboardData();
        if (readBack == ReadBack::kSession) clipboard.ReadText();
    };
    for (int i = 0; i < 200; ++i) read();
    const SIZE_T start = CommittedBytes(GetCurrentProcess());
    for (int i = 0; i < reads; ++i) read();
    return KilobytesSince(GetCurrentProcess(), start);
}

// --- The programs --------------------------------------------------------------------

struct Program {
    ui::Process process;
    HWND form = nullptr;
};

Program Start(const Role& role) {
    Program p;
    p.process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    p.form = p.process.WaitForWindow(role.formName, role.caption);
    return p;
}

bool Deliver(const Program& from, const Program& to, const std::wstring& text) {
    ui::SetText(ui::Control(from.form, kTxtSendData), text);
    ui::Click(ui::Control(from.form, kCmdSendData));
    return ui::WaitUntil([&] { return ui::Text(ui::Control(to.form, kTxtGetData)) == text; }, "a delivery");
}

void WaitMilliseconds(DWORD milliseconds) {
    ui::WaitUntil([start = GetTickCount(), milliseconds] { return GetTickCount() - start >= milliseconds; }, "time",
                  milliseconds + 1000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int exchanges = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 2000;
    common::UniqueWindow owner(
        CreateWindowExW(0, L"STATIC", L"memory measure", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    common::UniqueWindow other(
        CreateWindowExW(0, L"STATIC", L"another window", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));

    std::printf("bare, %d sessions that put a text on the clipboard, then:\n", exchanges);
    std::printf("  read nothing:                                   %+6ld KB\n",
                BareCycles(owner.get(), ReadBack::kNone, exchanges));
    std::printf("  read it back with GetClipboardData:             %+6ld KB\n",
                BareCycles(owner.get(), ReadBack::kGetClipboardData, exchanges));
    std::printf("  read it back as the programs do (ReadText):     %+6ld KB\n",
                BareCycles(owner.get(), ReadBack::kSession, exchanges));
    std::printf("bare, %d later sessions that read what this process put:\n", exchanges);
    std::printf("  with GetClipboardData:                          %+6ld KB\n",
                BareLaterReads(owner.get(), nullptr, ReadBack::kGetClipboardData, exchanges));
    std::printf("  as the programs do (ReadText):                  %+6ld KB\n",
                BareLaterReads(owner.get(), nullptr, ReadBack::kSession, exchanges));
    std::printf("  the same, the text put by another window:       %+6ld KB\n",
                BareLaterReads(owner.get(), other.get(), ReadBack::kSession, exchanges));
    std::fflush(stdout);

    Program vallo1 = Start(kVallo1);
    Program vallo2 = Start(kVallo2);
    ui::WaitUntil([&] { return ui::Enabled(ui::Control(vallo1.form, kCmdSendData)); },
                  "the partners to see each other");
    for (int i = 0; i < 20; ++i) {  // the heaps settle first
        Deliver(vallo1, vallo2, L"warm " + std::to_wstring(i));
        Deliver(vallo2, vallo1, L"up " + std::to_wstring(i));
    }
    const SIZE_T start1 = CommittedBytes(vallo1.process.Handle());
    const SIZE_T start2 = CommittedBytes(vallo2.process.Handle());
    std::printf("Vallo1 and Vallo2, each receiving one message per exchange:\n");
    for (int done = 0; done < exchanges;) {
        for (int i = 0; i < exchanges / 4; ++i, ++done) {
            Deliver(vallo1, vallo2, L"Hello from Vallo1, " + std::to_wstring(done));
            Deliver(vallo2, vallo1, L"你好, Vallo1! " + std::to_wstring(done));
        }
        std::printf("  after %5d exchanges: Vallo1 %+6ld KB, Vallo2 %+6ld KB\n", done,
                    KilobytesSince(vallo1.process.Handle(), start1), KilobytesSince(vallo2.process.Handle(), start2));
        std::fflush(stdout);
    }
    // Idle: the clipboard holds the last text Vallo1 received, which Vallo1 put there
    // itself, and both polls read it every 100 ms.
    const SIZE_T idle1 = CommittedBytes(vallo1.process.Handle());
    const SIZE_T idle2 = CommittedBytes(vallo2.process.Handle());
    WaitMilliseconds(20000);
    std::printf("idle for 20 s after the last delivery: Vallo1 %+ld KB, Vallo2 %+ld KB\n",
                KilobytesSince(vallo1.process.Handle(), idle1), KilobytesSince(vallo2.process.Handle(), idle2));
    return 0;
}
