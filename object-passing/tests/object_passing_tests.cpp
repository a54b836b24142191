// Korvel_54_A and Korvel_54_B started for real (or by the system, for a partner's
// request) and driven through their windows: the open-file dialog, the buttons, the
// picture box's pixels on screen and the grid's cells.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <map>
#include <memory>
#include <new>

#include "com_util.h"
#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "dispatch.h"
#include "frmMain.h"
#include "partner_calls.h"
#include "recordset_copy.h"
#include "property_bag.h"
#include "recordset_object.h"
#include "registration.h"
#include "tests/image_files.h"
#include "tests/drive.h"
#include "tests/foreign_recordset.h"
#include "tests/mixed_pair.h"
#include "tests/programs.h"

namespace {

namespace ui = automation;
using namespace object_passing;
using object_passing::testing::ImageFormat;
using object_passing::testing::Quadrants;
using object_passing::testing::ReadListView;
using object_passing::testing::WriteImageFile;
using namespace object_passing::testing;

constexpr std::uint32_t kColours[4] = {Rgb(255, 0, 0), Rgb(0, 160, 0), Rgb(0, 0, 255), Rgb(255, 255, 0)};
// A GIF holds the colours of its palette, a JPEG what its decoder makes of them.
constexpr int kGifTolerance = 16;
constexpr int kJpegTolerance = 40;

// What the screen shows of a window's inner area.
Bitmap Capture(HWND window) {
    RECT inner = ui::ClientRectOf(window);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    Bitmap image(inner.right, inner.bottom, 0);
    const common::WindowDc screen(nullptr);
    common::UniqueDc memory(CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, image.width, -image.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    common::UniqueGdiObject section(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits) return image;
    HGDIOBJ old = SelectObject(memory.get(), section.get());
    BitBlt(memory.get(), 0, 0, image.width, image.height, screen.get(), origin.x, origin.y, SRCCOPY);
    GdiFlush();
    SelectObject(memory.get(), old);
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = pixels[i] & 0xFFFFFF;
    return image;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

struct PixelCase {
    int x, y;  // negative: from the right or bottom edge (-1 is the last pixel)
    std::uint32_t colour;
};

// Waits until the box shows every pixel of the cases; the message names the first miss.
bool ShowsPixels(HWND box, const std::vector<PixelCase>& cases, int tolerance = 0,
                 DWORD timeout = ui::kDefaultTimeout) {
    std::string miss;
    const bool shown = ui::WaitUntil(
        [&] {
            const Bitmap image = Capture(box);
            for (const PixelCase& c : cases) {
                const int x = c.x < 0 ? image.width + c.x : c.x;
                const int y = c.y < 0 ? image.height + c.y : c.y;
                if (x < 0 || y < 0 || x >= image.width || y >= image.height ||
                    !Near(image.At(x, y), c.colour, tolerance)) {
                    char text[96];
                    snprintf(text, sizeof text, "pixel (%d,%d) is %06X, not %06X", x, y,
                             x >= 0 && y >= 0 && x < image.width && y < image.height ? image.At(x, y) : 0u, c.colour);
                    miss = text;
                    return false;
                }
            }
            return true;
        },
        "the picture box to show the picture", timeout);
    if (!shown) ADD_FAILURE() << miss;
    return shown;
}

// The whole class registration of a program, gone from both places it may be written.
void Unregister(const wchar_t* progId) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring classes = L"Software\\Classes\\";
        wchar_t clsid[64] = {};
        LONG size = sizeof clsid;
        if (RegQueryValueW(root, (classes + progId + L"\\CLSID").c_str(), clsid, &size) == ERROR_SUCCESS)
            RegDeleteTreeW(root, (classes + L"CLSID\\" + clsid).c_str());
        RegDeleteTreeW(root, (classes + progId).c_str());
    }
}

HRESULT CallShowPicture(IDispatch* partner, const std::vector<std::uint8_t>& bytes) {
    return object_passing::CallShowPicture(partner, MakeByteArray(bytes));
}

std::vector<std::uint8_t> BagOf(const wchar_t* entry, const Bitmap& picture) {
    PropertyBag bag;
    bag.WritePicture(entry, picture);
    return bag.Contents();
}

// Serves a partner's class from this process while it lives: the pictures that reach
// its ShowPicture are kept for the test to look at.
class StandInPartner : public IClassFactory {
public:
    explicit StandInPartner(const wchar_t* progId) {
        CLSID clsid{};
        serving_ = SUCCEEDED(CLSIDFromProgID(progId, &clsid)) &&
                   SUCCEEDED(CoRegisterClassObject(clsid, this, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    }
    ~StandInPartner() {
        if (serving_) CoRevokeClassObject(cookie_);
    }
    bool Serving() const { return serving_; }
    std::vector<Bitmap> pictures;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** object) override {
        ComPtr<Receiver> created = Adopt(new (std::nothrow) Receiver(pictures));
        if (!created) return E_OUTOFMEMORY;
        return created->QueryInterface(iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    class Receiver : public DispatchObject<_cPassing> {
    public:
        explicit Receiver(std::vector<Bitmap>& pictures) : pictures_(pictures) {}
        STDMETHODIMP ShowPicture(SAFEARRAY** Buff) override {
            const auto bytes = ReadByteArray(Buff ? *Buff : nullptr);
            PropertyBag bag;
            if (bytes && bag.SetContents(*bytes))
                if (auto picture = bag.ReadPicture(L"Image")) pictures_.push_back(std::move(*picture));
            return S_OK;
        }
        STDMETHODIMP ShowValues(IDispatch**) override { return S_OK; }

    private:
        std::vector<Bitmap>& pictures_;
    };
    DWORD cookie_ = 0;
    bool serving_ = false;
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"object-passing-tests\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    std::wstring Path(const wchar_t* name) const { return folder_ + name; }

    std::wstring Picture(const wchar_t* name, int width, int height, ImageFormat format) {
        const std::wstring path = Path(name);
        EXPECT_TRUE(WriteImageFile(path, Quadrants(width, height, kColours), format)) << common::ToUtf8(name);
        return path;
    }

    std::wstring NotAPicture() {
        const std::wstring path = Path(L"notes.bmp");
        common::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const char text[] = "These are notes, not a picture.";
        DWORD written = 0;
        WriteFile(file.get(), text, sizeof text - 1, &written, nullptr);
        return path;
    }

    void ChoosePicture(const ui::Process& program, HWND form, const std::wstring& path) {
        EXPECT_TRUE(object_passing::testing::ChoosePicture(program, form, path))
            << "the open-file dialog did not take " << common::ToUtf8(path);
    }

    object_passing::ComApartment com_;
    std::wstring folder_;
};

// The picture bag cases: what the test box shows for the big and the small picture.
std::vector<PixelCase> BigPictureCut() {
    // 400 x 300 quadrants in a smaller box: the quadrant edges at 200 and 150 show the
    // natural size; the last pixel, still in the fourth quadrant, shows the cut.
    return {{0, 0, kColours[0]},    {199, 10, kColours[0]}, {200, 10, kColours[1]}, {-1, 0, kColours[1]},
            {10, 149, kColours[0]}, {10, 150, kColours[2]}, {-1, -1, kColours[3]}};
}

std::vector<PixelCase> SmallPictureInBackground() {
    const std::uint32_t back = PictureBox::BackColor();
    return {{0, 0, kColours[0]}, {49, 29, kColours[0]}, {50, 30, kColours[3]}, {99, 59, kColours[3]},
            {100, 10, back},     {10, 60, back},        {-1, -1, back}};
}

TEST_F(Fixture, APartnerThatWasNeverRegisteredLeavesOnlyTheOwnWindowChanged) {
    Unregister(kProgIdB);
    const std::wstring small = Picture(L"small.gif", 100, 60, ImageFormat::Gif);
    ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
    Window windowA = FindProgramWindow(kA);
    ASSERT_NE(windowA.form, nullptr);
    EXPECT_EQ(ui::Text(ui::Control(windowA.form, kCommand1)), L"用Byte数组传递图像");
    EXPECT_EQ(ui::Text(ui::Control(windowA.form, kCommand2)), L"用记录集对象传递数据");
    EXPECT_TRUE(IsEmptyGrid(ReadGrid(windowA)));

    ui::Click(ui::Control(windowA.form, kCommand2));
    const Grid first = WaitForGrid(windowA, IsSampleGrid, "A's grid to show the sample");
    ChoosePicture(programA, windowA.form, small);
    ShowsPixels(windowA.Picture1(), SmallPictureInBackground(), kGifTolerance);
    // A second sample shows that the picture's send is over and left no message open.
    ui::Click(ui::Control(windowA.form, kCommand2));
    WaitForGrid(
        windowA, [&](const Grid& g) { return IsSampleGrid(g) && g != first; }, "A's next sample");

    programA.WaitIdle();
    EXPECT_FALSE(IsShowing(kB));
    EXPECT_EQ(programA.FindMessageBox(), nullptr);
    ui::CloseWindow(windowA.form);
    EXPECT_TRUE(programA.WaitForExit());
}

TEST_F(Fixture, PicturesAndRecordsetsReachAPartnerThatTheSystemStarts) {
    const std::wstring big = Picture(L"big.bmp", 400, 300, ImageFormat::Bmp);
    const std::wstring small = Picture(L"small.gif", 100, 60, ImageFormat::Gif);
    const std::wstring photo = Picture(L"photo.jpg", 64, 48, ImageFormat::Jpeg);
    const std::wstring notes = NotAPicture();

    // B registers itself when the user runs it once; then it is closed.
    {
        ui::Process once(ui::ProgramPath(L"Korvel_54_B.exe"));
        HWND form = once.WaitForWindow(L"", kB);
        ui::CloseWindow(form);
        ASSERT_TRUE(once.WaitForExit());
    }
    ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
    Window windowA = FindProgramWindow(kA);
    ASSERT_NE(windowA.form, nullptr);
    const std::vector<PixelCase> empty = {{0, 0, PictureBox::BackColor()}, {-1, -1, PictureBox::BackColor()}};
    ShowsPixels(windowA.Picture1(), empty);

    // Cancelling, or a file that is no picture, sends nothing and starts nobody.
    ChoosePicture(programA, windowA.form, L"");
    ChoosePicture(programA, windowA.form, notes);
    EXPECT_FALSE(IsShowing(kB));
    ShowsPixels(windowA.Picture1(), empty);

    // The system starts B; its window opens with the empty grid and shows the picture
    // cut at the box's size.
    ChoosePicture(programA, windowA.form, big);
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr);
    ShowsPixels(windowB.Picture1(), BigPictureCut());
    ShowsPixels(windowA.Picture1(), BigPictureCut());
    EXPECT_TRUE(IsEmptyGrid(ReadGrid(windowB)));
    EXPECT_EQ(ui::Text(ui::Control(windowB.form, kCommand1)), L"用Byte数组传递图像");

    ChoosePicture(programA, windowA.form, small);
    ShowsPixels(windowB.Picture1(), SmallPictureInBackground(), kGifTolerance);
    // A JPEG arrives as the bitmap A's box shows (colours as the decoder gives them);
    // the quadrant edges and the background at x 70 tell it from the GIF before it.
    ChoosePicture(programA, windowA.form, photo);
    const std::uint32_t back = PictureBox::BackColor();
    const std::vector<PixelCase> jpeg = {
        {4, 4, kColours[0]}, {40, 10, kColours[1]}, {60, 44, kColours[3]}, {70, 10, back}, {-1, -1, back}};
    ShowsPixels(windowB.Picture1(), jpeg, kJpegTolerance);

    // Cancelling after an earlier choice, or a file that is no picture, sends nothing
    // again: B keeps the picture that another caller (this test) put there since.
    ComPtr<IDispatch> caller = CreateObject(kProgIdB);
    ASSERT_TRUE(caller);
    ASSERT_EQ(CallShowPicture(caller.Get(), BagOf(L"Image", Bitmap(30, 20, kColours[1]))), S_OK);
    caller.Reset();
    const std::vector<PixelCase> callers = {{0, 0, kColours[1]}, {29, 19, kColours[1]}, {30, 20, back}};
    ShowsPixels(windowB.Picture1(), callers);
    ChoosePicture(programA, windowA.form, L"");
    ChoosePicture(programA, windowA.form, notes);
    ShowsPixels(windowA.Picture1(), jpeg, kJpegTolerance);

    // The recordset: both grids show the same 8 records; a second click, later ones.
    // Its arrival also tells that A has finished with the clicks before it.
    ui::Click(ui::Control(windowA.form, kCommand2));
    const Grid first = WaitForGrid(windowB, IsSampleGrid, "B's grid to show the sample");
    ShowsPixels(windowB.Picture1(), callers);
    EXPECT_EQ(ReadGrid(windowA), first);
    ui::Click(ui::Control(windowA.form, kCommand2));
    const Grid second = WaitForGrid(
        windowB, [&](const Grid& g) { return IsSampleGrid(g) && g != first; }, "B's grid to show the later sample");
    EXPECT_EQ(ReadGrid(windowA), second);

    // Closing B ends it at once; the next send starts it again.
    ui::CloseWindow(windowB.form);
    EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
    ui::Click(ui::Control(windowA.form, kCommand2));
    WaitForGrid(
        windowA, [&](const Grid& g) { return IsSampleGrid(g) && g != second; }, "A's next sample");
    Window restarted = FindProgramWindow(kB);
    ASSERT_NE(restarted.form, nullptr);
    const Grid third = WaitForGrid(restarted, IsSampleGrid, "the restarted B to show the sample");
    EXPECT_EQ(ReadGrid(windowA), third);

    // And the other way: B's records reach A.
    SendNewSample(restarted, windowA, third);

    ui::CloseWindow(restarted.form);
    EXPECT_TRUE(restarted.Ended(ui::kDefaultTimeout));

    // With this test serving B's class in B's place, the bag itself is seen: it holds
    // what A's box shows, at the box's size, whatever the size of the file's picture.
    {
        const long before = liveDispatchObjects;
        StandInPartner standIn(kProgIdB);
        ASSERT_TRUE(standIn.Serving());
        const RECT box = ui::ClientRectOf(windowA.Picture1());
        for (const std::wstring& file : {big, small}) {
            standIn.pictures.clear();
            ChoosePicture(programA, windowA.form, file);
            ASSERT_TRUE(ui::WaitUntil([&] { return !standIn.pictures.empty(); }, "A's bag at the stand-in"));
            const Bitmap& sent = standIn.pictures.front();
            EXPECT_EQ(sent.width, box.right) << common::ToUtf8(file);
            EXPECT_EQ(sent.height, box.bottom) << common::ToUtf8(file);
            EXPECT_TRUE(sent.pixels == Capture(windowA.Picture1()).pixels) << common::ToUtf8(file);
            // A let go of the object it made for the send, and so it is gone.
            EXPECT_TRUE(
                ui::WaitUntil([&] { return liveDispatchObjects == before; }, "A's object at the stand-in to go"))
                << common::ToUtf8(file);
        }
    }
    ui::CloseWindow(windowA.form);
    EXPECT_TRUE(programA.WaitForExit());
}

// The test plays a partner of its own: a bag built here, and a recordset object living
// in this process, which B reads only through its members.
TEST_F(Fixture, AnyCallerSeesSuccessForBadBagsAndBKeepsItsOwnCopyOfAnyRecordset) {
    ui::Process programB(ui::ProgramPath(L"Korvel_54_B.exe"));
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr);
    // B serves its class once it waits for input; a request before that would start
    // another copy.
    programB.WaitIdle();
    ComPtr<IDispatch> partner = CreateObject(kProgIdB);
    ASSERT_TRUE(partner);

    const Bitmap small = Quadrants(100, 60, kColours);
    ASSERT_EQ(CallShowPicture(partner.Get(), BagOf(L"Image", small)), S_OK);
    ShowsPixels(windowB.Picture1(), SmallPictureInBackground());
    const Bitmap shown = Capture(windowB.Picture1());

    std::vector<std::uint8_t> cutShort = BagOf(L"Image", small);
    cutShort.resize(cutShort.size() - 4);
    struct BadBag {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const BadBag kBadBags[] = {
        {"a bag without the entry Image", BagOf(L"Picture", Quadrants(40, 40, {0, 0, 0, 0}))},
        {"an empty byte array", {}},
        {"bytes that are no bag", {'n', 'o', ' ', 'b', 'a', 'g'}},
        {"a bag cut short", cutShort},
    };
    for (const BadBag& bag : kBadBags) {
        EXPECT_EQ(CallShowPicture(partner.Get(), bag.bytes), S_OK) << bag.what;
        EXPECT_EQ(Capture(windowB.Picture1()).pixels, shown.pixels) << bag.what;
    }

    // A recordset of other fields, with a Null; B's copy stays after ours is gone.
    auto records = std::make_shared<Recordset>();
    records->AppendField({L"名称", adVarWChar, 20, adFldUnspecified});
    records->AppendField({L"n", 3 /* adInteger */, 4, adFldUnspecified});
    records->Open();
    const FieldValue kRows[][2] = {{L"甲", L"1"}, {L"乙", std::nullopt}, {L"", L"-7"}};
    for (const auto& row : kRows) {
        records->AddNew();
        records->SetValue(0, row[0]);
        records->SetValue(1, row[1]);
    }
    const long before = liveDispatchObjects;
    ComPtr<_Recordset> object = NewRecordsetObject(records);
    EXPECT_EQ(CallShowValues(partner.Get(), object.Get()), S_OK);
    object.Reset();
    records.reset();
    EXPECT_TRUE(
        ui::WaitUntil([&] { return liveDispatchObjects == before; }, "our recordset to go once B let go of it"));
    const Grid expected = {{L"", L"名称", L"n"}, {L"", L"甲", L"1"}, {L"", L"乙", L""}, {L"", L"", L"-7"}};
    EXPECT_EQ(ReadGrid(windowB), expected);

    // An object that is no recordset: the call fails and the grid keeps its records.
    EXPECT_TRUE(FAILED(CallShowValues(partner.Get(), partner.Get())));
    EXPECT_EQ(ReadGrid(windowB), expected);

    // Closing the window ends B at once although we still hold its object.
    ui::CloseWindow(windowB.form);
    EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
    EXPECT_TRUE(FAILED(CallShowPicture(partner.Get(), BagOf(L"Image", small))));
}

// The grid a foreign recordset of that many records shows: f1, f2, f3 and its values.
Grid ForeignGrid(int records) {
    Grid grid{{L"", L"f1", L"f2", L"f3"}};
    for (int r = 0; r < records; ++r)
        grid.push_back({L"", object_passing::testing::ForeignValue(r, 0), object_passing::testing::ForeignValue(r, 1),
                        object_passing::testing::ForeignValue(r, 2)});
    return grid;
}

// Another program passes B a recordset of its own (foreign_recordset.exe) and waits for
// the call; meanwhile B's window must answer every sent message. The exit code tells
// how the call ended.
struct ForeignRun {
    DWORD exitCode = STILL_ACTIVE;
    int unanswered = 0;  // sent messages B's window did not answer within two seconds
    int probes = 0;
};

// Waits for the foreign program as long as B may take with that many fields (its limit
// grows with each field it reads member by member), and half a minute more to start it.
ForeignRun PassForeignRecordset(HWND form, const wchar_t* kind, int records,
                                int fields = object_passing::testing::kForeignFields) {
    const DWORD timeout = kCopyLimitMs + static_cast<DWORD>(fields) * kFieldReadAllowanceMs + 30000;
    ui::Process foreign(
        ui::ProgramPath(L"foreign_recordset.exe"),
        std::wstring(kProgIdB) + L" " + kind + L" " + std::to_wstring(records) + L" " + std::to_wstring(fields));
    ForeignRun run;
    const ULONGLONG end = GetTickCount64() + timeout;
    while (foreign.Running() && GetTickCount64() < end) {
        DWORD_PTR result = 0;
        ++run.probes;
        if (!SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result)) ++run.unanswered;
        Sleep(100);
    }
    if (foreign.WaitForExit(1000)) run.exitCode = foreign.ExitCode();
    return run;
}

// A recordset of ours with one record, passed by this test: shown once B is free again.
HRESULT PassOneRecord(const wchar_t* value) {
    auto records = std::make_shared<Recordset>();
    records->AppendField({L"mine", adVarChar, 10, adFldUnspecified});
    records->Open();
    records->AddNew();
    records->SetValue(0, value);
    ComPtr<_Recordset> object = NewRecordsetObject(records);
    ComPtr<IDispatch> partner = CreateObject(kProgIdB);
    if (!partner) return E_FAIL;
    return CallShowValues(partner.Get(), object.Get());
}

// A program of B's own, started by hand, for the foreign callers.
struct ProgramB {
    ui::Process process{ui::ProgramPath(L"Korvel_54_B.exe")};
    Window window = FindProgramWindow(kB);
    ProgramB() { process.WaitIdle(); }
    ~ProgramB() {
        ui::CloseWindow(window.form);
        EXPECT_TRUE(window.Ended(ui::kDefaultTimeout));
    }
};

TEST_F(Fixture, ForeignRecordsetsShowWithOrWithoutGetRows) {
    ProgramB b;
    ASSERT_NE(b.window.form, nullptr);
    // Read record by record (no GetRows), then in one GetRows call, also 5000 records.
    struct Honest {
        const wchar_t* kind;
        int records;
    };
    for (const Honest& h : {Honest{L"plain", 20}, Honest{L"getrows", 30}, Honest{L"getrows", 5000}}) {
        const std::string what = common::ToUtf8(h.kind) + " " + std::to_string(h.records);
        const ForeignRun run = PassForeignRecordset(b.window.form, h.kind, h.records);
        EXPECT_EQ(run.exitCode, 0u) << what << ": the call succeeds";
        EXPECT_EQ(run.unanswered, 0) << what;
        EXPECT_EQ(ReadGrid(b.window), ForeignGrid(h.records)) << what;
    }
}

TEST_F(Fixture, NoLyingRecordsetHoldsBOrChangesItsGrid) {
    ProgramB b;
    ASSERT_NE(b.window.form, nullptr);
    ASSERT_EQ(PassForeignRecordset(b.window.form, L"plain", 20).exitCode, 0u);
    const Grid shown = ReadGrid(b.window);
    ASSERT_EQ(shown, ForeignGrid(20));

    // Each liar's call fails within B's limit, B's window answers throughout, and the grid
    // keeps the records it showed.
    struct Liar {
        const wchar_t* kind;
        const char* what;
    };
    const Liar kLiars[] = {
        {L"endless", "no GetRows, EOF never true"},
        {L"huge-count", "a million fields"},
        {L"slow", "every member takes 400 ms"},
        {L"getrows-text", "GetRows answers a text"},
        {L"getrows-vector", "GetRows answers one dimension"},
        {L"getrows-wrong-fields", "GetRows answers 5 fields of 3"},
        {L"getrows-too-many", "GetRows answers 200000 records"},
    };
    for (const Liar& liar : kLiars) {
        const ULONGLONG start = GetTickCount64();
        const ForeignRun run = PassForeignRecordset(b.window.form, liar.kind, 10);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_EQ(run.exitCode, 1u) << liar.what << ": the call fails";
        EXPECT_EQ(run.unanswered, 0) << liar.what << ": of " << run.probes << " sent messages";
        // B's limit at most (with the time it gives records read one by one), and some
        // seconds to start the liar and create B's object under Wine.
        EXPECT_LT(took, kCopyLimitMs + kForeignFields * kFieldReadAllowanceMs + kRecordsAllowanceMs + 6000)
            << liar.what;
        EXPECT_EQ(ReadGrid(b.window), shown) << liar.what;
    }
}

// A GetRows that does not answer for 30 s: B gives up on it within its limit, serves
// another caller's recordset long before the liar wakes up, and answers throughout.
TEST_F(Fixture, AHangingGetRowsHoldsBNoLongerThanItsLimit) {
    ProgramB b;
    ASSERT_NE(b.window.form, nullptr);
    common::UniqueHandle inGetRows(CreateEventW(nullptr, TRUE, FALSE, object_passing::testing::kHangingEventName));
    ASSERT_TRUE(inGetRows);
    ui::Process hanging(ui::ProgramPath(L"foreign_recordset.exe"), std::wstring(kProgIdB) + L" hang 10");
    // The liar tells when its call has reached GetRows; starting it takes a second or
    // two, far longer on a loaded machine.
    ASSERT_TRUE(ui::WaitUntil([&] { return WaitForSingleObject(inGetRows.get(), 0) == WAIT_OBJECT_0; },
                              "the hanging call to reach GetRows", 120000));
    const ULONGLONG reached = GetTickCount64();

    // Our calls are refused while B waits for the liar, and succeed again once B has given
    // up on it: within its limit (5.7 s for three fields) and some room for the machine.
    bool refused = false;
    int unanswered = 0;
    ULONGLONG servedAgain = 0;
    ui::WaitUntil(
        [&] {
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(b.window.form, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result)) ++unanswered;
            if (FAILED(PassOneRecord(L"free"))) {
                refused = true;
                return false;
            }
            servedAgain = GetTickCount64();
            return true;
        },
        "B to serve another caller after the hanging call", 30000);
    EXPECT_TRUE(refused) << "a call while B waited for the liar was served";
    ASSERT_NE(servedAgain, 0u) << "B did not serve another caller after the hanging call";
    EXPECT_LT(servedAgain - reached, 7000u) << "B is held no longer than its limit";
    EXPECT_TRUE(hanging.Running()) << "the liar still sleeps in its GetRows";
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(ReadGrid(b.window), (Grid{{L"", L"mine"}, {L"", L"free"}}));
    hanging.Kill();
}

// The grid's row of a foreign record (or, for -1, its header) of that many fields.
std::vector<std::wstring> ForeignRow(int record, int fields) {
    std::vector<std::wstring> row{L""};
    for (int f = 0; f < fields; ++f)
        row.push_back(record < 0 ? L"f" + std::to_wstring(f + 1)
                                 : object_passing::testing::ForeignValue(record, f, fields));
    return row;
}

// As many fields as a copy takes: their descriptions are read one by one (the foreign
// recordset has no FieldDescriptions), some ten calls back a field, and the time B
// allows grows with that work, not for a slow caller; the records then come in one
// GetRows call, or record by record without it.
TEST_F(Fixture, ForeignRecordsetsOf255FieldsShow) {
    ui::Process programB(ui::ProgramPath(L"Korvel_54_B.exe"));
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr);
    programB.WaitIdle();

    struct Wide {
        const wchar_t* kind;
        int records;
    };
    constexpr int kFields = kMaxCopiedFields;
    for (const Wide& w : {Wide{L"plain", 1}, Wide{L"getrows", 1}, Wide{L"getrows", 1000}}) {
        const std::string what = common::ToUtf8(w.kind) + " " + std::to_string(w.records) + " x 255";
        const ULONGLONG start = GetTickCount64();
        const ForeignRun run = PassForeignRecordset(windowB.form, w.kind, w.records, kFields);
        std::printf("%s: %llu ms\n", what.c_str(), GetTickCount64() - start);
        EXPECT_EQ(run.exitCode, 0u) << what << ": the call succeeds";
        EXPECT_EQ(run.unanswered, 0) << what;
        EXPECT_EQ(object_passing::testing::ListViewRows(windowB.FG()), w.records) << what;
        for (int record : {-1, 0, w.records / 2, w.records - 1})
            EXPECT_EQ(object_passing::testing::ReadListViewRow(windowB.FG(), record), ForeignRow(record, kFields))
                << what << ", record " << record;
    }

    ui::CloseWindow(windowB.form);
    EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
}

// The default value of a key under a hive's classes, or "(none)" when the key is missing;
// a class or interface key as the programs of one architecture see it (view).
std::wstring ClassesValue(HKEY root, const std::wstring& key, REGSAM view = ProgramsView()) {
    return DefaultValue(root, L"Software\\Classes\\" + key, view);
}

void SetClassesValue(HKEY root, const std::wstring& key, const std::wstring& data, REGSAM view) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                              nullptr, &opened, nullptr),
              ERROR_SUCCESS)
        << common::ToUtf8(key);
    RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

void DeleteClassesKey(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY opened = nullptr;
    const std::wstring path = L"Software\\Classes\\" + key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &opened) != ERROR_SUCCESS) return;
    RegDeleteTreeW(opened, nullptr);
    RegCloseKey(opened);
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

// Runs a program with a switch; it must end by itself without ever showing a window.
DWORD RunSwitch(const wchar_t* exe, const wchar_t* option) {
    ui::Process program(ui::ProgramPath(exe), option);
    bool showed = false;
    ui::WaitUntil(
        [&] {
            showed = showed || !ui::TopWindows(program.Id(), true).empty();
            return !program.Running();
        },
        common::ToUtf8(exe) + " " + common::ToUtf8(option) + " to end");
    EXPECT_FALSE(showed) << common::ToUtf8(exe) << " " << common::ToUtf8(option) << " showed a window";
    return program.WaitForExit() ? program.ExitCode() : STILL_ACTIVE;
}

struct Registered {
    std::wstring progId, clsid, libid;
};

// What a program registered, read back from the machine's classes (where Wine looks), in
// the program's own view.
Registered ReadRegistration(const wchar_t* progId, REGSAM view = ProgramsView()) {
    Registered r{progId, ClassesValue(HKEY_LOCAL_MACHINE, std::wstring(progId) + L"\\CLSID", view), L""};
    r.libid = ClassesValue(HKEY_LOCAL_MACHINE, L"CLSID\\" + r.clsid + L"\\TypeLib", view);
    return r;
}

bool Resolves(const wchar_t* progId) {
    CLSID clsid{};
    return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

// Nothing of the program's registration is left in either hive or view; the shared
// interface key may stay only where it names the other program's type library.
void ExpectNothingLeft(const Registered& r, const char* what) {
    const std::wstring iface = L"Interface\\" + GuidText(__uuidof(_cPassing));
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (REGSAM view : {RegistryView(Platform::Win32), RegistryView(Platform::Win64)}) {
            const std::string where = std::string(what) + (root == HKEY_CURRENT_USER ? " HKCU" : " HKLM") +
                                      (view == KEY_WOW64_32KEY ? ", 32-bit view" : ", 64-bit view");
            EXPECT_EQ(ClassesValue(root, r.progId, view), L"(none)") << where;
            EXPECT_EQ(ClassesValue(root, L"CLSID\\" + r.clsid, view), L"(none)") << where;
            EXPECT_EQ(ClassesValue(root, L"TypeLib\\" + r.libid, view), L"(none)") << where;
            EXPECT_NE(ClassesValue(root, iface + L"\\TypeLib", view), r.libid) << where;
        }
}

TEST_F(Fixture, RegserverRegistersAndUnregserverRemovesEveryKeyWithoutAWindow) {
    ASSERT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/regserver"), 0u);
    ASSERT_EQ(RunSwitch(L"Korvel_54_B.exe", L"-RegServer"), 0u);
    const Registered a = ReadRegistration(L"Korvel_54_A.cPassing");
    const Registered b = ReadRegistration(kProgIdB);
    ASSERT_TRUE(Resolves(a.progId.c_str()));
    ASSERT_TRUE(Resolves(kProgIdB));
    EXPECT_EQ(ClassesValue(HKEY_LOCAL_MACHINE, L"CLSID\\" + a.clsid + L"\\LocalServer32"),
              L"\"" + ui::ProgramPath(L"Korvel_54_A.exe") + L"\"");
    EXPECT_EQ(ClassesValue(HKEY_CURRENT_USER, a.progId + L"\\CLSID"), a.clsid) << "the user's entry too";
    EXPECT_NE(a.libid, b.libid);

    // A goes; B, registered after it, keeps working with the interface it shares.
    EXPECT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/unregserver"), 0u);
    EXPECT_FALSE(Resolves(a.progId.c_str()));
    ExpectNothingLeft(a, "A");
    EXPECT_TRUE(Resolves(kProgIdB));
    EXPECT_EQ(ClassesValue(HKEY_LOCAL_MACHINE, L"Interface\\" + GuidText(__uuidof(_cPassing)) + L"\\TypeLib"), b.libid);

    EXPECT_EQ(RunSwitch(L"Korvel_54_B.exe", L"/unregserver"), 0u);
    EXPECT_FALSE(Resolves(kProgIdB));
    ExpectNothingLeft(b, "B");
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        EXPECT_EQ(ClassesValue(root, L"Interface\\" + GuidText(__uuidof(_cPassing))), L"(none)");
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(RunSwitch(L"Korvel_54_B.exe", L"/unregserver"), 0u);

    // An ordinary start registers again, as every run does.
    ui::Process programB(ui::ProgramPath(L"Korvel_54_B.exe"));
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr);
    programB.WaitIdle();
    EXPECT_TRUE(Resolves(kProgIdB));
    ui::CloseWindow(windowB.form);
    EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
}

// A copy of the other architecture (played by the keys it writes, with a path of its own)
// keeps its registration while this build's A registers and unregisters: its type library
// entry, its class key in its view, the ProgID and the library key both share.
TEST_F(Fixture, OneArchitecturesRegistrationLeavesTheOtherArchitecturesCopyRegistered) {
    Unregister(kProgIdB);  // no partner library to hand the interface to
    ASSERT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/regserver"), 0u);
    const std::wstring programA = ui::ProgramPath(L"Korvel_54_A.exe");
    const Platform own = ProgramPlatform(programA);
    const Platform other = OtherPlatform(own);
    const REGSAM otherView = RegistryView(other);
    const Registered a = ReadRegistration(L"Korvel_54_A.cPassing");
    ASSERT_NE(a.libid, L"(none)");
    const std::wstring entries = L"TypeLib\\" + a.libid + L"\\1.0\\0\\";
    const std::wstring otherEntry = entries + PlatformKey(other);
    const std::wstring otherServer = L"CLSID\\" + a.clsid + L"\\LocalServer32";
    const std::wstring iface = L"Interface\\" + GuidText(__uuidof(_cPassing)) + L"\\TypeLib";
    const std::wstring otherCopy = L"C:\\Korvel other build\\Korvel_54_A.exe";
    const HKEY kHives[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    auto hive = [](HKEY root) { return root == HKEY_CURRENT_USER ? "HKCU" : "HKLM"; };
    // The class and interface keys are one per architecture on a 64-bit system; Windows
    // (7 and later) keeps the current user's that way too, Wine one key for both.
    auto twoViews = [](HKEY root) {
        return TwoArchitectures() && (root == HKEY_LOCAL_MACHINE || ui::WindowsOrWine(true, false));
    };

    // An earlier build wrote its own file as the other platform's library: that goes.
    SetClassesValue(HKEY_LOCAL_MACHINE, otherEntry, programA, 0);
    ASSERT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/regserver"), 0u);
    EXPECT_EQ(ClassesValue(HKEY_LOCAL_MACHINE, otherEntry), L"(none)");

    // The other copy registers; then this one registers again and leaves it be.
    for (HKEY root : kHives) {
        SetClassesValue(root, otherEntry, otherCopy, 0);
        SetClassesValue(root, otherServer, L"\"" + otherCopy + L"\"", otherView);
        SetClassesValue(root, iface, a.libid, otherView);
    }
    ASSERT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/regserver"), 0u);
    for (HKEY root : kHives) {
        EXPECT_EQ(ClassesValue(root, otherEntry), otherCopy) << hive(root);
        EXPECT_EQ(ClassesValue(root, entries + PlatformKey(own)), programA) << hive(root);
        // One key for both: the copy registered last is the one the system starts.
        EXPECT_EQ(ClassesValue(root, otherServer, otherView), L"\"" + (twoViews(root) ? otherCopy : programA) + L"\"")
            << hive(root);
    }

    // This one unregisters: what it shares with the other copy stays, and where the two
    // see one class key, it starts the other copy from now on.
    ASSERT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/unregserver"), 0u);
    EXPECT_TRUE(Resolves(L"Korvel_54_A.cPassing"));
    for (HKEY root : kHives) {
        EXPECT_EQ(ClassesValue(root, otherEntry), otherCopy) << hive(root);
        EXPECT_EQ(ClassesValue(root, entries + PlatformKey(own)), L"(none)") << hive(root);
        EXPECT_EQ(ClassesValue(root, L"TypeLib\\" + a.libid + L"\\1.0"), L"Korvel_54_A") << hive(root);
        EXPECT_EQ(ClassesValue(root, L"Korvel_54_A.cPassing\\CLSID"), a.clsid) << hive(root);
        EXPECT_EQ(ClassesValue(root, otherServer, otherView), L"\"" + otherCopy + L"\"") << hive(root);
        EXPECT_EQ(ClassesValue(root, iface, otherView), a.libid) << hive(root);
        if (twoViews(root)) {
            EXPECT_EQ(ClassesValue(root, L"CLSID\\" + a.clsid, ProgramsView()), L"(none)") << hive(root);
            EXPECT_NE(ClassesValue(root, iface, ProgramsView()), a.libid) << hive(root);
        }
    }

    // Once the other copy is gone too, unregistering leaves nothing.
    for (HKEY root : kHives) {
        DeleteClassesKey(root, otherEntry, 0);
        DeleteClassesKey(root, L"CLSID\\" + a.clsid, otherView);
        DeleteClassesKey(root, L"Interface\\" + GuidText(__uuidof(_cPassing)), otherView);
    }
    EXPECT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/unregserver"), 0u);
    EXPECT_FALSE(Resolves(L"Korvel_54_A.cPassing"));
    ExpectNothingLeft(a, "A");
}

// The check a mixed run makes of a 32-bit and a 64-bit program, made here of the pair of
// this build, so that it stays sound between mixed runs.
TEST_F(Fixture, ThePairCheckOfMixedRunsHoldsForThePairOfThisBuild) {
    ExpectPairTalksThroughActivation(ui::ProgramPath(L"Korvel_54_A.exe"), ui::ProgramPath(L"Korvel_54_B.exe"));
}

// A foreign program sends A a few megabytes in one message (a 3 MB WM_COPYDATA to its
// window, a text of 2 M characters into the file dialog's name box), which the programs
// of the suite with a 2 MB stack cannot take under Wine: A goes on, answers, keeps what
// it showed and still sends.
TEST_F(Fixture, OversizedMessagesNeitherEndAStallItNorLoseWhatItShows) {
    ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
    Window windowA = FindProgramWindow(kA);
    ASSERT_NE(windowA.form, nullptr);
    programA.WaitIdle();
    ui::Click(ui::Control(windowA.form, kCommand2));
    const Grid sample = WaitForGrid(windowA, IsSampleGrid, "A's grid to show its sample");
    const Bitmap picture = Capture(windowA.Picture1());

    ui::Attack(L"copydata " + ui::HandleArgument(windowA.form) + L" 3145728");
    EXPECT_TRUE(programA.Running()) << "after the 3 MB WM_COPYDATA";
    EXPECT_TRUE(ui::Answers(windowA.form)) << "after the 3 MB WM_COPYDATA";

    ui::Click(ui::Control(windowA.form, kCommand1));
    HWND dialog = programA.WaitForMessageBox();
    ASSERT_NE(dialog, nullptr) << "the open-file dialog";
    HWND name = object_passing::testing::FileNameBox(dialog);
    ASSERT_NE(name, nullptr);
    // Under Wine the name box lays the 2 M characters out and draws them in A's thread: A
    // answers about 3 s after the attack begins with a core to itself, and many times that
    // while every core is shared by other test programs, as in two full runs side by side
    // (nearly 20 s seen). A stalled program never gets through it; a busy one does within
    // this bound: it answers, and none of the dialog's windows is left to draw.
    constexpr DWORD kHugeTextDrawn = 90000;
    const ULONGLONG sentAt = GetTickCount64();
    ui::Attack(L"settext " + ui::HandleArgument(name) + L" 2097152");
    EXPECT_TRUE(programA.Running()) << "after the 2 M-character WM_SETTEXT";
    EXPECT_TRUE(ui::Answers(dialog, kHugeTextDrawn)) << "the dialog, after the 2 M-character WM_SETTEXT";
    ui::WaitUntil(
        [&] {
            for (HWND w = name; w && w != GetParent(dialog); w = GetParent(w))
                if (GetUpdateRect(w, nullptr, FALSE)) return false;
            return true;
        },
        "the name box to draw the text", kHugeTextDrawn);
    std::printf("A answered and drew the text %llu ms after the 2 M-character WM_SETTEXT was sent\n",
                static_cast<unsigned long long>(GetTickCount64() - sentAt));
    EXPECT_TRUE(ui::Answers(windowA.form, kHugeTextDrawn)) << "after the 2 M-character WM_SETTEXT";
    // What the user types still arrives; cancelling sends nothing.
    ui::SetText(name, L"");
    ui::TypeText(name, L"kept.bmp");
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::Text(name) == L"kept.bmp"; }, "typed keys in the name box"));
    ui::Click(ui::Control(dialog, IDCANCEL));
    EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(dialog); }, "the dialog to close"));

    programA.WaitIdle();
    EXPECT_TRUE(programA.Running());
    EXPECT_EQ(ReadGrid(windowA), sample);
    EXPECT_EQ(Capture(windowA.Picture1()).pixels, picture.pixels);
    EXPECT_EQ(ui::Text(windowA.form), L"Korvel_54_A");
    EXPECT_EQ(ui::Text(ui::Control(windowA.form, kCommand1)), L"用Byte数组传递图像");
    ui::Click(ui::Control(windowA.form, kCommand2));
    WaitForGrid(
        windowA, [&](const Grid& g) { return IsSampleGrid(g) && g != sample; }, "A's next sample");

    ui::CloseWindow(windowA.form);
    EXPECT_TRUE(programA.WaitForExit());
    // The partner the sends started, if it is registered here.
    if (IsShowing(kB)) {
        Window windowB = FindProgramWindow(kB);
        ui::CloseWindow(windowB.form);
        EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
    }
}

// The same message once both programs have used COM: A made a records call, B served
// it (started by the user, or by the system for A's call). Both refuse or take it and go
// on as before, and keep talking to each other. Under Wine the data of a message sent
// from another process is copied below the receiving thread's stack pointer; with the
// 2 MB stack of the other programs a 3 MB copy reached the heap, which COM had grown,
// and ended the program without a word.
TEST_F(Fixture, OversizedMessageAfterARecordsCallEndsNeitherProgram) {
    struct Case {
        const char* what;
        bool userStartsB;
    };
    for (const Case& c : {Case{"B started by the user", true}, Case{"B started by the system", false}}) {
        ui::Process startedB;
        if (c.userStartsB) {
            startedB = ui::Process(ui::ProgramPath(L"Korvel_54_B.exe"));
            ASSERT_NE(startedB.WaitForWindow(L"", kB), nullptr) << c.what;
            startedB.WaitIdle();
        }
        ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
        Window windowA = FindProgramWindow(kA);
        ASSERT_NE(windowA.form, nullptr) << c.what;
        programA.WaitIdle();
        ui::Click(ui::Control(windowA.form, kCommand2));
        Window windowB = FindProgramWindow(kB);
        ASSERT_NE(windowB.form, nullptr) << c.what;
        const Grid sample = WaitForGrid(windowB, IsSampleGrid, c.what + std::string(": B's grid to show A's sample"));
        programA.WaitIdle();

        for (const Window* w : {&windowA, &windowB}) {
            const char* who = w == &windowA ? "A" : "B";
            ui::Attack(L"copydata " + ui::HandleArgument(w->form) + L" 3145728");
            EXPECT_FALSE(w->Ended(0)) << c.what << ": " << who << " after the 3 MB WM_COPYDATA";
            EXPECT_TRUE(ui::Answers(w->form)) << c.what << ": " << who;
            EXPECT_EQ(ReadGrid(*w), sample) << c.what << ": " << who;
        }
        EXPECT_EQ(programA.FindMessageBox(), nullptr) << c.what;

        // Still partners: A's next sample reaches B, and B's reaches A.
        ui::Click(ui::Control(windowA.form, kCommand2));
        const Grid next = WaitForGrid(
            windowB, [&](const Grid& g) { return IsSampleGrid(g) && g != sample; }, c.what + std::string(": A's next"));
        EXPECT_EQ(ReadGrid(windowA), next) << c.what;
        ui::Click(ui::Control(windowB.form, kCommand2));
        WaitForGrid(
            windowA, [&](const Grid& g) { return IsSampleGrid(g) && g != next; }, c.what + std::string(": B's sample"));

        ui::CloseWindow(windowB.form);
        EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout)) << c.what;
        ui::CloseWindow(windowA.form);
        EXPECT_TRUE(programA.WaitForExit()) << c.what;
    }
}

// Handles a process holds, by kind. GetProcessHandleCount gives 0 under Wine; the
// system's handle table (SystemHandleInformation, class 16) lists every handle with its
// owner and the number of its kind.
struct HandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT value;
    PVOID object;
    ULONG access;
};

std::map<int, int> HandlesByKind(DWORD processId) {
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::map<int, int> kinds;
    if (!query) return kinds;
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status < 0) return kinds;
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
    for (ULONG i = 0; i < count; ++i)
        if (entries[i].processId == static_cast<USHORT>(processId)) ++kinds[entries[i].objectType];
    return kinds;
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Handles of one kind that a process gained.
int Gained(const std::map<int, int>& before, const std::map<int, int>& after, int kind) {
    const auto was = before.find(kind);
    const auto is = after.find(kind);
    return (is == after.end() ? 0 : is->second) - (was == before.end() ? 0 : was->second);
}

int GainedInAll(const std::map<int, int>& before, const std::map<int, int>& after) {
    int gained = 0;
    std::map<int, int> kinds = before;
    for (const auto& kind : after) kinds[kind.first];
    for (const auto& kind : kinds) gained += Gained(before, after, kind.first);
    return gained;
}

// The kind number of a registry key in the system's handle table.
int RegistryKeyKind() {
    const auto without = HandlesByKind(GetCurrentProcessId());
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    const auto with = HandlesByKind(GetCurrentProcessId());
    RegCloseKey(key);
    for (const auto& kind : with)
        if (Gained(without, with, kind.first) == 1) return kind.first;
    return -1;
}

// Picture sends hold no handle of ours: what A gains per send is what the open-file
// dialog alone keeps, and B, which only receives, stays flat.
TEST_F(Fixture, APictureSendKeepsNoHandleBeyondWhatTheFileDialogKeeps) {
    const std::wstring small = Picture(L"small.bmp", 100, 60, ImageFormat::Bmp);
    const std::wstring notes = NotAPicture();
    const int keyKind = RegistryKeyKind();
    ASSERT_NE(keyKind, -1);
    ui::Process programB(ui::ProgramPath(L"Korvel_54_B.exe"));
    Window windowB = FindProgramWindow(kB);
    ASSERT_NE(windowB.form, nullptr);
    programB.WaitIdle();
    ui::Process programA(ui::ProgramPath(L"Korvel_54_A.exe"));
    Window windowA = FindProgramWindow(kA);
    ASSERT_NE(windowA.form, nullptr);
    programA.WaitIdle();
    // What the first dialog and the first send load once.
    ChoosePicture(programA, windowA.form, L"");
    ChoosePicture(programA, windowA.form, small);
    programB.WaitIdle();

    constexpr int kRounds = 10;
    constexpr int kSlack = 2;  // handles that come and go with the system's own work
    struct Round {
        const char* what;
        const wchar_t* file;  // empty: cancelled
    };
    int dialogKeys = 0;
    for (const Round& round : {Round{"dialogs cancelled", L""}, Round{"files opened that are no picture", L"notes"},
                               Round{"pictures sent", L"small"}}) {
        const std::wstring file = round.file[0] == 0 ? L"" : round.file[0] == L'n' ? notes : small;
        const auto a0 = HandlesByKind(programA.Id());
        const auto b0 = HandlesByKind(programB.Id());
        for (int i = 0; i < kRounds; ++i) ChoosePicture(programA, windowA.form, file);
        programA.WaitIdle();
        programB.WaitIdle();
        // The last send's threads and events of the system's RPC, and the registry keys its
        // threads hold for a moment, go a little later: the wait is for what is checked below.
        std::map<int, int> a1, b1;
        auto keptByTheDialog = [&] { return file.empty() ? 0 : file == notes ? Gained(a0, a1, keyKind) : dialogKeys; };
        ui::WaitUntil(
            [&] {
                a1 = HandlesByKind(programA.Id());
                b1 = HandlesByKind(programB.Id());
                return GainedInAll(a0, a1) - keptByTheDialog() <= kSlack && GainedInAll(b0, b1) <= kSlack;
            },
            std::string("the handles of the ") + round.what + " to settle");
        const int keys = Gained(a0, a1, keyKind);
        std::printf("%d %s: A gained %d registry keys, %d handles in all; B %d\n", kRounds, round.what, keys,
                    GainedInAll(a0, a1), GainedInAll(b0, b1));
        EXPECT_LE(GainedInAll(b0, b1), kSlack) << round.what << ": B";
        if (file.empty()) {
            EXPECT_LE(GainedInAll(a0, a1), kSlack) << round.what << ": A";
        } else if (file == notes) {
            // Wine's GetOpenFileNameW keeps one registry key per dialog in which a file
            // was chosen; Windows' keeps none.
            dialogKeys = keys;
            if (UnderWine())
                EXPECT_LE(keys, kRounds) << round.what;
            else
                EXPECT_LE(keys, kSlack) << round.what;
            EXPECT_LE(GainedInAll(a0, a1) - keys, kSlack) << round.what << ": A, besides the dialog's keys";
        } else {
            EXPECT_LE(GainedInAll(a0, a1) - dialogKeys, kSlack) << round.what << ": A, besides the dialog's keys";
        }
    }
    ui::CloseWindow(windowB.form);
    EXPECT_TRUE(windowB.Ended(ui::kDefaultTimeout));
    ui::CloseWindow(windowA.form);
    EXPECT_TRUE(programA.WaitForExit());
}

// A keyboard-only user, in each program: the focus starts in the grid, Tab and Shift+Tab
// walk the grid and the two buttons in the order the window makes them, Enter presses
// the focused button, the open-file dialog is answered with keys, Esc closes nothing but
// the dialog, and Alt+F4 closes the window. A screen reader reads what each control is for.
TEST_F(Fixture, KeysAloneReachEveryControlAndActionOfEachProgram) {
    const std::wstring small = Picture(L"small.bmp", 100, 60, ImageFormat::Bmp);
    struct Case {
        const wchar_t* exe;
        const wchar_t* caption;
        const wchar_t* partnerExe;
        const wchar_t* partnerCaption;
    };
    const Case kCases[] = {
        {L"Korvel_54_A.exe", kA, L"Korvel_54_B.exe", kB},
        {L"Korvel_54_B.exe", kB, L"Korvel_54_A.exe", kA},
    };
    const ui::Key kTab{VK_TAB}, kBackTab{VK_TAB, false, true}, kEnter{VK_RETURN}, kEsc{VK_ESCAPE};
    for (const Case& c : kCases) {
        const std::string what = common::ToUtf8(c.caption);
        ui::Process partner(ui::ProgramPath(c.partnerExe));
        Window windowQ = FindProgramWindow(c.partnerCaption);
        ASSERT_NE(windowQ.form, nullptr) << what;
        partner.WaitIdle();
        ui::Process program(ui::ProgramPath(c.exe));
        Window w = FindProgramWindow(c.caption);
        ASSERT_NE(w.form, nullptr) << what;
        program.WaitIdle();
        HWND command1 = ui::Control(w.form, kCommand1);
        HWND command2 = ui::Control(w.form, kCommand2);

        EXPECT_EQ(ui::AccessibleName(w.FG()), L"记录表格") << what;
        EXPECT_EQ(ui::AccessibleName(w.Picture1()), L"图像") << what;
        EXPECT_EQ(ui::AccessibleName(command1), kCommand1Caption) << what;
        EXPECT_EQ(ui::AccessibleName(command2), kCommand2Caption) << what;

        // The grid first, then the buttons, and round again; Esc closes nothing.
        EXPECT_EQ(ui::FocusedWindow(w.form), w.FG()) << what << ": at start";
        ui::PressKeysInForm(w.form, {kEsc});
        program.WaitIdle();
        EXPECT_TRUE(IsWindowVisible(w.form)) << what << ": after Esc";
        const struct Step {
            ui::Key key;
            HWND focus;
        } kWalk[] = {{kTab, command1}, {kTab, command2}, {kTab, w.FG()}, {kBackTab, command2}};
        for (const Step& step : kWalk) {
            ui::PressKeysInForm(w.form, {step.key});
            EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(w.form) == step.focus; }, "the focus to move"))
                << what << ": " << (step.key.shift ? "Shift+Tab" : "Tab") << " to " << ui::Text(step.focus);
        }

        // Enter on Command2 sends the records.
        ui::PressKeysInForm(w.form, {kEnter});
        const Grid sent = WaitForGrid(windowQ, IsSampleGrid, what + ": the partner's grid to show the records");
        EXPECT_EQ(ReadGrid(w), sent) << what;
        // In the grid the arrows move between the records, each read as what it holds.
        ui::PressKeysInForm(w.form, {kBackTab, kBackTab});
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(w.form) == w.FG(); }, "the grid")) << what;
        const auto focusedRecord = [&] {
            return static_cast<int>(SendMessageW(w.FG(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        };
        ui::PressKeysInForm(w.form, {{VK_DOWN}});
        EXPECT_TRUE(ui::WaitUntil([&] { return focusedRecord() >= 0; }, "a record to have the focus")) << what;
        const int first = focusedRecord();
        ui::PressKeysInForm(w.form, {{VK_DOWN}});
        EXPECT_TRUE(ui::WaitUntil([&] { return focusedRecord() == first + 1; }, "the next record to have the focus"))
            << what;
        EXPECT_EQ(ui::AccessibleName(w.FG(), 1),
                  L"第 1 条记录：f1 = " + sent[1][1] + L"，f2 = " + sent[1][2] + L"，f3 = " + sent[1][3])
            << what;

        // Command1 by Tab and Enter; the dialog takes the name typed and Enter opens it.
        ui::PressKeysInForm(w.form, {kTab, kEnter});
        HWND dialog = program.WaitForMessageBox();
        ASSERT_NE(dialog, nullptr) << what << ": the open-file dialog";
        HWND name = object_passing::testing::FileNameBox(dialog);
        ASSERT_NE(name, nullptr) << what;
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(dialog) == name; }, "the name box")) << what;
        ui::TypeTextInForm(dialog, small);
        EXPECT_TRUE(ui::WaitUntil([&] { return ui::Text(name) == small; }, "the name typed")) << what;
        ui::PressKeysInForm(dialog, {kEnter});
        ShowsPixels(windowQ.Picture1(), SmallPictureInBackground());
        EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(dialog); }, "the dialog to close")) << what;
        // Esc closes the dialog and sends nothing; the focus is back on Command1.
        const Bitmap shown = Capture(windowQ.Picture1());
        ui::PressKeysInForm(w.form, {kEnter});
        dialog = program.WaitForMessageBox();
        ASSERT_NE(dialog, nullptr) << what << ": the dialog again";
        ui::PressKeysInForm(dialog, {kEsc});
        EXPECT_TRUE(ui::WaitUntil([&] { return !IsWindow(dialog); }, "Esc to close the dialog")) << what;
        program.WaitIdle();
        EXPECT_EQ(ui::FocusedWindow(w.form), command1) << what;
        EXPECT_TRUE(IsWindowVisible(w.form)) << what;
        EXPECT_EQ(Capture(windowQ.Picture1()).pixels, shown.pixels) << what;

        // Alt+F4 closes the window and ends the program.
        ui::PressKeysInForm(w.form, {{VK_F4, false, false, true}});
        EXPECT_TRUE(w.Ended(ui::kDefaultTimeout)) << what << ": Alt+F4";
        ui::CloseWindow(windowQ.form);
        EXPECT_TRUE(windowQ.Ended(ui::kDefaultTimeout)) << what;
    }
}

// Korvel_54_A and Korvel_54_B of different bitness: B registered by its own run, A's
// sends make the system start B, out of process, and the calls are marshalled between
// the two bitnesses.
class ObjectPassingMixedPair : public Fixture, public ::testing::WithParamInterface<ui::PartnerIs> {};

TEST_P(ObjectPassingMixedPair, PicturesAndRecordsetsReachAPartnerOfTheOtherBitnessThatTheSystemStarts) {
    SKIP_UNLESS_MIXED_RUN();
    const ui::Build buildA = ui::BuildOfFirst(GetParam());
    const ui::Build buildB = ui::BuildOfSecond(GetParam());
    // A caller finds a registration of its own bitness first, so an earlier case's stays
    // in the way: each case starts with neither program registered by either build.
    for (const bool partner : {false, true}) {
        const ui::PartnerPrograms builds(partner ? std::vector<std::wstring>{L"Korvel_54_A.exe", L"Korvel_54_B.exe"}
                                                 : std::vector<std::wstring>{});
        EXPECT_EQ(RunSwitch(L"Korvel_54_A.exe", L"/unregserver"), 0u);
        EXPECT_EQ(RunSwitch(L"Korvel_54_B.exe", L"/unregserver"), 0u);
    }
    ExpectPairTalksThroughActivation(ui::ProgramPath(L"Korvel_54_A.exe", buildA),
                                     ui::ProgramPath(L"Korvel_54_B.exe", buildB));
}

INSTANTIATE_MIXED_PAIR(ObjectPassingMixedPair);

}  // namespace
