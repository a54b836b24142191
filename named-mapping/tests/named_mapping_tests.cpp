// send and get, started for real and driven through their windows.
#include <gtest/gtest.h>

#include <winternl.h>

#include <optional>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "named-mapping/block.h"
#include "named-mapping/ids.h"

namespace {

namespace ui = automation;
using namespace named_mapping;

struct Program {
    ui::Process process;
    HWND form = nullptr;
};

Program Start(const wchar_t* exe, const wchar_t* className, const wchar_t* caption) {
    Program p{ui::Process(ui::ProgramPath(exe)), nullptr};
    p.form = p.process.WaitForWindow(className, caption);
    return p;
}
Program StartSend() {
    return Start(L"send.exe", kSendClass, kSendCaption);
}
Program StartGet() {
    return Start(L"get.exe", kGetClass, kGetCaption);
}

// Clicks the button and returns the text of the message box it opens (then closes it).
std::wstring ClickForMessage(Program& p, int buttonId) {
    ui::Click(ui::Control(p.form, buttonId));
    HWND box = p.process.WaitForMessageBox();
    if (!box) return L"(no message box)";
    std::wstring text = ui::MessageBoxText(box);
    ui::PressOk(box);
    ui::WaitUntil([&] { return !p.process.FindMessageBox(); }, "the message box to close");
    return text;
}

std::wstring Send(Program& send, const std::wstring& text) {
    ui::SetText(ui::Control(send.form, kSendText1), text);
    return ClickForMessage(send, kSendCommand1);
}

// What the block holds, read the way get reads it; empty when there is no block.
std::optional<std::int32_t> PeekBlock() {
    common::UniqueHandle block(
        OpenFileMappingA(named_mapping::kViewAccess, FALSE, named_mapping::BlockNameAnsi().c_str()));
    if (!block) return std::nullopt;
    common::MappedView view(MapViewOfFile(block.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return std::nullopt;
    return ReadBlockValue(view.get());
}

// Handles a process holds. GetProcessHandleCount gives 0 under Wine; the system's handle
// table (SystemHandleInformation, class 16) lists every handle with its owner.
struct HandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectType;
    UCHAR attributes;
    USHORT value;
    PVOID object;
    ULONG access;
};
constexpr SYSTEM_INFORMATION_CLASS kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

int HandleCount(DWORD processId) {
    using Query = NTSTATUS(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<unsigned char> buffer(1 << 16);
    NTSTATUS status;
    ULONG needed = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status < 0) return -1;
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
    int held = 0;
    for (ULONG i = 0; i < count; ++i)
        if (entries[i].processId == static_cast<USHORT>(processId)) ++held;
    return held;
}

// Mapped views in a process: regions of mapped memory, one allocation each.
int MappedViewCount(HANDLE process) {
    int views = 0;
    for (const MEMORY_BASIC_INFORMATION& region : ui::MemoryRegions(process))
        if (region.Type == MEM_MAPPED && region.BaseAddress == region.AllocationBase) ++views;
    return views;
}

void Close(Program& p) {
    ui::CloseWindow(p.form);
    p.process.WaitForExit();
}

TEST(NamedMapping, GetBeforeAnySendReportsNoBlock) {
    Program get = StartGet();
    EXPECT_EQ(ui::Text(ui::Control(get.form, kGetCommand1)), L"Command1");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"OpenFileMapping Error");
    Close(get);
}

TEST(NamedMapping, SendThenGetThenTheBlockIsWrittenOncePerLife) {
    Program send = StartSend();
    EXPECT_EQ(ui::Text(ui::Control(send.form, kSendText1)), L"9527");
    // The user can type at once: the text box has the focus, not the bare form.
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(send.form) == ui::Control(send.form, kSendText1); },
                              "Text1 to have the focus"));
    EXPECT_EQ(ui::Text(ui::Control(send.form, kSendCommand1)), L"Send");
    EXPECT_EQ(ClickForMessage(send, kSendCommand1), L"Send OK");

    Program get = StartGet();
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");

    // A second click finds the block and writes nothing.
    EXPECT_EQ(Send(send, L"42"), L"ERROR_ALREADY_EXISTS");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");

    // get keeps the block alive after send has ended; a new send cannot write it.
    Close(send);
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    Program again = StartSend();
    EXPECT_EQ(ClickForMessage(again, kSendCommand1), L"ERROR_ALREADY_EXISTS");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    Close(again);
    Close(get);
    EXPECT_FALSE(PeekBlock().has_value()) << "the block outlived every program that held it";
}

TEST(NamedMapping, ManyPressesHoldNoMoreHandlesAndViewsThanOne) {
    // Each press replaces the handle and the view of the one before: the counts stay flat,
    // and the block lives on in get after send has ended.
    constexpr int kWarmUp = 10;
    constexpr int kPresses = 200;
    constexpr int kSlack = 2;  // what the system itself may open or close meanwhile
    Program send = StartSend();
    ASSERT_EQ(ClickForMessage(send, kSendCommand1), L"Send OK");
    Program get = StartGet();

    struct Counted {
        const char* name;
        Program& program;
        int button;
        std::wstring answer;
        int handles = 0, views = 0;
    };
    Counted kPrograms[] = {{"get", get, kGetCommand1, L"9527"}, {"send", send, kSendCommand1, L"ERROR_ALREADY_EXISTS"}};
    for (auto& c : kPrograms) {
        for (int i = 0; i < kWarmUp; ++i) ClickForMessage(c.program, c.button);
        c.handles = HandleCount(c.program.process.Id());
        c.views = MappedViewCount(c.program.process.Handle());
        ASSERT_GT(c.handles, 0) << c.name << ": the handle table could not be read";
        ASSERT_GT(c.views, 0) << c.name << ": the views could not be counted";
    }
    for (auto& c : kPrograms) {
        int wrong = 0;
        for (int i = kWarmUp; i < kPresses; ++i)
            if (ClickForMessage(c.program, c.button) != c.answer) ++wrong;
        EXPECT_EQ(wrong, 0) << c.name << ": presses that did not show " << common::ToUtf8(c.answer);
        const int handles = HandleCount(c.program.process.Id());
        const int views = MappedViewCount(c.program.process.Handle());
        EXPECT_LE(handles, c.handles + kSlack) << c.name << ": handles after " << kWarmUp << " and " << kPresses
                                               << " presses: " << c.handles << ", " << handles;
        EXPECT_LE(views, c.views + kSlack)
            << c.name << ": views after " << kWarmUp << " and " << kPresses << " presses: " << c.views << ", " << views;
    }

    Close(send);
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    EXPECT_EQ(PeekBlock(), std::optional<std::int32_t>(9527));
    Close(get);
    EXPECT_FALSE(PeekBlock().has_value()) << "the block outlived every program that held it";
}

TEST(NamedMapping, OversizedMessagesFromAForeignProgramEndNeitherProgramAndLoseNothing) {
    Program send = StartSend();
    ASSERT_EQ(ClickForMessage(send, kSendCommand1), L"Send OK");
    Program get = StartGet();
    HWND text1 = ui::Control(send.form, kSendText1);
    ui::SetText(text1, L"42");

    // Under Wine a message of about 2.5 MB or more cannot be handed over: the program
    // never gets it; the attacker's call comes back with 0 or times out. The attacks run
    // side by side, and both programs go on meanwhile.
    const std::wstring kAttacks[] = {
        L"copydata " + ui::HandleArgument(send.form) + L" 3145728",
        L"settext " + ui::HandleArgument(text1) + L" 2097152",
        L"copydata " + ui::HandleArgument(get.form) + L" 3145728",
    };
    std::vector<ui::Process> attackers;
    for (const auto& attack : kAttacks) attackers.emplace_back(ui::ProgramPath(L"attacker.exe"), attack);
    Sleep(500);
    EXPECT_TRUE(ui::Answers(send.form));
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    for (auto& attacker : attackers) EXPECT_TRUE(attacker.WaitForExit(30000));

    for (Program* p : {&send, &get}) {
        EXPECT_TRUE(p->process.Running());
        EXPECT_TRUE(ui::Answers(p->form));
    }
    EXPECT_EQ(ui::Text(text1), L"42");
    EXPECT_EQ(ClickForMessage(send, kSendCommand1), L"ERROR_ALREADY_EXISTS");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    Close(send);
    Close(get);
}

TEST(NamedMapping, ABlockCreatedButNotWrittenReadsZero) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    common::UniqueHandle block(CreateFileMappingA(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0,
                                                  named_mapping::kBlockSize, named_mapping::BlockNameAnsi().c_str()));
    ASSERT_TRUE(block);
    Program get = StartGet();
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"0");
    Close(get);
}

TEST(NamedMapping, ABlockWhosePagesAreOnlyReservedIsReportedNotRead) {
    // A foreign program (attacker.exe) takes the name first with SEC_RESERVE. Its view maps,
    // but on Windows reading a page that was never committed faults, and get would end;
    // under Wine the read passes and would show 0. get asks first and reports the view it
    // cannot read.
    struct Case {
        const char* what;
        const wchar_t* commit;  // the count the foreign program commits and writes, or none
        const wchar_t* getSays;
    };
    const Case kCases[] = {
        {"nothing committed", nullptr, L"MapViewOfFile Error"},
        // Committed by the foreign program, the page is readable in every view.
        {"the first page committed, holding 77", L"77",
         ui::WindowsOrWine(L"77", L"MapViewOfFile Error")},  // Wine: every view of it still reads as reserved
    };
    for (const auto& c : kCases) {
        common::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, L"attacker.mapping-reserved"));
        ASSERT_TRUE(ready);
        std::wstring command = std::wstring(L"mapping-reserved ") + kBlockName + L" 4 60";
        if (c.commit) command += std::wstring(L" ") + c.commit;
        ui::Process foreign(ui::ProgramPath(L"attacker.exe"), command);
        ASSERT_TRUE(ui::WaitUntil([&] { return WaitForSingleObject(ready.get(), 0) == WAIT_OBJECT_0; },
                                  "the foreign block to be made"))
            << c.what;

        Program get = StartGet();
        EXPECT_EQ(ClickForMessage(get, kGetCommand1), c.getSays) << c.what;
        EXPECT_EQ(ClickForMessage(get, kGetCommand1), c.getSays) << c.what << ", pressed again";
        EXPECT_TRUE(get.process.Running()) << c.what;
        EXPECT_TRUE(ui::Answers(get.form)) << c.what;
        // send finds the name taken and writes nothing into the foreign block.
        Program send = StartSend();
        EXPECT_EQ(ClickForMessage(send, kSendCommand1), L"ERROR_ALREADY_EXISTS") << c.what;
        Close(send);
        Close(get);
        foreign.Kill();
        ASSERT_TRUE(ui::WaitUntil(
            [] {
                const common::UniqueHandle block(OpenFileMappingA(FILE_MAP_READ, FALSE, BlockNameAnsi().c_str()));
                return !block;
            },
            "the foreign block to go"))
            << c.what;

        // Once the foreign block is gone, the real pair meets as always.
        Program realSend = StartSend();
        EXPECT_EQ(ClickForMessage(realSend, kSendCommand1), L"Send OK") << c.what;
        Program realGet = StartGet();
        EXPECT_EQ(ClickForMessage(realGet, kGetCommand1), L"9527") << c.what;
        Close(realGet);
        Close(realSend);
    }
}

// get reads only memory that is committed and readable; its own memory shows each kind.
TEST(NamedMappingBlock, OnlyCommittedReadableBytesAreRead) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    struct Case {
        const char* what;
        DWORD firstPage, secondPage;  // 0: reserved only
        SIZE_T offset;                // of the 4 bytes from the start of the first page
        bool readable;
    };
    const Case kCases[] = {
        {"read/write", PAGE_READWRITE, PAGE_READWRITE, 0, true},
        {"read-only", PAGE_READONLY, 0, 0, true},
        {"reserved only", 0, 0, 0, false},
        {"no access", PAGE_NOACCESS, 0, 0, false},
        {"a guard page", PAGE_READWRITE | PAGE_GUARD, 0, 0, false},
        {"the last 2 bytes of a page, then a reserved page", PAGE_READWRITE, 0, page - 2, false},
        {"the last 2 bytes of a page, then a readable page", PAGE_READWRITE, PAGE_READONLY, page - 2, true},
    };
    for (const auto& c : kCases) {
        char* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(base, nullptr);
        if (c.firstPage) {
            ASSERT_TRUE(VirtualAlloc(base, page, MEM_COMMIT, c.firstPage)) << c.what;
        }
        if (c.secondPage) {
            ASSERT_TRUE(VirtualAlloc(base + page, page, MEM_COMMIT, c.secondPage)) << c.what;
        }
        EXPECT_EQ(IsReadableMemory(base + c.offset, 4), c.readable) << c.what;
        if (c.offset == 0) {
            EXPECT_EQ(ReadBlockValue(base).has_value(), c.readable) << c.what;
        }
        VirtualFree(base, 0, MEM_RELEASE);
    }
}

TEST(NamedMapping, ANameThatAnotherProgramMadeInAnotherFormIsReportedOrReadSafely) {
    // The test plays the foreign program that took the name first. (A read-only block is
    // left out: Wine maps it although write access is asked for, where Windows refuses.)
    const std::string name = named_mapping::BlockNameAnsi();
    struct Case {
        const char* what;
        HANDLE (*make)(const char* name);
        const wchar_t* getSays;
        const wchar_t* sendSays;
    };
    const Case kCases[] = {
        {"an event", [](const char* n) { return CreateEventA(nullptr, TRUE, FALSE, n); }, L"OpenFileMapping Error",
         L"CreateFileMapping Error"},
        // Smaller than the 4 bytes: the view is still a whole page, the rest of it zeros.
        {"a block of one byte holding 7",
         [](const char* n) {
             HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, n);
             if (void* view = block ? MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, 0) : nullptr) {
                 *static_cast<unsigned char*>(view) = 7;
                 UnmapViewOfFile(view);
             }
             return block;
         },
         L"7", L"ERROR_ALREADY_EXISTS"},
    };
    for (const auto& c : kCases) {
        common::UniqueHandle foreign(c.make(name.c_str()));
        ASSERT_TRUE(foreign) << c.what;
        Program get = StartGet();
        EXPECT_EQ(ClickForMessage(get, kGetCommand1), c.getSays) << c.what;
        Program send = StartSend();
        EXPECT_EQ(ClickForMessage(send, kSendCommand1), c.sendSays) << c.what;
        EXPECT_EQ(ClickForMessage(get, kGetCommand1), c.getSays) << c.what << ", after send";
        Close(send);
        Close(get);
    }
}

TEST(NamedMapping, TypedTextsAreReadAndRoundedToEven) {
    struct Case {
        const wchar_t* text;
        std::int32_t stored;
    };
    const Case kCases[] = {
        {L"1 2", 12},  {L"abc", 0},    {L"-7.5", -8}, {L"2.5", 2},     {L"3.5", 4},
        {L"&H10", 16}, {L"12abc", 12}, {L"1,000", 1}, {L"2.5E2", 250}, {L"", 0},
    };
    for (const auto& c : kCases) {
        Program send = StartSend();
        EXPECT_EQ(Send(send, c.text), L"Send OK") << common::ToUtf8(c.text);
        EXPECT_EQ(PeekBlock(), std::optional<std::int32_t>(c.stored)) << common::ToUtf8(c.text);
        Close(send);
    }
}

TEST(NamedMapping, ANumberOutsideThe32BitRangeWritesNothing) {
    const wchar_t* kOutside[] = {L"3e9", L"1e999", L"-1e999", L"&H100000000", L"2147483647.5"};
    Program send = StartSend();
    for (const wchar_t* text : kOutside) {
        EXPECT_EQ(Send(send, text),
                  L"The number is outside the range from -2147483648 to 2147483647. Nothing was written.")
            << common::ToUtf8(text);
        EXPECT_FALSE(PeekBlock().has_value()) << "a refused number created the block";
    }
    // The user can correct the text and send it in the same run.
    EXPECT_EQ(Send(send, L"-2147483648"), L"Send OK");
    EXPECT_EQ(Send(send, L"3e9"),
              L"The number is outside the range from -2147483648 to 2147483647. Nothing was written.");
    EXPECT_EQ(PeekBlock(), std::optional<std::int32_t>(-2147483647 - 1));
    Close(send);
}

TEST(NamedMapping, ClosingWithoutAClickReportsNothing) {
    Program send = StartSend();
    Program get = StartGet();
    ui::CloseWindow(send.form);
    ui::CloseWindow(get.form);
    EXPECT_TRUE(send.process.WaitForExit());
    EXPECT_TRUE(get.process.WaitForExit());
    EXPECT_EQ(send.process.ExitCode(), 0u);
}

// --- Keyboard alone ---------------------------------------------------------------
// A user who has only the keyboard: the keys go to whichever control has the focus, as
// the program moved it; nothing is clicked and no focus is set from outside.

using Keys = std::vector<ui::Key>;
const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kEnter{VK_RETURN}, kSpace{VK_SPACE}, kEsc{VK_ESCAPE},
    kEnd{VK_END}, kShiftHome{VK_HOME, false, true};

// One step: keys (and typed text), then where the focus is and the message box the step
// opens, if any, closed with the given key.
struct KeyStep {
    const char* what;
    Keys keys;
    const wchar_t* typed;
    int focus;
    const wchar_t* box;
    WORD closeBox;
};

void RunKeySteps(Program& p, const std::vector<KeyStep>& steps) {
    for (const auto& step : steps) {
        ui::PressKeysInForm(p.form, step.keys);
        if (step.typed) ui::TypeTextInForm(p.form, step.typed);
        if (step.box) {
            HWND box = p.process.WaitForMessageBox();
            ASSERT_NE(box, nullptr) << step.what;
            EXPECT_EQ(ui::MessageBoxText(box), step.box) << step.what;
            ui::PressKeysInForm(box, {ui::Key{step.closeBox}});  // a message box closes with Esc or Enter
            EXPECT_TRUE(ui::WaitUntil([&] { return !p.process.FindMessageBox(); }, "the message box to close"))
                << step.what;
        } else {
            EXPECT_EQ(p.process.FindMessageBox(), nullptr) << step.what;
        }
        EXPECT_TRUE(ui::Visible(p.form)) << step.what << ": the form closed";
        EXPECT_EQ(ui::FocusedWindow(p.form), ui::Control(p.form, step.focus)) << step.what;
    }
}

void CloseByKeys(Program& p) {
    ui::PressKeysInForm(p.form, {ui::Key{VK_F4, false, false, true}});  // Alt+F4
    EXPECT_TRUE(p.process.WaitForExit());
    EXPECT_EQ(p.process.ExitCode(), 0u);
}

TEST(NamedMappingKeyboard, SendByKeysAlone) {
    Program send = StartSend();
    HWND text1 = ui::Control(send.form, kSendText1);
    EXPECT_EQ(ui::AccessibleName(text1), L"Number to send");
    EXPECT_EQ(ui::AccessibleName(ui::Control(send.form, kSendCommand1)), L"Send");
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(send.form) == text1; }, "Text1 to have the focus"));

    // Neither Enter in the text box (no default button) nor Esc does anything; Enter or
    // Space on the focused button sends.
    RunKeySteps(send, {
                          {"Tab", {kTab}, nullptr, kSendCommand1, nullptr, 0},
                          {"Tab from the last control", {kTab}, nullptr, kSendText1, nullptr, 0},
                          {"Shift+Tab", {kShiftTab}, nullptr, kSendCommand1, nullptr, 0},
                          {"Shift+Tab back", {kShiftTab}, nullptr, kSendText1, nullptr, 0},
                          {"a number typed over the text", {kEnd, kShiftHome}, L"42", kSendText1, nullptr, 0},
                          {"Enter in the text box", {kEnter}, nullptr, kSendText1, nullptr, 0},
                          {"Esc in the text box", {kEsc}, nullptr, kSendText1, nullptr, 0},
                          {"Enter on the button", {kTab, kEnter}, nullptr, kSendCommand1, L"Send OK", VK_ESCAPE},
                          {"Esc on the button", {kEsc}, nullptr, kSendCommand1, nullptr, 0},
                          {"Space on the button", {kSpace}, nullptr, kSendCommand1, L"ERROR_ALREADY_EXISTS", VK_RETURN},
                      });
    EXPECT_EQ(ui::Text(text1), L"42");
    EXPECT_EQ(PeekBlock(), std::optional<std::int32_t>(42));
    CloseByKeys(send);
}

TEST(NamedMappingKeyboard, GetByKeysAlone) {
    // The test holds a block with a number in it, as send leaves it.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    common::UniqueHandle block(
        CreateFileMappingA(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, kBlockSize, BlockNameAnsi().c_str()));
    ASSERT_TRUE(block);
    common::MappedView view(MapViewOfFile(block.get(), kViewAccess, 0, 0, 0));
    ASSERT_TRUE(view);
    WriteBlockValue(view.get(), 9527);

    Program get = StartGet();
    HWND command1 = ui::Control(get.form, kGetCommand1);
    EXPECT_EQ(ui::Text(command1), L"Command1");
    EXPECT_EQ(ui::AccessibleName(command1), L"Show the number");
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(get.form) == command1; }, "Command1 to have the focus"));

    RunKeySteps(get, {
                         {"Tab: the only control", {kTab}, nullptr, kGetCommand1, nullptr, 0},
                         {"Shift+Tab", {kShiftTab}, nullptr, kGetCommand1, nullptr, 0},
                         {"Esc", {kEsc}, nullptr, kGetCommand1, nullptr, 0},
                         {"Enter", {kEnter}, nullptr, kGetCommand1, L"9527", VK_ESCAPE},
                         {"Space", {kSpace}, nullptr, kGetCommand1, L"9527", VK_RETURN},
                     });
    CloseByKeys(get);
}

// send and get of different bitness share one named block: it holds a 32-bit number only.
class NamedMappingMixedPair : public ::testing::TestWithParam<ui::PartnerIs> {};

TEST_P(NamedMappingMixedPair, WhatSendOfOneBitnessWritesGetOfTheOtherReads) {
    SKIP_UNLESS_MIXED_RUN();
    const ui::PairOfBuilds builds(GetParam(), L"send.exe", L"get.exe");
    Program send = StartSend();
    ASSERT_TRUE(send.form);
    ui::ExpectBitsOf(send.process, ui::BuildOfFirst(GetParam()));
    EXPECT_EQ(Send(send, L"-2147483648"), L"Send OK");
    Program get = StartGet();
    ASSERT_TRUE(get.form);
    ui::ExpectBitsOf(get.process, ui::BuildOfSecond(GetParam()));
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"-2147483648");
    Close(send);
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"-2147483648");
    Close(get);
}

INSTANTIATE_MIXED_PAIR(NamedMappingMixedPair);

}  // namespace
