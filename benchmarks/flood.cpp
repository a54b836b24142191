#include "flood.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/handles.h"
#include "common/text.h"
#include "launch.h"
#include "room_board.h"

namespace bench {

namespace {

// Senders that name no window: nobody answers the copy's welcomes, as in a flood.
constexpr std::int32_t kFirstFakeSender = 1000000000;
constexpr DWORD kDigestTimeoutMs = 300000;

int g_answers = 0;

LRESULT CALLBACK FloodDriverProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ROOM_NAME_CHANGED) ++g_answers;
    return DefWindowProcW(window, msg, wParam, lParam);
}

// The driver's window with a board of its own ("H" + its handle) holding its name, so
// that the copy can answer its name query.
class Driver {
public:
    Driver() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = FloodDriverProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BenchFloodDriver";
        RegisterClassW(&windowClass);
        window_.reset(CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                      windowClass.hInstance, nullptr));
        if (!window_) return;
        board_ = std::make_unique<Board>(window_.get());
        board_->Write(L"flood");
    }
    bool Ready() const { return board_ && board_->Ready(); }
    HWND Window() const { return window_.get(); }

private:
    common::UniqueWindow window_;
    std::unique_ptr<Board> board_;  // made once the window, which names it, is there
};

// A posted message, retried while the receiver's queue is full.
bool PostPatiently(HWND to, UINT message, WPARAM wParam) {
    const double end = Now() + 10;
    while (!PostMessageA(to, message, wParam, 0)) {
        if (!IsWindow(to) || Now() > end) return false;
        PumpUntil([] { return false; }, 1);
    }
    return true;
}

// Seconds from the first hello to the answer of a name query posted after the last:
// the copy handles its messages in order, so the answer shows that all were digested.
double DigestSeconds(int hellos) {
    Progress("hello flood of " + std::to_string(hellos) + " (talmor)");
    Driver driver;
    Program talmor;
    const std::wstring path = ProgramPath(L"talmor.exe");
    if (!driver.Ready() || !FileExists(path) || !talmor.Start(path)) return NotMeasured();
    HWND room = talmor.WaitUntilIdle(10000);
    if (!room || ClassName(room) != kRoomClass) return NotMeasured();
    // Its own hello first, so that the flood meets a copy at rest.
    PumpUntil([] { return false; }, 300);
    const int before = g_answers;
    const double start = Now();
    for (int i = 0; i < hellos; ++i)
        if (!PostPatiently(room, WM_ROOM_HELLO, static_cast<WPARAM>(kFirstFakeSender + i))) return NotMeasured();
    if (!PostPatiently(room, WM_ROOM_NAME_QUERY, reinterpret_cast<WPARAM>(driver.Window()))) return NotMeasured();
    if (!PumpUntil([&] { return g_answers > before; }, kDigestTimeoutMs)) return NotMeasured();
    const double seconds = Now() - start;
    // Its unload posts a leave to every peer it knows; let it take its time.
    talmor.Close(20000);
    return seconds;
}

Row FloodRow(int hellos) {
    const double seconds = DigestSeconds(hellos);
    Row row;
    char rate[64] = "n/a";
    if (Measured(seconds)) std::snprintf(rate, sizeof rate, "%.0f", hellos / seconds);
    row.measure = "room: hello flood of " + std::to_string(hellos) + " senders, digest time (" + rate + " hellos/s)";
    row.program = "talmor";
    row.value = Measured(seconds) ? seconds * 1000 : NotMeasured();
    row.unit = Unit::Milliseconds;
    return row;
}

}  // namespace

std::vector<Row> MeasureHelloFlood() {
    return {FloodRow(2000), FloodRow(10000)};
}

}  // namespace bench
