// PipeServer and PipeClient started for real under Wine and driven through their windows;
// attacker.exe plays the programs that squat on the pipe's name or misbehave on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "named-pipe/ids.h"
#include "named-pipe/message.h"
#include "named-pipe/pipe.h"

namespace {

namespace ui = automation;
using namespace named_pipe;

struct Program {
    ui::Process process;
    HWND form = nullptr;
    HWND txtMessage = nullptr;
    HWND cmdSend = nullptr;
    HWND lstArrived = nullptr;

    DWORD Id() const { return process.Id(); }
    std::vector<std::wstring> Lines() const { return ui::Items(lstArrived); }
    bool Has(const std::wstring& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // How many lines begin with the prefix and end with the suffix.
    int Count(const std::wstring& prefix, const std::wstring& suffix = L"") const {
        int n = 0;
        for (const auto& line : Lines())
            if (line.size() >= prefix.size() + suffix.size() && line.compare(0, prefix.size(), prefix) == 0 &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++n;
        return n;
    }
    std::string Seen() const {
        std::string seen;
        for (const auto& line : Lines()) seen += "\n  " + common::ToUtf8(line.substr(0, 160));
        return seen;
    }
    void WaitFor(const std::wstring& line, ui::Where where = ui::Where::Here()) const {
        ui::WaitUntil([&] { return Has(line); }, "the line '" + common::ToUtf8(line) + "'", [&] { return Seen(); },
                      ui::kDefaultTimeout, where);
    }
    void WaitForCount(const std::wstring& prefix, const std::wstring& suffix, int count,
                      ui::Where where = ui::Where::Here()) const {
        ui::WaitUntil(
            [&] { return Count(prefix, suffix) >= count; },
            std::to_string(count) + " lines '" + common::ToUtf8(prefix) + "...'" + common::ToUtf8(suffix) + "'",
            [&] { return Seen(); }, ui::kDefaultTimeout, where);
    }
    void Send(const std::wstring& text) const {
        ui::WaitUntil([&] { return ui::Enabled(cmdSend); }, "the send button to be enabled", [&] { return Seen(); });
        ui::SetText(txtMessage, text);
        ui::Click(cmdSend);
    }
    std::wstring ProcessLabel(const wchar_t* program) const { return ProcessText(Id(), program); }
};

Program Start(const wchar_t* exe, const wchar_t* className, const wchar_t* caption) {
    Program p;
    p.process = ui::Process(ui::ProgramPath(exe));
    p.form = p.process.WaitForWindow(className, caption);
    p.txtMessage = ui::Control(p.form, kTxtMessage);
    p.cmdSend = ui::Control(p.form, kCmdSend);
    p.lstArrived = ui::Control(p.form, kLstArrived);
    return p;
}

Program StartServer() {
    return Start(kServerProgram, kServerClass, kServerCaption);
}
Program StartClient() {
    Program client = Start(kClientProgram, kClientClass, L"");
    EXPECT_EQ(ui::Text(client.form), L"PipeClient, process " + std::to_wstring(client.Id()));
    return client;
}

void Close(Program& p) {
    ui::CloseWindow(p.form);
    p.process.WaitForExit();
}

const std::wstring kName = SessionPipeName();

std::wstring ServerConnected(const Program& server) {
    return L"connected to server " + server.ProcessLabel(kServerProgram);
}
std::wstring ClientConnected(const Program& client) {
    return L"client " + client.ProcessLabel(kClientProgram) + L" connected";
}

// A server and one client that have found each other.
void StartPair(Program& server, Program& client) {
    server = StartServer();
    server.WaitFor(L"listening on " + kName);
    client = StartClient();
    client.WaitFor(ServerConnected(server));
    server.WaitFor(ClientConnected(client));
}

// One text each way between them, seen with the sender's process.
void ExpectExchange(const Program& server, const Program& client, const std::wstring& tag) {
    client.Send(L"from the client " + tag);
    server.WaitFor(FromClientLine(client.Id(), L"from the client " + tag));
    server.Send(L"from the server " + tag);
    client.WaitFor(FromServerLine(server.Id(), L"from the server " + tag));
}

TEST(NamedPipe, TextsGoBothWaysWithTheProcessesThePipeVouchesFor) {
    Program server = StartServer();
    EXPECT_FALSE(ui::Enabled(server.cmdSend)) << "no client yet";
    server.WaitFor(L"listening on " + kName);
    Program first = StartClient();
    Program second = StartClient();
    for (Program* client : {&first, &second}) {
        client->WaitFor(ServerConnected(server));
        server.WaitFor(ClientConnected(*client));
    }

    first.Send(L"Grüße, 你好 from the first");
    server.WaitFor(FromClientLine(first.Id(), L"Grüße, 你好 from the first"));

    // A keyboard user: the text box has the focus at start, Enter sends (the default
    // button), and Tab reaches the button, where Enter presses it.
    ui::TypeTextInForm(second.form, L"typed");
    ui::PressKeysInForm(second.form, {{VK_RETURN}});
    server.WaitFor(FromClientLine(second.Id(), L"typed"));
    ui::PressKeysInForm(second.form, {{VK_TAB}});
    EXPECT_EQ(ui::FocusedWindow(second.form), second.cmdSend);
    ui::PressKeysInForm(second.form, {{VK_RETURN}});
    server.WaitForCount(FromClientLine(second.Id(), L"typed"), L"", 2);
    ui::PressKeysInForm(second.form, {{VK_TAB, false, true}});
    EXPECT_EQ(ui::FocusedWindow(second.form), second.txtMessage) << "Shift+Tab goes back";
    ui::PressKeysInForm(second.form, {{VK_ESCAPE}});
    EXPECT_TRUE(ui::Visible(second.form)) << "Esc closes nothing";

    const std::wstring longText(kMaxMessageChars, L'z');
    server.Send(longText);
    for (Program* client : {&first, &second}) client->WaitFor(FromServerLine(server.Id(), longText));
    EXPECT_EQ(ui::Text(server.txtMessage), longText) << "the sender keeps its text";

    // Every control says what it is to a screen reader.
    for (Program* p : {&server, &first}) {
        EXPECT_EQ(ui::AccessibleName(p->txtMessage), L"Text to send:");
        EXPECT_EQ(ui::AccessibleName(p->lstArrived), L"What arrived, newest last");
    }
    EXPECT_EQ(ui::AccessibleName(server.cmdSend), L"Send to clients");
    EXPECT_EQ(ui::AccessibleName(first.cmdSend), L"Send to server");

    // A client that goes costs the other nothing; a server that goes is waited for.
    const DWORD firstId = first.Id();
    Close(first);
    server.WaitFor(L"client " + ProcessText(firstId, kClientProgram) + L" left");
    Close(server);
    second.WaitFor(L"server " + server.ProcessLabel(kServerProgram) + L" left; trying again every second");
    EXPECT_FALSE(ui::Enabled(second.cmdSend));
    server = StartServer();
    second.WaitFor(ServerConnected(server));
    ExpectExchange(server, second, L"after the restart");
    Close(second);
    Close(server);
}

TEST(NamedPipe, AClientLeavingIsShownAndTheOthersGoOn) {
    Program server, first;
    StartPair(server, first);
    Program second = StartClient();
    server.WaitFor(ClientConnected(second));
    const DWORD secondId = second.Id();
    Close(second);
    server.WaitFor(L"client " + ProcessText(secondId, kClientProgram) + L" left");
    ExpectExchange(server, first, L"after the other left");
    Close(first);
    Close(server);
}

// A program of the user that made the pipe first, with its own (default) security.
ui::Process Squat() {
    ui::Process squatter(ui::ProgramPath(L"attacker.exe"), L"pipe-squat " + kName + L" 20000");
    ui::WaitUntil(
        [] {
            common::UniqueFile probe(CreateFileW(kName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            return probe || GetLastError() == ERROR_PIPE_BUSY;
        },
        "the squatter to hold the pipe's name");
    return squatter;
}

TEST(NamedPipe, AProgramHoldingTheNameIsNamedAndNeverTakenForTheServer) {
    ui::Process squatter = Squat();
    const std::wstring holder = ProcessText(squatter.Id(), L"attacker.exe");
    Program server = StartServer();
    server.WaitFor(L"The pipe name " + kName + L" is held by " + holder +
                   L", so this server serves nothing; trying again every second.");
    Program client = StartClient();
    client.WaitFor(L"refused the pipe's server, " + holder + L": it is not PipeServer; trying again every second");
    EXPECT_TRUE(ui::Answers(server.form));
    EXPECT_TRUE(ui::Answers(client.form));
    EXPECT_FALSE(ui::Enabled(client.cmdSend));
    EXPECT_EQ(server.Count(L"listening on "), 0);

    squatter.Kill();
    server.WaitFor(L"listening on " + kName);
    client.WaitFor(ServerConnected(server));
    ExpectExchange(server, client, L"once the name was free");
    Close(client);
    Close(server);
}

TEST(NamedPipe, ASecondServerNamesTheFirstAndServesNothing) {
    Program server, client;
    StartPair(server, client);
    Program second = StartServer();
    second.WaitFor(L"The pipe name " + kName + L" is held by " + server.ProcessLabel(kServerProgram) +
                   L", so this server serves nothing; trying again every second.");
    ExpectExchange(server, client, L"beside a second server");
    Close(second);
    Close(client);
    Close(server);
}

TEST(NamedPipe, HostileClientsAreRefusedAndCostTheOthersNothing) {
    Program server, client;
    StartPair(server, client);
    const std::wstring attacker = L"client process ";
    const std::wstring fromAttacker = L"refused from client process ";

    // One that connects and says nothing stays, and holds up no one.
    ui::Process silent(ui::ProgramPath(L"attacker.exe"), L"pipe-silent " + kName + L" 20000");
    server.WaitFor(L"client " + ProcessText(silent.Id(), L"attacker.exe") + L" connected");
    ExpectExchange(server, client, L"beside a silent client");

    struct Case {
        const wchar_t* arguments;
        const wchar_t* refusal;  // the end of the server's line
    };
    const Case kCases[] = {
        {L"pipe-garbage %s 3", L"(attacker.exe): a message of 3 bytes, an odd number: not UTF-16 text"},
        {L"pipe-garbage %s 8 nul", L"(attacker.exe): a message of 8 bytes with a NUL character: not text"},
        {L"pipe-garbage %s 70000", L"(attacker.exe): a message of 70000 bytes, more than the 65536 a message may have"},
        {L"pipe-garbage %s 65537", L"(attacker.exe): a message of 65537 bytes, more than the 65536 a message may have"},
    };
    for (const auto& c : kCases) {
        std::wstring arguments = c.arguments;
        arguments.replace(arguments.find(L"%s"), 2, kName);
        SCOPED_TRACE(common::ToUtf8(arguments));
        const int before = server.Count(fromAttacker, c.refusal);
        ui::Attack(arguments);
        server.WaitForCount(fromAttacker, c.refusal, before + 1);
        EXPECT_TRUE(ui::Answers(server.form));
    }

    // One that leaves in the middle of a 16 MB message: nothing of it is shown as text.
    // Where the pipe still hands over the whole part that was written, as one message,
    // the server reads it to its end and refuses it as too long instead.
    const int leftBefore = server.Count(attacker, L"(attacker.exe) left");
    const int tooLongBefore = server.Count(fromAttacker, L"more than the 65536 a message may have");
    ui::Attack(L"pipe-half " + kName);
    // The server reads what was written in parts of 64 KB, one wake-up each: up to 256 of
    // them, which take a while on a loaded machine.
    constexpr DWORD kReadToTheEnd = 40000;
    ui::WaitUntil([&] { return server.Count(attacker, L"(attacker.exe) left") == leftBefore + 1; },
                  "the half message's writer to leave", [&] { return server.Seen(); }, kReadToTheEnd);
    EXPECT_EQ(server.Count(L"from client process "), 1) << "only the real client's text";
    // (The silent client of above may leave meanwhile too: its line can come after these.)
    EXPECT_TRUE(server.Count(attacker, L"(attacker.exe) left: it left in the middle of a message") == 1 ||
                server.Count(fromAttacker, L"more than the 65536 a message may have") == tooLongBefore + 1)
        << server.Seen();

    // A flood: every message arrives, and the window answers meanwhile. Its 300 messages,
    // each a line of the server's list, take a few seconds to write when the cores are
    // free, and over 30 s were seen while every core was shared by several full test runs.
    // A flood that held the server for good would never end.
    constexpr DWORD kFloodTaken = 120000;
    ui::Attack(L"pipe-flood " + kName + L" 300", kFloodTaken);
    EXPECT_TRUE(ui::Answers(server.form));
    server.WaitForCount(L"from client process ", L": flood 299", 1);
    const auto flood = server.Lines();
    for (int i = 0; i < 300; ++i) {
        const std::wstring end = L": flood " + std::to_wstring(i);
        EXPECT_EQ(std::count_if(flood.begin(), flood.end(),
                                [&](const std::wstring& line) {
                                    return line.size() > end.size() &&
                                           line.compare(line.size() - end.size(), end.size(), end) == 0;
                                }),
                  1)
            << "flood " << i;
    }

    // A wake-up posted by another program only makes the windows look at their pipes.
    for (HWND form : {server.form, client.form}) {
        ui::Attack(L"post " + ui::HandleArgument(form) + L" " + std::to_wstring(WM_PIPE_WAKE) + L" 0 0");
        EXPECT_TRUE(ui::Answers(form));
    }
    ExpectExchange(server, client, L"after the attacks");
    EXPECT_TRUE(ui::Answers(client.form));
    const DWORD silentId = silent.Id();
    silent.Kill();
    server.WaitFor(L"client " + ProcessText(silentId, L"attacker.exe") + L" left");
    Close(client);
    Close(server);
}

// The client checks the server's program by its name only: a copy of the attacker named
// PipeServer.exe passes that check, and then what it sends is checked like any message.
TEST(NamedPipe, AClientRefusesWhatALyingServerSendsAndGoesOnWithTheRealOne) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"named-pipe-lying-server";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring liar = folder + L"\\" + kServerProgram;
    ASSERT_TRUE(CopyFileW(ui::ProgramPath(L"attacker.exe").c_str(), liar.c_str(), FALSE)) << GetLastError();
    ui::Process server(liar, L"pipe-lying-server " + kName + L" 20000");
    ui::WaitUntil([] { return WaitNamedPipeW(kName.c_str(), 0) || GetLastError() != ERROR_FILE_NOT_FOUND; },
                  "the lying server to hold the name");

    Program client = StartClient();
    const std::wstring who = L"server " + ProcessText(server.Id(), kServerProgram);
    client.WaitFor(L"connected to " + who);
    client.WaitFor(FromServerLine(server.Id(), L"still a server"));
    const std::vector<std::wstring> lines = client.Lines();
    const std::vector<std::wstring> expected = {
        L"connected to " + who,
        RefusedLine(who, L"a message of 3 bytes, an odd number: not UTF-16 text"),
        RefusedLine(who, L"a message of 70000 bytes, more than the 65536 a message may have"),
        FromServerLine(server.Id(), L"still a server"),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(ui::Answers(client.form));

    server.Kill();
    client.WaitFor(who + L" left; trying again every second");
    Program real = StartServer();
    client.WaitFor(ServerConnected(real));
    ExpectExchange(real, client, L"after the liar");
    Close(client);
    Close(real);
    DeleteFileW(liar.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(NamedPipe, APartnerThatReadsNothingIsLetGoAndATooLongTextIsNotSent) {
    Program server = StartServer();
    server.WaitFor(L"listening on " + kName);
    ui::Process silent(ui::ProgramPath(L"attacker.exe"), L"pipe-silent " + kName + L" 20000");
    const std::wstring silentClient = L"client " + ProcessText(silent.Id(), L"attacker.exe");
    server.WaitFor(silentClient + L" connected");

    // The pipe's buffer takes one message of 64 KB; the rest wait in the server's queue.
    ui::SetText(server.txtMessage, std::wstring(kMaxMessageChars, L'q'));
    for (std::size_t i = 0; i < PipeEnd::kMaxQueued + 2; ++i) ui::Click(server.cmdSend);
    server.WaitFor(silentClient + L" reads nothing it is sent, so it was disconnected");
    EXPECT_TRUE(ui::Answers(server.form));

    // Typing stops at the limit; a longer text put in by another program is not sent.
    Program client = StartClient();
    client.WaitFor(ServerConnected(server));
    const std::wstring tooLong(kMaxMessageChars + 1, L'w');
    client.Send(tooLong);
    client.WaitFor(L"not sent: the text has 32769 characters, more than the 32768 a message may hold");
    EXPECT_EQ(ui::Text(client.txtMessage), tooLong) << "the text stays";
    ExpectExchange(server, client, L"after the silent one went");
    Close(client);
    Close(server);
}

// PipeServer and PipeClient of different bitness: the pipe carries the messages' bytes
// and vouches for the process at the other end, whichever bitness it has.
class NamedPipeMixedPair : public ::testing::TestWithParam<ui::PartnerIs> {};

TEST_P(NamedPipeMixedPair, AServerAndAClientOfBothBitnessesTalkBothWays) {
    SKIP_UNLESS_MIXED_RUN();
    const ui::PairOfBuilds builds(GetParam(), kServerProgram, kClientProgram);
    Program server;
    Program client;
    StartPair(server, client);
    ui::ExpectBitsOf(server.process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(client.process, ui::BuildOfSecond(GetParam()));
    ExpectExchange(server, client, L"Grüße, 你好");
    const std::wstring longText(kMaxMessageChars, L'z');
    client.Send(longText);
    server.WaitFor(FromClientLine(client.Id(), longText));
    Close(client);
    Close(server);
}

INSTANTIATE_MIXED_PAIR(NamedPipeMixedPair);

}  // namespace
