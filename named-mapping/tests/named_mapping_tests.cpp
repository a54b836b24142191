// send and get, started for real and driven through their windows.
#include <gtest/gtest.h>

#include <winternl.h>

#include <optional>
#include <vector>

#include "common/handles.h"
#include "common/testing/automation.h"
#include "common/text.h"
#include "named-mapping/block.h"

namespace {

namespace a = automation;

constexpr int kSendText1 = 101;
constexpr int kSendCommand1 = 102;
constexpr int kGetCommand1 = 101;

struct Program {
    a::Process process;
    HWND form = nullptr;
};

Program Start(const wchar_t* exe, const wchar_t* caption) {
    Program p{a::Process(a::ProgramPath(exe)), nullptr};
    p.form = p.process.WaitForWindow(L"", caption);
    return p;
}

// Clicks the button and returns the text of the message box it opens (then closes it).
std::wstring ClickForMessage(Program& p, int buttonId) {
    a::Click(a::Control(p.form, buttonId));
    HWND box = p.process.WaitForMessageBox();
    if (!box) return L"(no message box)";
    std::wstring text = a::MessageBoxText(box);
    a::PressOk(box);
    a::WaitUntil([&] { return !p.process.FindMessageBox(); }, "the message box to close");
    return text;
}

std::wstring Send(Program& send, const std::wstring& text) {
    a::SetText(a::Control(send.form, kSendText1), text);
    return ClickForMessage(send, kSendCommand1);
}

// What the block holds, read the way get reads it; empty when there is no block.
std::optional<std::int32_t> PeekBlock() {
    common::UniqueHandle block(
        OpenFileMappingA(named_mapping::kViewAccess, FALSE, named_mapping::BlockNameAnsi().c_str()));
    if (!block) return std::nullopt;
    common::MappedView view(MapViewOfFile(block.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return std::nullopt;
    return named_mapping::ReadBlockValue(view.get());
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
    MEMORY_BASIC_INFORMATION region{};
    for (auto* at = static_cast<char*>(nullptr); VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
         at += region.RegionSize) {
        if (region.Type == MEM_MAPPED && region.BaseAddress == region.AllocationBase) ++views;
        if (region.RegionSize == 0) break;
    }
    return views;
}

void Close(Program& p) {
    a::CloseWindow(p.form);
    p.process.WaitForExit();
}

TEST(NamedMapping, GetBeforeAnySendReportsNoBlock) {
    Program get = Start(L"get.exe", L"Get");
    EXPECT_EQ(a::Text(a::Control(get.form, kGetCommand1)), L"Command1");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"OpenFileMapping Error");
    Close(get);
}

TEST(NamedMapping, SendThenGetThenTheBlockIsWrittenOncePerLife) {
    Program send = Start(L"send.exe", L"Send");
    EXPECT_EQ(a::Text(a::Control(send.form, kSendText1)), L"9527");
    // The user can type at once: the text box has the focus, not the bare form.
    EXPECT_TRUE(a::WaitUntil([&] { return a::FocusedWindow(send.form) == a::Control(send.form, kSendText1); },
                             "Text1 to have the focus"));
    EXPECT_EQ(a::Text(a::Control(send.form, kSendCommand1)), L"Send");
    EXPECT_EQ(ClickForMessage(send, kSendCommand1), L"Send OK");

    Program get = Start(L"get.exe", L"Get");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");

    // A second click finds the block and writes nothing.
    EXPECT_EQ(Send(send, L"42"), L"ERROR_ALREADY_EXISTS");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");

    // get keeps the block alive after send has ended; a new send cannot write it.
    Close(send);
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    Program again = Start(L"send.exe", L"Send");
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
    Program send = Start(L"send.exe", L"Send");
    ASSERT_EQ(ClickForMessage(send, kSendCommand1), L"Send OK");
    Program get = Start(L"get.exe", L"Get");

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
    Program send = Start(L"send.exe", L"Send");
    ASSERT_EQ(ClickForMessage(send, kSendCommand1), L"Send OK");
    Program get = Start(L"get.exe", L"Get");
    HWND text1 = a::Control(send.form, kSendText1);
    a::SetText(text1, L"42");

    // Under Wine a message of about 2.5 MB or more cannot be handed over: the program
    // never gets it; the attacker's call comes back with 0 or times out. The attacks run
    // side by side, and both programs go on meanwhile.
    const std::wstring kAttacks[] = {
        L"copydata " + a::HandleArgument(send.form) + L" 3145728",
        L"settext " + a::HandleArgument(text1) + L" 2097152",
        L"copydata " + a::HandleArgument(get.form) + L" 3145728",
    };
    std::vector<a::Process> attackers;
    for (const auto& attack : kAttacks) attackers.emplace_back(a::ProgramPath(L"attacker.exe"), attack);
    Sleep(500);
    EXPECT_TRUE(a::Answers(send.form));
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"9527");
    for (auto& attacker : attackers) EXPECT_TRUE(attacker.WaitForExit(30000));

    for (Program* p : {&send, &get}) {
        EXPECT_TRUE(p->process.Running());
        EXPECT_TRUE(a::Answers(p->form));
    }
    EXPECT_EQ(a::Text(text1), L"42");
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
    Program get = Start(L"get.exe", L"Get");
    EXPECT_EQ(ClickForMessage(get, kGetCommand1), L"0");
    Close(get);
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
        Program get = Start(L"get.exe", L"Get");
        EXPECT_EQ(ClickForMessage(get, kGetCommand1), c.getSays) << c.what;
        Program send = Start(L"send.exe", L"Send");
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
        Program send = Start(L"send.exe", L"Send");
        EXPECT_EQ(Send(send, c.text), L"Send OK") << common::ToUtf8(c.text);
        EXPECT_EQ(PeekBlock(), std::optional<std::int32_t>(c.stored)) << common::ToUtf8(c.text);
        Close(send);
    }
}

TEST(NamedMapping, ANumberOutsideThe32BitRangeWritesNothing) {
    const wchar_t* kOutside[] = {L"3e9", L"1e999", L"-1e999", L"&H100000000", L"2147483647.5"};
    Program send = Start(L"send.exe", L"Send");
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
    Program send = Start(L"send.exe", L"Send");
    Program get = Start(L"get.exe", L"Get");
    a::CloseWindow(send.form);
    a::CloseWindow(get.form);
    EXPECT_TRUE(send.process.WaitForExit());
    EXPECT_TRUE(get.process.WaitForExit());
    EXPECT_EQ(send.process.ExitCode(), 0u);
}

}  // namespace
