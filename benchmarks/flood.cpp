#include "flood.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/handles.h"
#include "common/text.h"
#include "launch.h"

namespace bench {

namespace {

// The room's messages (window messages 1024 and up) and its board.
constexpr UINT WM_ROOM_HELLO = 1024;
constexpr UINT WM_ROOM_NAME_QUERY = 1026;
constexpr UINT WM_ROOM_NAME_CHANGED = 1027;
constexpr int kBoardBytes = 4096;
constexpr wchar_t kRoomClass[] = L"ThunderRT6FormDC";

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
        const std::string name = "H" + common::ToAnsi(common::HandleText(window_.get()));
        board_.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBoardBytes, name.c_str()));
        if (board_) view_.reset(MapViewOfFile(board_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view_) return;
        const std::wstring text = L"flood";
        const auto length = static_cast<std::int32_t>(text.size());
        std::memcpy(view_.get(), &length, 4);
        std::memcpy(static_cast<char*>(view_.get()) + 4, text.data(), text.size() * 2);
    }
    bool Ready() const { return static_cast<bool>(view_); }
    HWND Window() const { return window_.get(); }

private:
    common::UniqueWindow window_;
    common::UniqueHandle board_;
    common::MappedView view_;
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
