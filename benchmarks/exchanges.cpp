#include "exchanges.h"

#include <ole2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bare.h"
#include "bare_socket.h"
#include "common/handles.h"
#include "common/text.h"
#include "dde_link.h"
#include "dispatch_base.h"
#include "launch.h"
#include "room_board.h"

namespace bench {

namespace {

constexpr DWORD kStepTimeoutMs = 5000;

// The messenger's text notice and its peers' window.
constexpr UINT WM_FRIEND_TEXT = 1282;
constexpr wchar_t kMessageWindowClass[] = L"Message";
constexpr wchar_t kMessageWindowCaption[] = L"Korvel 54 Message Window";

// What the exchanges carry: the same payload on both sides of a row.
constexpr wchar_t kRoomName[] = L"bench";
constexpr wchar_t kMessengerText[] = L"Hello from the benchmark, 你好";
constexpr char kCalculationRequest[] = "2";
// A picture bag as the object-passing pair lays it out: "KPB1", one entry "Image" of
// kind 1 holding width, height and 4-byte pixels.
constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 120;

// The driver's window: where pongs, answers and room replies arrive.
int g_pongs = 0;
int g_roomReplies = 0;

LRESULT CALLBACK DriverProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_BARE_PONG) ++g_pongs;
    if (msg == WM_ROOM_NAME_CHANGED) ++g_roomReplies;
    return DefWindowProcW(window, msg, wParam, lParam);
}

HWND CreateDriverWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DriverProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BenchDriver";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, L"BenchDriver", L"Benchmark driver", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
}

using Step = std::function<bool()>;

// Microseconds of one step, NaN when it failed.
double TimeStep(const Step& step) {
    const double start = Now();
    if (!step()) return NotMeasured();
    return (Now() - start) * 1e6;
}

// The bare peer's step that shows an arrival as the program does, for the fair comparison.
struct SameEffect {
    std::string name;
    Step step;
};

// Warm-up, then the same-effect peer's step (if any), the program's and the bare one in
// turn, so that all see the same machine. Stops a side at its first failure; that side's figure
// is then n/a.
Row Alternate(const std::string& measure, const std::string& program, const std::string& bareName, const Step& bare,
              const Step& subject, int iterations, int warmUp, const SameEffect& shown = {}) {
    Row row;
    row.measure = measure;
    row.program = program;
    row.bareName = bareName;
    row.sameEffectName = shown.name;
    row.unit = Unit::Microseconds;
    row.goal = {Goal::MaxRatio, 1.5};
    struct Side {
        const Step& step;
        bool ok;
        std::vector<double> times;
    };
    // The same-effect peer first: the bare primitive, often in that same peer, then
    // never follows the peer's own repaint, which would be counted in its figure.
    Side shownSide{shown.step, static_cast<bool>(shown.step), {}};
    Side subjectSide{subject, static_cast<bool>(subject), {}};
    Side bareSide{bare, true, {}};
    Side* const sides[] = {&shownSide, &subjectSide, &bareSide};
    auto anyOk = [&] { return shownSide.ok || subjectSide.ok || bareSide.ok; };
    for (int i = 0; i < warmUp && anyOk(); ++i)
        for (Side* side : sides)
            if (side->ok) side->ok = side->step();
    for (int i = 0; i < iterations && anyOk(); ++i)
        for (Side* side : sides)
            if (side->ok) {
                const double t = TimeStep(side->step);
                side->ok = Measured(t);
                side->times.push_back(t);
            }
    if (bareSide.ok) row.bare = Median(bareSide.times);
    if (subjectSide.ok) row.value = Median(subjectSide.times);
    if (shownSide.ok) row.sameEffect = Median(shownSide.times);
    return row;
}

// The bare peer doing, with raw controls, what the program's design shows: how much
// of a program's figure the platform's controls alone cost.
Row ControlsShare(const std::string& measure, const std::string& bareName, const Step& bare, const Step& shown,
                  int iterations, int warmUp) {
    Row row = Alternate(measure + ": bare controls, same visible effect", "bare peer", bareName, bare, shown,
                        iterations, warmUp);
    row.goal = {};
    return row;
}

// A program of the suite started for one exchange; null when it is not built or
// does not come up.
HWND StartProgram(Program& program, const wchar_t* exeName) {
    const std::wstring path = ProgramPath(exeName);
    if (!FileExists(path) || !program.Start(path)) return nullptr;
    return program.WaitUntilIdle(10000);
}

// --- Room chat: a name query and its answer --------------------------------------

bool BarePing(HWND driver, HWND peer) {
    const int before = g_pongs;
    PostMessageW(peer, WM_BARE_PING, reinterpret_cast<WPARAM>(driver), 0);
    return PumpUntil([&] { return g_pongs > before; }, kStepTimeoutMs);
}

constexpr size_t kTranscriptLimit = 65535;

// Lines of 60 characters, as a transcript of short messages holds them.
std::wstring FillerText(size_t length) {
    std::wstring text;
    const std::wstring line = std::wstring(60, L'x') + L"\r\n";
    while (text.size() + line.size() <= length) text += line;
    return text;
}
constexpr int kFullTranscriptTexts = 33;  // 33 lines of 2046 characters pass 65535

// One name query: our name on our board, the query, and the room's name read from
// its board when its answer comes.
bool NameQuery(HWND driver, HWND room, Board& board) {
    const int before = g_roomReplies;
    if (!board.Write(kRoomName)) return false;
    PostMessageA(room, WM_ROOM_NAME_QUERY, reinterpret_cast<WPARAM>(driver), 0);
    if (!PumpUntil([&] { return g_roomReplies > before; }, kStepTimeoutMs)) return false;
    return !Board::Read(room).empty();
}

// The transcript grows by a line with every exchange, and each line costs more as it
// grows, so each row starts a fresh copy: with a short transcript, and with a full one.
bool BarePingShown(HWND driver, HWND peer, UINT ping) {
    const int before = g_pongs;
    PostMessageW(peer, ping, reinterpret_cast<WPARAM>(driver), 0);
    return PumpUntil([&] { return g_pongs > before; }, kStepTimeoutMs);
}

// The bare transcript filled as the room's is: short lines up to the text box's limit.
void FillBareTranscript(HWND peer, bool full) {
    const std::wstring text = full ? FillerText(kTranscriptLimit) : std::wstring();
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(peer, kBareTranscriptId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_NORMAL, kStepTimeoutMs, &result);
}

std::vector<Row> RoomMessage(HWND driver, HWND peer, bool fullTranscript, int iterations, int warmUp) {
    Progress(fullTranscript ? "room message, full transcript (talmor)" : "room message (talmor)");
    Program talmor;
    HWND room = StartProgram(talmor, L"talmor.exe");
    if (room && ClassName(room) != kRoomClass) room = nullptr;
    Board board(driver);
    if (room && fullTranscript) {
        board.Write(FillerText(kBoardMaxLength));
        for (int i = 0; i < kFullTranscriptTexts; ++i)
            PostMessageA(room, WM_ROOM_PUBLIC_TEXT, reinterpret_cast<WPARAM>(driver), 0);
        // The answer comes after every public text has been handled.
        if (!NameQuery(driver, room, board) && !NameQuery(driver, room, board)) room = nullptr;
    }
    Step subject;
    if (room) subject = [&] { return NameQuery(driver, room, board); };
    const std::string measure = fullTranscript ? "exchange: room name query and answer, transcript full (65535)"
                                               : "exchange: room name query and answer";
    const Step bare = [&] { return BarePing(driver, peer); };
    // talmor appends each line at the end, as this bare peer's transcript does.
    FillBareTranscript(peer, fullTranscript);
    const SameEffect appendedLine{"line appended at the end",
                                  [&] { return BarePingShown(driver, peer, WM_BARE_PING_APPENDED); }};
    std::vector<Row> rows{
        Alternate(measure, "talmor", "PostMessage ping-pong", bare, subject, iterations, warmUp, appendedLine)};
    talmor.Close();
    FillBareTranscript(peer, fullTranscript);
    rows.push_back(ControlsShare(
        measure, "PostMessage ping-pong", bare, [&] { return BarePingShown(driver, peer, WM_BARE_PING_SHOWN); },
        iterations, warmUp));
    // What appending instead of setting the whole text would make of it.
    FillBareTranscript(peer, fullTranscript);
    Row appended = ControlsShare(
        measure, "PostMessage ping-pong", bare, [&] { return BarePingShown(driver, peer, WM_BARE_PING_APPENDED); },
        iterations, warmUp);
    appended.measure = measure + ": bare controls, line appended at the end instead";
    rows.push_back(appended);
    return rows;
}

// --- GUID messenger: a text record written into the receiver ---------------------

// The sender's side of a delivery: a block in the receiver, the record, the notice.
bool WriteRecord(HWND target, UINT notice, const std::wstring& text, HWND sender) {
    DWORD processId = 0;
    GetWindowThreadProcessId(target, &processId);
    if (!processId) return false;
    common::UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId));
    if (!process) return false;
    const size_t length = text.size() * 2;
    std::string record(length + 4, '\0');
    std::memcpy(record.data(), text.data(), length);
    const std::int32_t senderValue = common::HandleValue(sender);
    std::memcpy(record.data() + length, &senderValue, 4);
    void* block = VirtualAllocEx(process.get(), nullptr, record.size(), MEM_COMMIT, PAGE_READWRITE);
    if (!block || !WriteProcessMemory(process.get(), block, record.data(), record.size(), nullptr)) return false;
    return PostMessageW(target, notice, length, reinterpret_cast<LPARAM>(block)) != FALSE;
}

LRESULT Count(HWND window, UINT msg) {
    DWORD_PTR count = 0;
    return SendWithTimeout(window, msg, 0, 0, &count) ? static_cast<LRESULT>(count) : -1;
}

HWND MessageWindowOf(DWORD processId, const wchar_t* caption) {
    for (HWND w = FindWindowExW(nullptr, nullptr, kMessageWindowClass, caption); w;
         w = FindWindowExW(nullptr, w, kMessageWindowClass, caption)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == processId) return w;
    }
    return nullptr;
}

// Peers find a message window by class and caption; a window of the class without
// the caption is still measured, and the run says so.
HWND MessengerWindow(DWORD processId) {
    if (HWND window = MessageWindowOf(processId, kMessageWindowCaption)) return window;
    HWND window = MessageWindowOf(processId, nullptr);
    if (window) Progress("korvel_54: its message window has no caption \"Korvel 54 Message Window\"");
    return window;
}

// The arrivals list is the list box that grows when a text arrives.
HWND ArrivalsList(HWND form, HWND messageWindow, HWND driver) {
    const auto lists = Descendants(form, L"ListBox");
    std::vector<LRESULT> before;
    for (HWND list : lists) before.push_back(Count(list, LB_GETCOUNT));
    if (!WriteRecord(messageWindow, WM_FRIEND_TEXT, kMessengerText, driver)) return nullptr;
    HWND found = nullptr;
    SpinUntil(
        [&] {
            for (size_t i = 0; i < lists.size(); ++i)
                if (Count(lists[i], LB_GETCOUNT) > before[i]) found = lists[i];
            return found != nullptr;
        },
        kStepTimeoutMs);
    return found;
}

std::vector<Row> MessengerText(HWND driver, HWND peer, const ExchangeOptions& options) {
    Progress("text delivery (korvel_54)");
    Program messenger;
    HWND form = StartProgram(messenger, L"korvel_54.exe");
    HWND messageWindow = form ? MessengerWindow(messenger.Id()) : nullptr;
    HWND arrivals = messageWindow ? ArrivalsList(form, messageWindow, driver) : nullptr;
    Step subject;
    if (arrivals)
        subject = [&] {
            const LRESULT before = Count(arrivals, LB_GETCOUNT);
            if (!WriteRecord(messageWindow, WM_FRIEND_TEXT, kMessengerText, driver)) return false;
            return SpinUntil([&] { return Count(arrivals, LB_GETCOUNT) > before; }, kStepTimeoutMs);
        };
    auto deliver = [&](UINT notice) {
        return [&, notice] {
            const LRESULT before = Count(peer, WM_BARE_COUNT);
            if (!WriteRecord(peer, notice, kMessengerText, driver)) return false;
            return SpinUntil([&] { return Count(peer, WM_BARE_COUNT) > before; }, kStepTimeoutMs);
        };
    };
    const char* measure = "exchange: text delivery into the receiver";
    const char* bareName = "VirtualAllocEx + WriteProcessMemory + PostMessage";
    std::vector<Row> rows{Alternate(measure, "korvel_54", bareName, deliver(WM_BARE_DELIVER), subject,
                                    options.iterations, options.warmUp,
                                    {"list line added and scrolled to", deliver(WM_BARE_DELIVER_SHOWN)})};
    rows.push_back(ControlsShare(measure, bareName, deliver(WM_BARE_DELIVER), deliver(WM_BARE_DELIVER_SHOWN),
                                 options.iterations, options.warmUp));
    return rows;
}

// --- DDE calculation: a request and its answer -----------------------------------

int g_ddeAnswers = 0;

std::vector<Row> DdeRequest(const ExchangeOptions& options) {
    Progress("DDE request and answer (Server)");
    DdeLink link;
    // We play the client: answers come to our "Client" service, the bare peer's to ours.
    const bool serving = link.Serve("Client", kDdeTopic, [](const std::string&) {
        ++g_ddeAnswers;
        return true;
    }) && link.AlsoServe(kBareDdeClient);
    Program server;
    const bool up = serving && StartProgram(server, L"Server.exe") != nullptr;
    auto exchange = [&](const char* service, const std::string& request) {
        return [&link, service, request] {
            const int before = g_ddeAnswers;
            return link.Execute(service, kDdeTopic, request, kStepTimeoutMs) && g_ddeAnswers > before;
        };
    };
    Step subject;
    if (up) subject = exchange("Server", kCalculationRequest);
    const char* measure = "exchange: DDE request and answer";
    const Step bare = exchange(kBareDdeServer, kCalculationRequest);
    const Step listed = exchange(kBareDdeServer, std::string(kBareDdeListedPrefix) + kCalculationRequest);
    std::vector<Row> rows{Alternate(measure, "Server", "DDEML execute ping-pong", bare, subject, options.iterations / 4,
                                    options.warmUp, {"list line added and scrolled to", listed})};
    server.Close();
    rows.push_back(
        ControlsShare(measure, "DDEML execute ping-pong", bare, listed, options.iterations / 4, options.warmUp));
    return rows;
}

// --- Object passing: one call on a new object of the partner's class -------------

bool RegisterBareServer() {
    const std::wstring clsid = [] {
        wchar_t text[64] = {};
        StringFromGUID2(kBareComClsid, text, 64);
        return std::wstring(text);
    }();
    const std::wstring server = L"\"" + ProgramPath(L"bare_com.exe") + L"\"";
    const std::wstring classKey = L"Software\\Classes\\CLSID\\" + clsid;
    const std::wstring progIdKey = std::wstring(L"Software\\Classes\\") + kBareComProgId;
    auto set = [](const std::wstring& key, const std::wstring& value) {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    return set(classKey + L"\\LocalServer32", server) && set(classKey + L"\\ProgID", kBareComProgId) &&
           set(progIdKey + L"\\CLSID", clsid);
}

struct ComRelease {
    void operator()(IUnknown* p) const { p->Release(); }
};
using DispatchPtr = common::Owner<IDispatch*, ComRelease>;

// As a sender does it: a new object by ProgID, one call by member name, release.
bool CallOnNewObject(const wchar_t* progId, const wchar_t* member, VARIANT& argument) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return false;
    IDispatch* raw = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&raw))))
        return false;
    DispatchPtr object(raw);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    if (FAILED(object.get()->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) return false;
    DISPPARAMS params{&argument, nullptr, 1, 0};
    return SUCCEEDED(
        object.get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
}

struct SafeArrayRelease {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
using SafeArrayPtr = common::Owner<SAFEARRAY*, SafeArrayRelease>;

void CloseBareServer() {
    for (HWND w = FindWindowW(kBareComHolderClass, nullptr); w; w = FindWindowW(kBareComHolderClass, nullptr)) {
        PostMessageW(w, WM_CLOSE, 0, 0);
        PumpUntil([&] { return !IsWindow(w); }, 2000);
        if (IsWindow(w)) break;
    }
}

std::vector<BYTE> PictureBag() {
    std::vector<BYTE> bag{'K', 'P', 'B', '1'};
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bag.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    put32(1);
    const std::wstring name = L"Image";
    put32(static_cast<std::uint32_t>(name.size()));
    for (wchar_t c : name) {
        bag.push_back(static_cast<BYTE>(c));
        bag.push_back(static_cast<BYTE>(c >> 8));
    }
    put32(1);
    put32(8 + kPictureWidth * kPictureHeight * 4);
    put32(kPictureWidth);
    put32(kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) bag.insert(bag.end(), {BYTE(x), BYTE(y), BYTE(x ^ y), 0});
    return bag;
}

Row PictureCall(const ExchangeOptions& options) {
    Progress("ShowPicture (Korvel_54_B)");
    Program partner;
    const bool up = StartProgram(partner, L"Korvel_54_B.exe") != nullptr;
    const std::vector<BYTE> bag = PictureBag();
    SafeArrayPtr bytes(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bag.size())));
    void* data = nullptr;
    if (bytes && SUCCEEDED(SafeArrayAccessData(bytes.get(), &data))) {
        std::memcpy(data, bag.data(), bag.size());
        SafeArrayUnaccessData(bytes.get());
    }
    VARIANT argument;
    VariantInit(&argument);
    SAFEARRAY* array = bytes.get();
    argument.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
    argument.pparray = &array;
    Step subject;
    if (up) subject = [&] { return CallOnNewObject(L"Korvel_54_B.cPassing", L"ShowPicture", argument); };
    return Alternate(
        "exchange: ShowPicture, 160 x 120 picture bag", "Korvel_54_B", "out-of-process IDispatch call",
        [&] { return CallOnNewObject(kBareComProgId, L"ShowPicture", argument); }, subject, options.iterations / 4,
        options.warmUp);
}

// The bare side of ShowValues: an object that gives the callee its values in one call,
// as GetRows does (fields x records).
class Values final : public DispatchBase {
public:
    // Lives on the stack of the measurement; the marshaler's references come and go.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (id != DISPID_VALUE || !result) return DISP_E_MEMBERNOTFOUND;
        SAFEARRAYBOUND bounds[2] = {{kBareValueFields, 0}, {kBareValueCount / kBareValueFields, 0}};
        SAFEARRAY* rows = SafeArrayCreate(VT_VARIANT, 2, bounds);
        void* data = nullptr;
        if (!rows || FAILED(SafeArrayAccessData(rows, &data))) return E_OUTOFMEMORY;
        auto* values = static_cast<VARIANT*>(data);
        for (int i = 0; i < kBareValueCount; ++i) {
            values[i].vt = VT_BSTR;
            values[i].bstrVal = SysAllocString(L"12345");
        }
        SafeArrayUnaccessData(rows);
        result->vt = VT_ARRAY | VT_VARIANT;
        result->parray = rows;
        return S_OK;
    }
};

// The recordset is built and sent by the program itself: a click of Korvel_54_A's
// Command2 returns once Korvel_54_B's ShowValues has returned.
Row ValuesCall(const ExchangeOptions& options) {
    Progress("ShowValues (Korvel_54_A to Korvel_54_B)");
    Program sender, partner;
    HWND form = StartProgram(partner, L"Korvel_54_B.exe") ? StartProgram(sender, L"Korvel_54_A.exe") : nullptr;
    HWND command2 = nullptr;
    if (form)
        for (HWND button : Descendants(form, L"Button"))
            if (WindowText(button) == L"用记录集对象传递数据") command2 = button;
    Step subject;
    if (command2)
        subject = [&] {
            DWORD_PTR result = 0;
            return SendMessageTimeoutW(command2, BM_CLICK, 0, 0, SMTO_NORMAL, kStepTimeoutMs, &result) != 0;
        };
    Values values;
    return Alternate(
        "exchange: ShowValues, 8 x 3 recordset (Korvel_54_A's Command2)", "Korvel_54_A + B",
        "IDispatch call fetching 24 values in one call back",
        [&] {
            VARIANT argument;
            VariantInit(&argument);
            IDispatch* object = &values;
            argument.vt = VT_DISPATCH | VT_BYREF;
            argument.ppdispVal = &object;
            return CallOnNewObject(kBareComProgId, L"ShowValues", argument);
        },
        subject, options.iterations / 4, options.warmUp);
}

// --- Text relay: WM_SETTEXT into the partner's text box ---------------------------

HWND RendezvousHandle() {
    common::UniqueFile file(CreateFileW(kRendezvousFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    char line[64] = {};
    DWORD read = 0;
    if (!ReadFile(file.get(), line, sizeof line - 1, &read, nullptr)) return nullptr;
    return common::HandleFromValue(static_cast<std::int32_t>(std::strtol(line, nullptr, 10)));
}

bool SetText(HWND box, const std::string& ansiText) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ansiText.c_str()), SMTO_NORMAL,
                               kStepTimeoutMs, &result) != 0;
}

std::vector<Row> TextRelay(HWND driver, HWND peer, const ExchangeOptions& options) {
    Progress("WM_SETTEXT relay (Fennow1)");
    // A file left by a copy that was ended would pair the new copy with a dead window.
    DeleteFileW(kRendezvousFile);
    Program relay;
    HWND box = StartProgram(relay, L"Fennow1.exe") ? RendezvousHandle() : nullptr;
    HWND bareBox = GetDlgItem(peer, kBareEditId);
    int count = 0;
    const std::string prefix = common::ToAnsi(common::HandleText(driver)) + ",";
    auto message = [&] { return prefix + std::to_string(count++) + ",hello"; };
    Step subject;
    if (box && IsWindow(box)) subject = [&] { return SetText(box, message()); };
    const char* measure = "exchange: WM_SETTEXT relay into the partner";
    const Step bare = [&] { return SetText(bareBox, message()); };
    HWND listedBox = GetDlgItem(peer, kBareListedEditId);
    const Step listed = [&] { return SetText(listedBox, message()); };
    std::vector<Row> rows{Alternate(measure, "Fennow1", "SendMessage WM_SETTEXT", bare, subject, options.iterations,
                                    options.warmUp, {"list line added", listed})};
    relay.Close();
    rows.push_back(ControlsShare(measure, "SendMessage WM_SETTEXT", bare, listed, options.iterations, options.warmUp));
    return rows;
}

// --- Rates: one size of message, many times, as MB/s -----------------------------

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

// The sizes of the throughput rows, in bytes of text (UTF-16), beside the largest text
// a program's message may hold.
struct MessageSize {
    const char* name;
    size_t bytes;
};
constexpr MessageSize kThroughputSizes[] = {{"1 KB", 1024}, {"64 KB", 64 * 1024}, {"1 MB", 1024 * 1024}};

// A text of so many bytes, without NUL characters, that each program takes as it is.
std::wstring TextOfBytes(size_t bytes) {
    std::wstring text(bytes / sizeof(wchar_t), L'a');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<wchar_t>(L'a' + i % 26);
    return text;
}

// The medians of a row of round trips, each carrying `bytes`, as megabytes per second.
// A size the program does not take has the bare figure alone, and no goal.
Row AsThroughput(Row row, size_t bytes, bool programTakesIt) {
    if (!programTakesIt) row.goal = {};
    auto rate = [bytes](double microseconds) {
        return Measured(microseconds) && microseconds > 0
                   ? static_cast<double>(bytes) / kBytesPerMegabyte / (microseconds / 1e6)
                   : NotMeasured();
    };
    row.value = rate(row.value);
    row.bare = rate(row.bare);
    row.sameEffect = rate(row.sameEffect);
    row.unit = Unit::MegabytesPerSecond;
    return row;
}

// --- WM_COPYDATA pair: a text into CopyData2, in the name of CopyData1's window ----

// The pair's message: dwData its tag, the data a header (version 1, length in UTF-16
// units) and the text without terminator, at most 32768 units.
constexpr ULONG_PTR kCopyDataTag = 0x43445031;
constexpr size_t kCopyDataMaxTextBytes = 32768 * sizeof(wchar_t);
constexpr wchar_t kCopyDataClass[] = L"CopyDataPairForm";

std::vector<char> CopyDataMessage(const std::wstring& text) {
    const std::uint32_t header[2] = {1, static_cast<std::uint32_t>(text.size())};
    std::vector<char> bytes(sizeof header + text.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

// True when the receiver answered TRUE: it took the text (and, the pair's receiver,
// listed it) before its answer.
bool SendCopyData(HWND target, HWND named, ULONG_PTR tag, const std::vector<char>& bytes) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(named), reinterpret_cast<LPARAM>(&data),
                               SMTO_NORMAL, kStepTimeoutMs, &result) != 0 &&
           result == TRUE;
}

HWND CopyDataWindow(Program& program, const wchar_t* exeName) {
    HWND window = StartProgram(program, exeName);
    return window && ClassName(window) == kCopyDataClass ? window : nullptr;
}

std::vector<Row> CopyDataText(HWND driver, HWND peer, const ExchangeOptions& options) {
    Progress("WM_COPYDATA text (CopyData2)");
    // CopyData2 takes a text only in the name of CopyData1's window, which must be the
    // real program's: the benchmark names it, as any program of the user may.
    Program sender, receiver;
    HWND copyData1 = CopyDataWindow(sender, L"CopyData1.exe");
    HWND copyData2 = copyData1 ? CopyDataWindow(receiver, L"CopyData2.exe") : nullptr;
    auto send = [&](HWND target, HWND named, ULONG_PTR tag, const std::wstring& text) -> Step {
        return [target, named, tag, bytes = CopyDataMessage(text)] { return SendCopyData(target, named, tag, bytes); };
    };
    // The plain copy goes to the peer's window that does nothing else.
    DWORD peerProcess = 0;
    GetWindowThreadProcessId(peer, &peerProcess);
    HWND target = nullptr;
    PumpUntil(
        [&] {
            for (HWND w = FindWindowW(kBareCopyTargetClass, nullptr); w && !target;
                 w = FindWindowExW(nullptr, w, kBareCopyTargetClass, nullptr)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner == peerProcess) target = w;
            }
            return target != nullptr;
        },
        kStepTimeoutMs);
    if (!target) {
        Progress("the bare peer's WM_COPYDATA window is missing; no WM_COPYDATA row measured");
        return {};
    }
    const std::wstring text = kMessengerText;
    Step subject;
    if (copyData2) subject = send(copyData2, copyData1, kCopyDataTag, text);
    const char* measure = "exchange: WM_COPYDATA text and answer";
    const char* bareName = "SendMessage WM_COPYDATA";
    const Step bare = send(target, driver, kBareCopyTag, text);
    const Step listed = send(peer, driver, kBareCopyListedTag, text);
    std::vector<Row> rows{Alternate(measure, "CopyData2", bareName, bare, subject, options.iterations, options.warmUp,
                                    {"list line added and scrolled to", listed})};
    rows.push_back(ControlsShare(measure, bareName, bare, listed, options.iterations, options.warmUp));
    for (const MessageSize& size : kThroughputSizes) {
        Progress(std::string("WM_COPYDATA throughput, ") + size.name);
        const std::wstring payload = TextOfBytes(size.bytes);
        const bool fits = size.bytes <= kCopyDataMaxTextBytes;
        Step through;
        if (fits && copyData2) through = send(copyData2, copyData1, kCopyDataTag, payload);
        Row row = Alternate(
            std::string("throughput: WM_COPYDATA, ") + size.name + " messages",
            fits ? "CopyData2" : "none (64 KB at most)", bareName, send(target, driver, kBareCopyTag, payload), through,
            options.iterations / 4, options.warmUp / 2,
            fits ? SameEffect{"list line added and scrolled to", send(peer, driver, kBareCopyListedTag, payload)}
                 : SameEffect{});
        rows.push_back(AsThroughput(row, size.bytes, fits));
    }
    return rows;
}

// --- Named pipe: a client's message, until PipeServer lists it -------------------

constexpr size_t kPipeMaxMessageBytes = 65536;

// A client end in message mode; empty when no server took us within the time.
common::UniqueFile ConnectPipe(const std::wstring& name) {
    common::UniqueFile pipe;
    PumpUntil(
        [&] {
            pipe.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            if (!pipe && GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 100);
            return static_cast<bool>(pipe);
        },
        kStepTimeoutMs);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (pipe && !SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) pipe.reset();
    return pipe;
}

bool WriteMessage(HANDLE pipe, const std::wstring& text) {
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    return WriteFile(pipe, text.data(), bytes, &written, nullptr) && written == bytes;
}

// The bare ping-pong: the message, and the peer's answer of its size.
bool PipePingPong(HANDLE pipe, const std::wstring& text) {
    if (!WriteMessage(pipe, text)) return false;
    DWORD answer = 0, read = 0;
    return ReadFile(pipe, &answer, sizeof answer, &read, nullptr) && read == sizeof answer &&
           answer == text.size() * sizeof(wchar_t);
}

// The message, until the list shows one line more.
bool PipeUntilListed(HANDLE pipe, HWND list, const std::wstring& text) {
    const LRESULT before = Count(list, LB_GETCOUNT);
    if (before < 0 || !WriteMessage(pipe, text)) return false;
    return SpinUntil([&] { return Count(list, LB_GETCOUNT) > before; }, kStepTimeoutMs);
}

std::wstring SessionPipeName() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    return L"\\\\.\\pipe\\ipc-suite.named-pipe." + std::to_wstring(session);
}

std::vector<Row> PipeMessage(HWND peer, const ExchangeOptions& options) {
    Progress("pipe message (PipeServer)");
    Program server;
    HWND form = StartProgram(server, L"PipeServer.exe");
    const auto lists = form ? Descendants(form, L"ListBox") : std::vector<HWND>{};
    HWND arrivals = lists.size() == 1 ? lists.front() : nullptr;
    common::UniqueFile client;
    if (arrivals) {
        // The server lists the client that connected before any message of it.
        const LRESULT before = Count(arrivals, LB_GETCOUNT);
        client = ConnectPipe(SessionPipeName());
        if (client && !SpinUntil([&] { return Count(arrivals, LB_GETCOUNT) > before; }, kStepTimeoutMs)) client.reset();
    }
    common::UniqueFile bare = ConnectPipe(kBarePipeName);
    common::UniqueFile listed = ConnectPipe(kBarePipeListedName);
    HWND bareList = GetDlgItem(peer, kBarePipeListId);
    if (!bare) {
        Progress("the bare peer's pipe did not answer; no pipe row measured");
        return {};
    }
    auto through = [&](const std::wstring& text) -> Step {
        if (!client) return {};
        return [&, text] { return PipeUntilListed(client.get(), arrivals, text); };
    };
    auto pingPong = [&](const std::wstring& text) -> Step {
        return [&, text] { return PipePingPong(bare.get(), text); };
    };
    auto shown = [&](const std::wstring& text) -> SameEffect {
        if (!listed) return {};
        return {"list line added and scrolled to", [&, text] { return PipeUntilListed(listed.get(), bareList, text); }};
    };
    const std::wstring text = kMessengerText;
    const char* measure = "exchange: pipe message, until the server lists it";
    const char* bareName = "pipe message ping-pong";
    std::vector<Row> rows{Alternate(measure, "PipeServer", bareName, pingPong(text), through(text), options.iterations,
                                    options.warmUp, shown(text))};
    if (listed)
        rows.push_back(
            ControlsShare(measure, bareName, pingPong(text), shown(text).step, options.iterations, options.warmUp));
    for (const MessageSize& size : kThroughputSizes) {
        Progress(std::string("pipe throughput, ") + size.name);
        const std::wstring payload = TextOfBytes(size.bytes);
        const bool fits = size.bytes <= kPipeMaxMessageBytes;
        Row row = Alternate(std::string("throughput: named pipe, ") + size.name + " messages",
                            fits ? "PipeServer" : "none (64 KB at most)", "pipe message and its 4-byte answer",
                            pingPong(payload), fits ? through(payload) : Step{}, options.iterations / 4,
                            options.warmUp / 2, fits ? shown(payload) : SameEffect{});
        rows.push_back(AsThroughput(row, size.bytes, fits));
    }
    return rows;
}

// --- Loopback socket: a caller's frame, until SocketListener lists it -------------

// A frame carries at most 64 KB of text; the listener answers the token with "ready".
constexpr size_t kSocketMaxFrameBytes = 65536;
constexpr wchar_t kSocketReady[] = L"ready";

// The listener's rendezvous file: "tcp <port> <token>" and CR LF, in the user's folder.
std::wstring SocketRendezvousPath() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        length = GetTempPathW(MAX_PATH, buffer);
        if (length == 0 || length >= MAX_PATH) return {};
    }
    std::wstring folder(buffer, length);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"ipc-suite\\loopback-socket.txt";
}

struct SocketRendezvous {
    int port = 0;
    std::string token;
};

// The TCP line of the file, when there is one; the benchmark speaks TCP on 127.0.0.1 only.
bool ReadSocketRendezvous(SocketRendezvous& where) {
    common::UniqueFile file(CreateFileW(SocketRendezvousPath().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    if (!file) return false;
    char text[512] = {};
    DWORD read = 0;
    if (!ReadFile(file.get(), text, sizeof text - 1, &read, nullptr)) return false;
    char token[129] = {};
    int port = 0;
    if (std::sscanf(text, "tcp %d %128[0-9a-fA-F]", &port, token) != 2 || port <= 0 || port > 65535) return false;
    where.port = port;
    where.token = token;
    return true;
}

// A blocking connection to 127.0.0.1:port that gives up a read or write after the step's time.
UniqueSocket ConnectLoopback(int port) {
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) return s;
    const DWORD timeout = kStepTimeoutMs;
    setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    SendAtOnce(s.get());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return s;
}

bool SendFrame(SOCKET s, const std::wstring& text) {
    const std::vector<char> frame = Frame(text.data(), text.size() * sizeof(wchar_t));
    return SendAll(s, frame.data(), frame.size());
}

// The caller's side of the handshake: the token as the first frame, "ready" back.
UniqueSocket ConnectAsCaller(const SocketRendezvous& where) {
    UniqueSocket s = ConnectLoopback(where.port);
    if (!s || !SendFrame(s.get(), std::wstring(where.token.begin(), where.token.end()))) return {};
    std::uint32_t length = 0;
    const size_t readyBytes = (sizeof kSocketReady / sizeof(wchar_t) - 1) * sizeof(wchar_t);
    if (!ReceiveLength(s.get(), length) || length != readyBytes) return {};
    std::wstring answer(length / sizeof(wchar_t), L'\0');
    if (!ReceiveAll(s.get(), reinterpret_cast<char*>(answer.data()), length) || answer != kSocketReady) return {};
    return s;
}

// The bare ping-pong: the frame, and the peer's 4 bytes holding its length.
bool SocketPingPong(SOCKET s, const std::wstring& text) {
    if (!SendFrame(s, text)) return false;
    std::uint32_t answer = 0;
    return ReceiveLength(s, answer) && answer == text.size() * sizeof(wchar_t);
}

// The frame, until the list shows one line more.
bool SocketUntilListed(SOCKET s, HWND list, const std::wstring& text) {
    const LRESULT before = Count(list, LB_GETCOUNT);
    if (before < 0 || !SendFrame(s, text)) return false;
    return SpinUntil([&] { return Count(list, LB_GETCOUNT) > before; }, kStepTimeoutMs);
}

std::vector<Row> SocketMessage(HWND peer, const ExchangeOptions& options) {
    Progress("socket message (SocketListener)");
    WinsockSession winsock;
    if (!winsock.Started()) {
        Progress("Winsock did not start; no socket row measured");
        return {};
    }
    DWORD_PTR barePort = 0, listedPort = 0;
    SendWithTimeout(peer, WM_BARE_SOCKET_PORT, 0, 0, &barePort);
    SendWithTimeout(peer, WM_BARE_SOCKET_PORT, 1, 0, &listedPort);
    UniqueSocket bare = barePort ? ConnectLoopback(static_cast<int>(barePort)) : UniqueSocket{};
    UniqueSocket listed = listedPort ? ConnectLoopback(static_cast<int>(listedPort)) : UniqueSocket{};
    HWND bareList = GetDlgItem(peer, kBareSocketListId);
    if (!bare) {
        Progress("the bare peer's socket did not answer; no socket row measured");
        return {};
    }
    // A file left by a listener that was ended would name a dead port.
    DeleteFileW(SocketRendezvousPath().c_str());
    Program listener;
    HWND form = StartProgram(listener, L"SocketListener.exe");
    const auto lists = form ? Descendants(form, L"ListBox") : std::vector<HWND>{};
    HWND arrivals = lists.size() == 1 ? lists.front() : nullptr;
    UniqueSocket caller;
    SocketRendezvous where;
    if (arrivals && PumpUntil([&] { return ReadSocketRendezvous(where); }, kStepTimeoutMs))
        caller = ConnectAsCaller(where);
    if (form && !caller) Progress("SocketListener did not take the token; its socket rows read n/a");
    auto through = [&](const std::wstring& text) -> Step {
        if (!caller) return {};
        return [&, text] { return SocketUntilListed(caller.get(), arrivals, text); };
    };
    auto pingPong = [&](const std::wstring& text) -> Step {
        return [&, text] { return SocketPingPong(bare.get(), text); };
    };
    auto shown = [&](const std::wstring& text) -> SameEffect {
        if (!listed) return {};
        return {"list line added and scrolled to",
                [&, text] { return SocketUntilListed(listed.get(), bareList, text); }};
    };
    const std::wstring text = kMessengerText;
    const char* measure = "exchange: socket message, until the listener lists it";
    const char* bareName = "loopback TCP frame ping-pong";
    std::vector<Row> rows{Alternate(measure, "SocketListener", bareName, pingPong(text), through(text),
                                    options.iterations, options.warmUp, shown(text))};
    if (listed)
        rows.push_back(
            ControlsShare(measure, bareName, pingPong(text), shown(text).step, options.iterations, options.warmUp));
    for (const MessageSize& size : kThroughputSizes) {
        Progress(std::string("socket throughput, ") + size.name);
        const std::wstring payload = TextOfBytes(size.bytes);
        const bool fits = size.bytes <= kSocketMaxFrameBytes;
        Row row = Alternate(std::string("throughput: loopback socket, ") + size.name + " messages",
                            fits ? "SocketListener" : "none (64 KB at most)", "socket frame and its 4-byte answer",
                            pingPong(payload), fits ? through(payload) : Step{}, options.iterations / 4,
                            options.warmUp / 2, fits ? shown(payload) : SameEffect{});
        rows.push_back(AsThroughput(row, size.bytes, fits));
    }
    return rows;
}

// --- Shared ring: Ring1's own Send until Ring2 lists the text, and its 100 MB stream --

// The pair's controls, by their fixed ids.
constexpr int kRingSendId = 102;
constexpr int kRingSendBulkId = 103;
constexpr int kRingArrivedId = 105;
constexpr int kRingMessageId = 101;
constexpr double kRingStreamMegabytes = 100;  // what "Send 100 MB" sends, in 1048576 bytes
constexpr int kRingStreamChunks = 1600;
constexpr size_t kRingChunkBytes = 64 * 1024;
constexpr size_t kRingMaxTextBytes = 32798 * sizeof(wchar_t);  // the longest text a record holds
constexpr DWORD kRingStreamTimeoutMs = 60000;

bool Click(HWND button) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, kStepTimeoutMs, &result) != 0;
}

// The bare peer's shared slot, opened by the benchmark: the writer's side.
class BareSlot {
public:
    BareSlot()
        : section_(OpenFileMappingW(FILE_MAP_WRITE, FALSE, kBareSectionName)),
          data_(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kBareDataEventName)),
          done_(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kBareDoneEventName)),
          view_(section_ ? static_cast<char*>(MapViewOfFile(section_.get(), FILE_MAP_WRITE, 0, 0, 0)) : nullptr) {}
    ~BareSlot() {
        if (view_) UnmapViewOfFile(view_);
    }
    BareSlot(const BareSlot&) = delete;
    BareSlot& operator=(const BareSlot&) = delete;
    explicit operator bool() const { return view_ && data_ && done_; }

    // One message into the slot, until the peer has copied it out (and listed it, when asked).
    bool Send(const std::wstring& text, HWND listedIn = nullptr) {
        const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (bytes > kBareMaxMessageBytes) return false;
        const BareSlotHeader header{bytes, listedIn ? 1u : 0u, GetCurrentProcessId()};
        std::memcpy(view_, &header, sizeof header);
        std::memcpy(view_ + sizeof header, text.data(), bytes);
        const LRESULT before = listedIn ? Count(listedIn, LB_GETCOUNT) : 0;
        if (before < 0 || !SetEvent(data_.get())) return false;
        if (listedIn && !SpinUntil([&] { return Count(listedIn, LB_GETCOUNT) > before; }, kStepTimeoutMs)) return false;
        return WaitForSingleObject(done_.get(), kStepTimeoutMs) == WAIT_OBJECT_0;
    }

private:
    common::UniqueHandle section_;
    common::UniqueHandle data_;
    common::UniqueHandle done_;
    char* view_ = nullptr;
};

std::vector<Row> RingRows(HWND peer, const ExchangeOptions& options) {
    Progress("shared ring (Ring1 to Ring2)");
    BareSlot slot;
    if (!slot) {
        Progress("the bare peer's shared memory is missing; no ring row measured");
        return {};
    }
    HWND bareList = GetDlgItem(peer, kBareRingListId);
    Program ring1, ring2;
    HWND form1 = StartProgram(ring1, L"Ring1.exe");
    HWND form2 = form1 ? StartProgram(ring2, L"Ring2.exe") : nullptr;
    HWND box = form1 ? GetDlgItem(form1, kRingMessageId) : nullptr;
    HWND send = form1 ? GetDlgItem(form1, kRingSendId) : nullptr;
    HWND bulk = form1 ? GetDlgItem(form1, kRingSendBulkId) : nullptr;
    HWND arrived = form2 ? GetDlgItem(form2, kRingArrivedId) : nullptr;
    const bool ready = box && send && bulk && arrived;
    // Ring1 keeps the text in its box after a send: it is set once per size. The partner
    // is found within 200 ms of its start; the warm-up waits for that.
    auto through = [&](const std::wstring& text) -> Step {
        DWORD_PTR result = 0;
        if (!ready || !SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                                           kStepTimeoutMs, &result))
            return {};
        return [&] {
            const LRESULT before = Count(arrived, LB_GETCOUNT);
            return before >= 0 && Click(send) &&
                   SpinUntil([&] { return Count(arrived, LB_GETCOUNT) > before; }, kStepTimeoutMs);
        };
    };
    auto bare = [&](const std::wstring& text) -> Step { return [&, text] { return slot.Send(text); }; };
    auto shown = [&](const std::wstring& text) -> SameEffect {
        return {"list line added and scrolled to", [&, text] { return slot.Send(text, bareList); }};
    };
    const std::wstring text = kMessengerText;
    const char* measure = "exchange: ring text, Ring1's Send until Ring2 lists it";
    const char* bareName = "shared memory + SetEvent ping-pong";
    std::vector<Row> rows{Alternate(measure, "Ring1 + Ring2", bareName, bare(text), through(text), options.iterations,
                                    options.warmUp, shown(text))};
    rows.push_back(ControlsShare(measure, bareName, bare(text), shown(text).step, options.iterations, options.warmUp));
    for (const MessageSize& size : kThroughputSizes) {
        Progress(std::string("ring throughput, ") + size.name);
        const std::wstring payload = TextOfBytes(size.bytes);
        const bool fits = size.bytes <= kRingMaxTextBytes;
        Row row = Alternate(std::string("throughput: shared ring, ") + size.name + " messages",
                            fits ? "Ring1 + Ring2" : "none (64 KB at most)", bareName, bare(payload),
                            fits ? through(payload) : Step{}, options.iterations / 4, options.warmUp / 2,
                            fits ? shown(payload) : SameEffect{});
        rows.push_back(AsThroughput(row, size.bytes, fits));
    }
    // The stream: from the click until Ring2 lists its figures (a click only once Ring1's
    // button is enabled again, its stream written), beside as many 64 KB chunks through the
    // bare slot, one at a time.
    Progress("ring stream of 100 MB");
    std::vector<double> rates, bareRates;
    const int streams = options.iterations >= 200 ? 7 : 2;
    const std::wstring chunk = TextOfBytes(kRingChunkBytes);
    for (int i = 0; i < streams; ++i) {
        double start = Now();
        bool ok = true;
        for (int c = 0; ok && c < kRingStreamChunks; ++c) ok = slot.Send(chunk);
        if (ok) bareRates.push_back(kRingStreamMegabytes / (Now() - start));
        if (!ready || !PumpUntil([&] { return IsWindowEnabled(bulk) != FALSE; }, kRingStreamTimeoutMs)) continue;
        const LRESULT before = Count(arrived, LB_GETCOUNT);
        start = Now();
        // Looked at once a millisecond: a look is a message Ring2's window must answer, and
        // a look without pause would slow the stream it measures.
        if (Click(bulk) && PumpUntil([&] { return Count(arrived, LB_GETCOUNT) > before; }, kRingStreamTimeoutMs))
            rates.push_back(kRingStreamMegabytes / (Now() - start));
    }
    Row stream;
    stream.measure = "throughput: shared ring, 100 MB stream in 64 KB chunks (Ring1's Send 100 MB until Ring2's line)";
    stream.program = "Ring1 + Ring2";
    stream.unit = Unit::MegabytesPerSecond;
    stream.goal = {Goal::MaxRatio, 1.5};
    stream.bareName = "1600 chunks of 64 KB through shared memory, one at a time";
    stream.value = Median(rates);
    stream.bare = Median(bareRates);
    rows.push_back(stream);
    return rows;
}

}  // namespace

std::vector<Row> MeasureExchanges(const ExchangeOptions& options) {
    HWND driver = CreateDriverWindow();
    Program peer;
    HWND peerWindow = StartProgram(peer, L"bare_peer.exe");
    if (peerWindow && ClassName(peerWindow) != kBarePeerClass) peerWindow = nullptr;
    std::vector<Row> rows;
    if (!driver || !peerWindow) {
        Progress("the bare peer did not start; no exchange measured");
        return rows;
    }
    auto append = [&rows](std::vector<Row> more) { rows.insert(rows.end(), more.begin(), more.end()); };
    append(RoomMessage(driver, peerWindow, false, options.iterations / 4, options.warmUp));
    append(RoomMessage(driver, peerWindow, true, options.iterations / 4, options.warmUp / 2));
    append(MessengerText(driver, peerWindow, options));
    append(DdeRequest(options));

    const bool com = SUCCEEDED(OleInitialize(nullptr));
    if (com && RegisterBareServer()) {
        rows.push_back(PictureCall(options));
        rows.push_back(ValuesCall(options));
        CloseBareServer();
    }
    if (com) OleUninitialize();

    append(TextRelay(driver, peerWindow, options));
    append(CopyDataText(driver, peerWindow, options));
    append(PipeMessage(peerWindow, options));
    append(SocketMessage(peerWindow, options));
    append(RingRows(peerWindow, options));
    DestroyWindow(driver);
    return rows;
}

}  // namespace bench
