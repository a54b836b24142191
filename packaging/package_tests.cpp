// The release package as a Windows user gets it: package_test.sh has unpacked the zip
// into a fresh prefix, under a folder whose name has a space and Chinese characters.
// From there one pair of each kind of meeting is started and seen to talk: automation
// objects (registered with the unpacked path, the partner started by the system), the
// rendezvous file and WM_SETTEXT, DDE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_util.h"
#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/text.h"
#include "dde-calculation/calculation.h"
#include "dde-calculation/ids.h"
#include "frmMain.h"
#include "registration.h"
#include "tests/drive.h"
#include "text-relay/ids.h"
#include "text-relay/rendezvous.h"

namespace {

namespace ui = automation;

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? value : L"";
}

// C:\<PACKAGE_FOLDER>\<PACKAGE_NAME>\<subsystem>\<program>, as the zip unpacks.
std::wstring Unpacked(const std::wstring& subsystem, const std::wstring& program) {
    return L"C:\\" + Environment(L"PACKAGE_FOLDER") + L"\\" + Environment(L"PACKAGE_NAME") + L"\\" + subsystem + L"\\" +
           program;
}

std::wstring LocalServerOf(const wchar_t* progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return L"(ProgID not registered)";
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    wchar_t command[MAX_PATH * 2] = {};
    LONG bytes = sizeof command;
    const std::wstring key = L"CLSID\\" + std::wstring(text) + L"\\LocalServer32";
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), command, &bytes) != ERROR_SUCCESS) return L"(no LocalServer32)";
    return command;
}

// The file that a class's type library names for a platform ("win32", "win64"), and the
// kind of system the library registered for this program's platform is made for.
std::wstring TypeLibraryFileOf(const wchar_t* progId, const wchar_t* platform) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return L"(ProgID not registered)";
    wchar_t libid[64] = {};
    LONG bytes = sizeof libid;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + object_passing::GuidText(clsid) + L"\\TypeLib").c_str(), libid,
                       &bytes) != ERROR_SUCCESS)
        return L"(no TypeLib)";
    wchar_t file[MAX_PATH * 2] = {};
    bytes = sizeof file;
    const std::wstring key = L"TypeLib\\" + std::wstring(libid) + L"\\1.0\\0\\" + platform;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), file, &bytes) != ERROR_SUCCESS) return L"(none)";
    return file;
}

int RegisteredLibraryKind(const wchar_t* progId) {
    CLSID clsid{};
    wchar_t libid[64] = {};
    LONG bytes = sizeof libid;
    GUID library{};
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        RegQueryValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + object_passing::GuidText(clsid) + L"\\TypeLib").c_str(), libid,
                       &bytes) != ERROR_SUCCESS ||
        FAILED(CLSIDFromString(libid, &library)))
        return -1;
    ITypeLib* loaded = nullptr;
    if (FAILED(LoadRegTypeLib(library, 1, 0, 0, &loaded))) return -1;
    TLIBATTR* attributes = nullptr;
    int kind = -1;
    if (SUCCEEDED(loaded->GetLibAttr(&attributes))) {
        kind = attributes->syskind;
        loaded->ReleaseTLibAttr(attributes);
    }
    loaded->Release();
    return kind;
}

HWND ShownWindow(const wchar_t* caption) {
    HWND form = nullptr;
    ui::WaitUntil(
        [&] {
            form = FindWindowW(nullptr, caption);
            return form && IsWindowVisible(form);
        },
        "the window " + common::ToUtf8(caption));
    return form;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Environment(L"PACKAGE_FOLDER"), L"") << "run by package_test.sh, which unpacks the zip";
        ASSERT_NE(GetFileAttributesW(Unpacked(L"room-chat", L"talmor.exe").c_str()), INVALID_FILE_ATTRIBUTES)
            << ::testing::PrintToString(Unpacked(L"room-chat", L"talmor.exe")) << " is not there";
    }
};

TEST_F(Package, ObjectPassingRegistersTheUnpackedProgramsAndTheSystemStartsThePartner) {
    using namespace object_passing;
    ComApartment com;
    const std::wstring programA = Unpacked(L"object-passing", L"Korvel_54_A.exe");
    const std::wstring programB = Unpacked(L"object-passing", L"Korvel_54_B.exe");
    CLSID unused{};
    ASSERT_TRUE(FAILED(CLSIDFromProgID(L"Korvel_54_B.cPassing", &unused))) << "the prefix is not fresh";

    // The user registers B from the unpacked folder, as every automation server is
    // registered: no window, and the program ends.
    {
        ui::Process registration(programB, L"/regserver");
        ASSERT_TRUE(registration.WaitForExit());
        EXPECT_EQ(registration.ExitCode(), 0u);
    }
    EXPECT_EQ(LocalServerOf(L"Korvel_54_B.cPassing"), L"\"" + programB + L"\"");
    // Its type library, for this package's platform only, made for that platform: the
    // marshaler of a 64-bit program reads a win64 library.
    EXPECT_EQ(TypeLibraryFileOf(L"Korvel_54_B.cPassing", PlatformKey(kOwnPlatform)), programB);
    EXPECT_EQ(TypeLibraryFileOf(L"Korvel_54_B.cPassing", PlatformKey(OtherPlatform(kOwnPlatform))), L"(none)");
    EXPECT_EQ(RegisteredLibraryKind(L"Korvel_54_B.cPassing"), kOwnPlatform == Platform::Win64 ? SYS_WIN64 : SYS_WIN32);

    // A's records go to B, which the system starts from the unpacked folder.
    ui::Process processA(programA);
    HWND formA = processA.WaitForWindow(L"", L"Korvel_54_A");
    ASSERT_NE(formA, nullptr);
    EXPECT_EQ(LocalServerOf(L"Korvel_54_A.cPassing"), L"\"" + programA + L"\"");
    processA.WaitIdle();
    ui::Click(ui::Control(formA, kCommand2));
    HWND formB = ShownWindow(L"Korvel_54_B");
    ASSERT_NE(formB, nullptr);
    EXPECT_EQ(_wcsicmp(ui::ProgramOfWindow(formB).c_str(), programB.c_str()), 0)
        << ::testing::PrintToString(ui::ProgramOfWindow(formB));

    using Grid = std::vector<std::vector<std::wstring>>;
    Grid shownByA, shownByB;
    EXPECT_TRUE(ui::WaitUntil(
        [&] {
            shownByA = object_passing::testing::ReadListView(ui::Control(formA, kFG));
            shownByB = object_passing::testing::ReadListView(ui::Control(formB, kFG));
            return shownByA.size() == 9 && shownByB == shownByA;
        },
        "both grids to show the same 8 records"));

    ui::CloseWindow(formB);
    ui::CloseWindow(formA);
    EXPECT_TRUE(processA.WaitForExit());
    ui::WaitUntil([] { return !FindWindowW(nullptr, L"Korvel_54_B"); }, "B to end");
}

TEST_F(Package, TextRelayPairsThroughTheRendezvousFile) {
    using namespace text_relay;
    DeleteFileW(kRendezvousPath);
    struct Copy {
        ui::Process process;
        HWND form;
        HWND Text1() const { return ui::Control(form, kText1Id); }
    };
    auto start = [](const wchar_t* program) {
        Copy copy{ui::Process(Unpacked(L"text-relay", program)), nullptr};
        copy.form = copy.process.WaitForWindow(kFormClass, kCaption);
        return copy;
    };
    Copy first = start(L"Fennow1.exe");
    ASSERT_NE(first.form, nullptr);
    Copy second = start(L"Fennow2.exe");
    ASSERT_NE(second.form, nullptr);

    // The second copy found the first through the file and sent at once; the first answers.
    const std::wstring firstHandle = common::HandleText(first.Text1());
    const std::wstring secondHandle = common::HandleText(second.Text1());
    EXPECT_EQ(ui::Text(first.Text1()), secondHandle + L",0,Text2");
    SendMessageW(ui::Control(first.form, kCommand1Id), BM_CLICK, 0, 0);
    EXPECT_EQ(ui::Text(second.Text1()), firstHandle + L",0,Text2");

    for (Copy* copy : {&second, &first}) {
        ui::CloseWindow(copy->form);
        EXPECT_TRUE(copy->process.WaitForExit());
    }
    EXPECT_EQ(GetFileAttributesW(kRendezvousPath), INVALID_FILE_ATTRIBUTES) << "the rendezvous file is left behind";
}

TEST_F(Package, DdeCalculationAnswersARequest) {
    using namespace calculation;
    ui::Process server(Unpacked(L"dde-calculation", L"Server.exe"));
    HWND serverForm = server.WaitForWindow(L"", L"服务器端");
    ASSERT_NE(serverForm, nullptr);
    ui::Process client(Unpacked(L"dde-calculation", L"Client.exe"));
    HWND clientForm = client.WaitForWindow(L"", L"客户端");
    ASSERT_NE(clientForm, nullptr);

    ui::SetText(ui::Control(clientForm, client_ids::kTxtNumber), L"9");
    // Sent: the click handler returns once the answer has come back.
    SendMessageW(ui::Control(clientForm, client_ids::kCmdGo), BM_CLICK, 0, 0);
    EXPECT_EQ(ui::Items(ui::Control(serverForm, server_ids::kLstInfo)),
              std::vector<std::wstring>{L"对方要求计算 9 的平方根"});
    EXPECT_EQ(ui::Items(ui::Control(clientForm, client_ids::kLstInfo)),
              std::vector<std::wstring>{ClientLogLine(L"9", L"3")});

    ui::CloseWindow(clientForm);
    EXPECT_TRUE(client.WaitForExit());
    ui::CloseWindow(serverForm);
    EXPECT_TRUE(server.WaitForExit());
}

}  // namespace
