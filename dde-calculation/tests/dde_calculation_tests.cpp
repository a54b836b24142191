// Server and Client, started for real and driven through their windows. Where a test
// needs a peer that misbehaves, or a DDE client that is not Client, this test program
// plays it over the platform's DDEML.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/number.h"
#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "dde-calculation/calculation.h"
#include "dde-calculation/ids.h"
#include "dde-calculation/dde.h"

namespace {

namespace ui = automation;
using namespace calculation;
using dde::ExecuteResult;

// Longer than any wait of the programs, so that their own time-outs decide.
constexpr DWORD kPeerTimeout = kRequestTimeout + 3000;

// Posted messages that hold the server longer than the client waits (about 5 s under
// Wine here, less where the server is faster). A flood that was taken in time is made
// again twice as large, up to kFloodRounds times: the one that holds the server then
// takes less than twice the client's wait, and what is left of it once the client has
// given up, less than that wait.
constexpr long kFloodMessages = 60000;
constexpr int kFloodRounds = 4;
// Longer than what is left of the flood once the client has given up.
constexpr DWORD kProbeTimeout = 6000;
// Blocks of 64 KB per window: kept, those of one program's windows take 100 MB and more.
constexpr long kDataBlocksPerWindow = 200;
constexpr SIZE_T kDataGrowthBound = 24 * 1024 * 1024;

struct Program {
    ui::Process process;
    HWND form = nullptr;
};

std::unique_ptr<Program> Start(const wchar_t* exe, const wchar_t* caption) {
    auto p = std::make_unique<Program>();
    p->process = ui::Process(ui::ProgramPath(exe));
    p->form = p->process.WaitForWindow(L"", caption);
    return p;
}

std::unique_ptr<Program> StartServer() {
    return Start(L"Server.exe", L"服务器端");
}
std::unique_ptr<Program> StartClient() {
    return Start(L"Client.exe", L"客户端");
}

std::vector<std::wstring> ServerLog(const Program& server) {
    return ui::Items(ui::Control(server.form, server_ids::kLstInfo));
}
std::vector<std::wstring> ClientLog(const Program& client) {
    return ui::Items(ui::Control(client.form, client_ids::kLstInfo));
}

std::wstring Last(const std::vector<std::wstring>& lines) {
    return lines.empty() ? L"(empty log)" : lines.back();
}

// The lines added to a log since it held `before` lines.
std::vector<std::wstring> Since(const std::vector<std::wstring>& lines, size_t before) {
    return lines.size() > before ? std::vector<std::wstring>(lines.begin() + before, lines.end())
                                 : std::vector<std::wstring>{};
}

void SetNumber(const Program& client, const std::wstring& text) {
    ui::SetText(ui::Control(client.form, client_ids::kTxtNumber), text);
}

// A click whose handler has returned when this returns (the test plays no DDE part meanwhile).
void ClickAndReturn(const Program& client) {
    SendMessageW(ui::Control(client.form, client_ids::kCmdGo), BM_CLICK, 0, 0);
}

// A click as the user makes it; waits until the client's log has grown by `lines`.
std::vector<std::wstring> ClickAndWait(const Program& client, size_t lines = 1, DWORD timeout = ui::kDefaultTimeout) {
    const size_t before = ClientLog(client).size();
    ui::Click(ui::Control(client.form, client_ids::kCmdGo));
    ui::WaitUntil([&] { return ClientLog(client).size() >= before + lines; }, "the client's log line", timeout);
    return Since(ClientLog(client), before);
}

void Close(std::unique_ptr<Program>& p) {
    ui::CloseWindow(p->form);
    EXPECT_TRUE(p->process.WaitForExit());
    p.reset();
}

// This test program as a DDE peer: a source for one service with topic "MyDDE" whose
// answer to every execute command is chosen by the test, and a link of its own.
class Peer {
public:
    // kTooLate: accept only once `gaveUp` shows that the program no longer waits for it.
    // kAskAgain: on the first command, send "9" to Server before accepting it.
    // kHold: keep the sender waiting while `whileHeld` runs, then accept.
    enum class Reply { kAccept, kRefuse, kTooLate, kAskAgain, kHold };

    Peer(const wchar_t* service, Reply reply, std::function<bool()> gaveUp = {})
        : reply_(reply), gaveUp_(std::move(gaveUp)) {
        EXPECT_TRUE(source_.Start(service, kTopic, [this](const std::wstring& command, const dde::Source::Awaited&) {
            return OnExecute(command);
        })) << "the test could not become a DDE source";
    }

    // Sends a command to service|MyDDE as a DDE client that is neither Server nor Client.
    ExecuteResult Send(const wchar_t* service, const std::wstring& command, DWORD timeout = kPeerTimeout) {
        if (!Open(service)) return ExecuteResult::kNoLink;
        return SendOverTheOpenLink(command, timeout);
    }
    // The same in two steps.
    bool Open(const wchar_t* service) { return link_.Open(service, kTopic) == dde::OpenResult::kOpened; }
    ExecuteResult SendOverTheOpenLink(const std::wstring& command, DWORD timeout = kPeerTimeout) {
        return link_.Execute(command, timeout);
    }

    void WhileHeld(std::function<void()> whileHeld) { whileHeld_ = std::move(whileHeld); }

    const std::vector<std::wstring>& Received() const { return received_; }
    ExecuteResult Nested() const { return nested_; }

private:
    bool OnExecute(const std::wstring& command) {
        received_.push_back(command);
        if (reply_ == Reply::kTooLate) ui::WaitUntil(gaveUp_, "the program to give up waiting", kPeerTimeout);
        if (reply_ == Reply::kAskAgain && received_.size() == 1) nested_ = Send(kServerService, L"9");
        if (reply_ == Reply::kHold && whileHeld_) whileHeld_();
        return reply_ != Reply::kRefuse;
    }

    Reply reply_;
    std::function<bool()> gaveUp_;
    std::function<void()> whileHeld_;
    std::vector<std::wstring> received_;
    ExecuteResult nested_ = ExecuteResult::kNoLink;
    dde::Source source_;
    dde::Link link_;
};

// One Server and one Client for the exchanges that go right.
class Pair : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = StartServer().release();
        client_ = StartClient().release();
    }
    static void TearDownTestSuite() {
        for (Program** p : {&client_, &server_}) {
            std::unique_ptr<Program> owned(*p);
            Close(owned);
            *p = nullptr;
        }
    }

    static Program* server_;
    static Program* client_;
};

Program* Pair::server_ = nullptr;
Program* Pair::client_ = nullptr;

TEST_F(Pair, StartsAsDesigned) {
    HWND txtNumber = ui::Control(client_->form, client_ids::kTxtNumber);
    EXPECT_EQ(ui::Text(txtNumber), L"2");
    DWORD start = 99, end = 99;
    SendMessageW(txtNumber, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1u) << "the whole number is selected, so that typing replaces it";
    EXPECT_EQ(ui::Text(ui::Control(client_->form, client_ids::kCmdGo)), L"发送计算请求");
    EXPECT_FALSE(ui::Visible(ui::Control(client_->form, client_ids::kPicDDE)));
    EXPECT_FALSE(ui::Visible(ui::Control(server_->form, server_ids::kPicDDE)));
    EXPECT_TRUE(ClientLog(*client_).empty());
    EXPECT_TRUE(ServerLog(*server_).empty());
}

TEST_F(Pair, EachRequestIsLoggedByBothAndAnsweredBeforeTheClickReturns) {
    struct Case {
        const wchar_t* text;
        const wchar_t* serverShows;
        const wchar_t* number;
        const wchar_t* answer;
    };
    const Case kCases[] = {
        {L"2", L"2", L"2", L"1.4142135623731"},
        {L"-4", L"-4", L"-4", L"2i"},
        {L"2abc", L"2abc", L"2", L"1.4142135623731"},
        {L"", L"", L"0", L"0"},
        {L"abc", L"abc", L"0", L"0"},
        {L"1 6", L"1 6", L"16", L"4"},
        {L"9", L"9", L"9", L"3"},
        {L"-0", L"-0", L"0", L"0"},
        {L"0.25", L"0.25", L"0.25", L"0.5"},
        // Full-width forms are logged in ASCII, but the number is read as it came.
        {L"１６", L"16", L"0", L"0"},
        {L"－４　ａｂ", L"-4 ab", L"0", L"0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(c.text));
        SetNumber(*client_, c.text);
        const size_t serverBefore = ServerLog(*server_).size();
        const size_t clientBefore = ClientLog(*client_).size();
        ClickAndReturn(*client_);
        EXPECT_EQ(Since(ClientLog(*client_), clientBefore),
                  std::vector<std::wstring>{ClientLogLine(c.number, c.answer)});
        EXPECT_EQ(Since(ServerLog(*server_), serverBefore),
                  std::vector<std::wstring>{L"对方要求计算 " + std::wstring(c.serverShows) + L" 的平方根"});
    }
}

TEST_F(Pair, EnterInTheNumberBoxSendsLikeAClick) {
    HWND txtNumber = ui::Control(client_->form, client_ids::kTxtNumber);
    SetNumber(*client_, L"9");
    const size_t before = ClientLog(*client_).size();
    ui::PressEnter(txtNumber);
    ui::WaitUntil([&] { return ClientLog(*client_).size() > before; }, "the answer to Enter");
    EXPECT_EQ(Since(ClientLog(*client_), before), std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
    EXPECT_EQ(Last(ServerLog(*server_)), L"对方要求计算 9 的平方根");
    EXPECT_EQ(ui::Text(txtNumber), L"9");
}

TEST_F(Pair, ClicksMadeWhileARequestWaitsAreSentAfterIt) {
    SetNumber(*client_, L"4");
    const size_t serverBefore = ServerLog(*server_).size();
    // Counted before the first click: on a busy machine its answer may come before the last.
    const size_t clientBefore = ClientLog(*client_).size();
    HWND cmdGo = ui::Control(client_->form, client_ids::kCmdGo);
    for (int i = 0; i < 4; ++i) ui::Click(cmdGo);
    ui::WaitUntil([&] { return ClientLog(*client_).size() >= clientBefore + 4; }, "four answers");
    EXPECT_EQ(Since(ClientLog(*client_), clientBefore), std::vector<std::wstring>(4, ClientLogLine(L"4", L"2")));
    EXPECT_EQ(Since(ServerLog(*server_), serverBefore), std::vector<std::wstring>(4, L"对方要求计算 4 的平方根"));
}

TEST_F(Pair, ARequestFromAnotherProgramIsAnsweredToClient) {
    SetNumber(*client_, L"2");
    const size_t clientBefore = ClientLog(*client_).size();
    {
        Peer tester(L"Tester", Peer::Reply::kAccept);
        EXPECT_EQ(tester.Send(kServerService, L"9"), ExecuteResult::kAccepted);
        EXPECT_TRUE(tester.Received().empty()) << "the answer went to the requester, not to Client";
    }
    // The client takes its number from its own box: 2, while the answer is that of 9.
    EXPECT_EQ(Since(ClientLog(*client_), clientBefore), std::vector<std::wstring>{ClientLogLine(L"2", L"3")});
    EXPECT_EQ(Last(ServerLog(*server_)), L"对方要求计算 9 的平方根");
}

TEST_F(Pair, ANumberBeyondADoubleIsReportedAndRefused) {
    for (const wchar_t* text : {L"1e999", L"-1e999"}) {
        SCOPED_TRACE(common::ToUtf8(text));
        SetNumber(*client_, text);
        const size_t serverBefore = ServerLog(*server_).size();
        const size_t clientBefore = ClientLog(*client_).size();
        ClickAndReturn(*client_);
        EXPECT_EQ(
            Since(ServerLog(*server_), serverBefore),
            (std::vector<std::wstring>{L"对方要求计算 " + std::wstring(text) + L" 的平方根", OverflowLine(text)}));
        EXPECT_EQ(Since(ClientLog(*client_), clientBefore), std::vector<std::wstring>{L"请求失败：服务器没有完成计算"});
    }
    // Nothing is stuck: the next request is answered.
    SetNumber(*client_, L"9");
    ClickAndReturn(*client_);
    EXPECT_EQ(Last(ClientLog(*client_)), ClientLogLine(L"9", L"3"));
}

// Last of the pair, so that the cases above read short logs.
TEST_F(Pair, AHundredRequestsInARowAreAllAnsweredInOrder) {
    const size_t serverBefore = ServerLog(*server_).size();
    const size_t clientBefore = ClientLog(*client_).size();
    std::vector<std::wstring> serverExpected, clientExpected;
    for (int i = 1; i <= 100; ++i) {
        const std::wstring text = std::to_wstring(i);
        SetNumber(*client_, text);
        // Each answer before the next number goes into the box: an answer is logged with
        // the number the box shows when it comes.
        ClickAndWait(*client_);
        serverExpected.push_back(L"对方要求计算 " + text + L" 的平方根");
        clientExpected.push_back(ClientLogLine(text, common::WriteNumber(std::sqrt(i), L".")));
    }
    EXPECT_EQ(Since(ServerLog(*server_), serverBefore), serverExpected);
    EXPECT_EQ(Since(ClientLog(*client_), clientBefore), clientExpected);
}

TEST(ClientAlone, TellsWhenTheServerIsMissingRefusesOrIsTooSlow) {
    auto client = StartClient();
    SetNumber(*client, L"9");
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{L"请求失败：没有程序以 Server|MyDDE 应答"});

    struct Case {
        Peer::Reply reply;
        const wchar_t* line;
    };
    const Case kCases[] = {
        {Peer::Reply::kRefuse, L"请求失败：服务器没有完成计算"},
        {Peer::Reply::kTooLate, L"请求失败：服务器 4 秒内没有确认计算请求"},
    };
    for (const auto& c : kCases) {
        const size_t before = ClientLog(*client).size();
        Peer server(kServerService, c.reply, [&] { return ClientLog(*client).size() > before; });
        EXPECT_EQ(ClickAndWait(*client, 1, kPeerTimeout), std::vector<std::wstring>{c.line});
        EXPECT_EQ(server.Received(), std::vector<std::wstring>{L"9"});
    }

    // Once a server runs, the same client is answered.
    auto server = StartServer();
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
    Close(server);
    Close(client);
}

TEST(ServerAlone, TellsWhenTheClientIsMissingRefusesOrIsTooSlowAndRefusesTheRequest) {
    auto server = StartServer();
    struct Case {
        const wchar_t* service;
        Peer::Reply reply;
        const wchar_t* line;
    };
    const Case kCases[] = {
        // The requester is not Client and no program answers as Client.
        {L"Tester", Peer::Reply::kAccept, L"无法回答：没有程序以 Client|MyDDE 应答"},
        {kClientService, Peer::Reply::kRefuse, L"无法回答：客户端拒绝了计算结果"},
        {kClientService, Peer::Reply::kTooLate, L"无法回答：客户端 2 秒内没有确认计算结果"},
        {kClientService, Peer::Reply::kAccept, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(c.line ? c.line : L"answered"));
        const size_t before = ServerLog(*server).size();
        Peer peer(c.service, c.reply, [&] { return ServerLog(*server).size() >= before + 2; });
        const ExecuteResult result = peer.Send(kServerService, L"16");
        std::vector<std::wstring> expected{L"对方要求计算 16 的平方根"};
        if (c.line) expected.push_back(c.line);
        EXPECT_EQ(Since(ServerLog(*server), before), expected);
        EXPECT_EQ(result, c.line ? ExecuteResult::kRefused : ExecuteResult::kAccepted);
        if (c.service == kClientService) {
            EXPECT_EQ(peer.Received(), std::vector<std::wstring>{L"4"});
        }
    }

    // The link comes before the computing: with no Client to answer, a number beyond a
    // double fails on the link.
    {
        const size_t before = ServerLog(*server).size();
        Peer tester(L"Tester", Peer::Reply::kAccept);
        EXPECT_EQ(tester.Send(kServerService, L"1e999"), ExecuteResult::kRefused);
        EXPECT_EQ(
            Since(ServerLog(*server), before),
            (std::vector<std::wstring>{L"对方要求计算 1e999 的平方根", L"无法回答：没有程序以 Client|MyDDE 应答"}));
    }

    // A request that arrives while the server waits for its answer to be acknowledged is
    // answered in between, and the waiting answer still completes.
    const size_t before = ServerLog(*server).size();
    Peer client(kClientService, Peer::Reply::kAskAgain);
    EXPECT_EQ(client.Send(kServerService, L"16"), ExecuteResult::kAccepted);
    EXPECT_EQ(client.Nested(), ExecuteResult::kAccepted);
    EXPECT_EQ(client.Received(), (std::vector<std::wstring>{L"4", L"3"}));
    EXPECT_EQ(Since(ServerLog(*server), before),
              (std::vector<std::wstring>{L"对方要求计算 16 的平方根", L"对方要求计算 9 的平方根"}));
    Close(server);
}

// A foreign program that waits in a synchronous DDE execute (attacker.exe dde-wait). Under
// Wine such a program answers no messages sent to it until its wait ends, so every
// program that asked all windows in turn whether they serve a name waited for it.
std::unique_ptr<ui::Process> StartWaiter(const std::wstring& service, const std::wstring& command,
                                         DWORD waitMilliseconds) {
    return std::make_unique<ui::Process>(
        ui::ProgramPath(L"attacker.exe"),
        L"dde-wait " + service + L" MyDDE " + command + L" " + std::to_wstring(waitMilliseconds));
}

// The program's window answers at once (it handles its messages while it waits).
void ExpectResponsive(const Program& p, const char* when) {
    const DWORD start = GetTickCount();
    EXPECT_TRUE(ui::Answers(p.form, 1000)) << when;
    EXPECT_LT(GetTickCount() - start, 1000u) << when;
}

// The client takes input while it waits: a posted message (as keys and clicks are) is
// handled, which a program stuck in a send to a window that does not answer never does.
void ExpectTakesInput(const Program& client, const char* when) {
    HWND txtNumber = ui::Control(client.form, client_ids::kTxtNumber);
    const auto selection = [&] {
        DWORD start = 99, end = 99;
        SendMessageW(txtNumber, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return std::make_pair(start, end);
    };
    const DWORD length = static_cast<DWORD>(ui::Text(txtNumber).size());
    for (const auto& wanted : {std::make_pair(DWORD{0}, DWORD{0}), std::make_pair(DWORD{0}, length)}) {
        PostMessageW(txtNumber, EM_SETSEL, wanted.first, wanted.second);
        EXPECT_TRUE(ui::WaitUntil([&] { return selection() == wanted; },
                                  std::string("a posted message handled ") + when, 1000));
    }
}

TEST(ForeignWaiter, AProgramWaitingOnServerGetsItsAnswerAndClientsClickIsAnswered) {
    auto server = StartServer();
    auto client = StartClient();
    SetNumber(*client, L"9");
    const size_t before = ClientLog(*client).size();
    // The foreign request and a click at the same moment: the client logs both answers
    // (the foreign one with the number of its own box), long before the foreign program
    // would give up.
    const DWORD start = GetTickCount();
    auto waiter = StartWaiter(kServerService, L"16", 15000);
    ui::WaitUntil([&] { return ServerLog(*server).size() >= 1; }, "the foreign request at the server");
    ui::Click(ui::Control(client->form, client_ids::kCmdGo));
    ExpectResponsive(*client, "right after the click");
    ExpectTakesInput(*client, "right after the click");
    ui::WaitUntil([&] { return ClientLog(*client).size() >= before + 2; }, "both answers in the client's log");
    std::vector<std::wstring> lines = Since(ClientLog(*client), before);
    std::sort(lines.begin(), lines.end());
    std::vector<std::wstring> expected{ClientLogLine(L"9", L"3"), ClientLogLine(L"9", L"4")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(waiter->WaitForExit(5000)) << "the foreign program still waits for its acknowledgement";
    EXPECT_LT(GetTickCount() - start, 8000u);
    EXPECT_EQ(ServerLog(*server).size(), 2u);
    Close(client);
    Close(server);
}

TEST(ForeignWaiter, ClientStaysResponsiveAndTellsTheTrueReasonWhileAProgramWaits) {
    auto client = StartClient();
    SetNumber(*client, L"9");
    std::unique_ptr<Program> server;
    // This test serves "Holder|MyDDE" and keeps the foreign program's command waiting
    // while it works the client.
    Peer holder(L"Holder", Peer::Reply::kHold);
    holder.WhileHeld([&] {
        // No server runs, and one program answers nobody: the client says both.
        ui::Click(ui::Control(client->form, client_ids::kCmdGo));
        ExpectResponsive(*client, "while it asks who serves Server|MyDDE");
        ExpectTakesInput(*client, "while it asks who serves Server|MyDDE");
        ui::WaitUntil([&] { return !ClientLog(*client).empty(); }, "the client's failure line");
        EXPECT_EQ(ClientLog(*client),
                  std::vector<std::wstring>{L"请求失败：2 秒内没有程序以 Server|MyDDE 应答（桌面上有程序没有回应）"});
        // A server that runs is found at once, and its answer reaches the client.
        server = StartServer();
        EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
        EXPECT_EQ(ServerLog(*server), std::vector<std::wstring>{L"对方要求计算 9 的平方根"});
        ExpectResponsive(*client, "after the answer");
    });
    auto waiter = StartWaiter(L"Holder", L"hold", 30000);
    ui::WaitUntil([&] { return !waiter->Running(); }, "the foreign program to be done", 30000);
    EXPECT_EQ(holder.Received(), std::vector<std::wstring>{L"hold"});
    ASSERT_TRUE(server);
    Close(server);
    Close(client);
}

TEST(HostilePeers, OversizedRequestsLeaveTheServerAnswering) {
    auto server = StartServer();
    auto client = StartClient();
    // 4 MB: under Wine the system cannot hand a message of that size over (the sender
    // waits in vain); the server must not end. 2 MB and 100 KB arrive: the request is
    // logged whole, as it came, and answered by the number rule. (The attacker's DDE
    // instance is a Unicode one, so DDEML hands the server half as many characters.)
    struct Case {
        const wchar_t* bytes;
        bool arrives;
    };
    const Case kCases[] = {{L"4194304", false}, {L"2000000", true}, {L"100000", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(c.bytes));
        const size_t before = ServerLog(*server).size();
        ui::Attack(std::wstring(L"dde-execute Server MyDDE ") + c.bytes);
        ASSERT_TRUE(server->process.Running());
        ExpectResponsive(*server, "after the attack");
        const std::vector<std::wstring> lines = Since(ServerLog(*server), before);
        if (c.arrives) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(L"对方要求计算 ", 0), 0u);
            EXPECT_EQ(lines[0].size(), std::wcstoul(c.bytes, nullptr, 10) / 2 + 12);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // Nothing is stuck: the client's request is answered.
        EXPECT_EQ(Last(ClickAndWait(*client)), ClientLogLine(L"2", L"1.4142135623731"));
    }
    Close(client);
    Close(server);
}

// The message window of one of the program's own links (Server keeps its link to Client
// open between requests).
HWND LinkWindowOf(const Program& p) {
    DWORD programId = 0;
    GetWindowThreadProcessId(p.form, &programId);
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, L"DdeCalculationLink", nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, L"DdeCalculationLink", nullptr)) {
        DWORD id = 0;
        GetWindowThreadProcessId(w, &id);
        if (id == programId) return w;
    }
    return nullptr;
}

TEST(HostilePeers, AForgedAcknowledgementDeletesNoAtomOfAnotherProgram) {
    // Global atoms are shared by every program. An acknowledgement posted to a link by
    // someone who is not its partner, naming atoms that are no answer to the link's
    // question, must leave them alone.
    auto server = StartServer();
    auto client = StartClient();
    ASSERT_EQ(Last(ClickAndWait(*client)), ClientLogLine(L"2", L"1.4142135623731"));
    const HWND link = LinkWindowOf(*server);
    ASSERT_NE(link, nullptr);
    const ATOM theirs = GlobalAddAtomW(L"an atom of another program");
    ASSERT_NE(theirs, 0);
    // Sent, as the answers to a link's question come (a posted acknowledgement carries a
    // packed handle, which the system translates).
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(link, WM_DDE_ACK, 0, MAKELPARAM(theirs, theirs), SMTO_ABORTIFHUNG, 5000, &ignored));
    wchar_t name[64] = {};
    EXPECT_GT(GlobalGetAtomNameW(theirs, name, 64), 0u) << "the server deleted another program's atom";
    GlobalDeleteAtom(theirs);
    EXPECT_EQ(Last(ClickAndWait(*client)), ClientLogLine(L"2", L"1.4142135623731"));
    Close(client);
    Close(server);
}

TEST(HostilePeers, ARequesterThatGivesUpDuringItsAnswerLeavesTheServerAnswering) {
    // The foreign requester waits 300 ms; the answer to its request is held until it has
    // given up and gone. The server went on with a conversation that was no more (and
    // crashed at the next one); now the next request is answered as usual.
    auto server = StartServer();
    std::unique_ptr<ui::Process> waiter;
    {
        Peer client(kClientService, Peer::Reply::kTooLate, [&] { return waiter && !waiter->Running(); });
        waiter = StartWaiter(kServerService, L"9", 300);
        ui::WaitUntil([&] { return !waiter->Running(); }, "the foreign requester to give up");
        ui::WaitUntil([&] { return client.Received().size() == 1; }, "the answer to reach the client");
        EXPECT_EQ(client.Send(kServerService, L"16"), ExecuteResult::kAccepted);
        // The answer follows the acceptance.
        ui::WaitUntil([&] { return client.Received().size() >= 2; }, "the answer to 16 to reach the client");
        EXPECT_EQ(client.Received(), (std::vector<std::wstring>{L"3", L"4"}));
    }
    EXPECT_EQ(ServerLog(*server), (std::vector<std::wstring>{L"对方要求计算 9 的平方根", L"对方要求计算 16 的平方根"}));
    ExpectResponsive(*server, "at the end");
    Close(server);
}

// --- Keyboard alone -----------------------------------------------------------------
// A user who has only the keyboard: the keys go to whichever control has the focus, as
// the program moved it; nothing is clicked and no focus is set from outside.

TEST(Keyboard, EverythingByKeysAlone) {
    const ui::Key kTab{VK_TAB}, kShiftTab{VK_TAB, false, true}, kEnter{VK_RETURN}, kSpace{VK_SPACE}, kEsc{VK_ESCAPE},
        kDown{VK_DOWN}, kUp{VK_UP}, kAltF4{VK_F4, false, false, true};
    auto server = StartServer();
    auto client = StartClient();
    const auto control = [&](int id) { return ui::Control(client->form, id); };
    const HWND txtNumber = control(client_ids::kTxtNumber), cmdGo = control(client_ids::kCmdGo),
               lstInfo = control(client_ids::kLstInfo), serverList = ui::Control(server->form, server_ids::kLstInfo);
    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusedWindow(client->form) == txtNumber; },
                              "txtNumber to have the focus at start"));

    // What a screen reader reads; the button reads its caption.
    struct Named {
        HWND control;
        const wchar_t* name;
    };
    for (const Named& n : {Named{txtNumber, L"要计算平方根的数"}, Named{cmdGo, L"发送计算请求"},
                           Named{lstInfo, L"计算结果记录"}, Named{serverList, L"计算请求记录"}})
        EXPECT_EQ(ui::AccessibleName(n.control), n.name) << common::ToUtf8(n.name);

    // Typing replaces the selected number, and Enter sends it.
    ui::TypeTextInForm(client->form, L"9");
    EXPECT_EQ(ui::Text(txtNumber), L"9");
    ui::PressKeysInForm(client->form, {kEnter});
    ui::WaitUntil([&] { return ClientLog(*client).size() == 1; }, "the answer to Enter");

    // Tab walks txtNumber, the button, the log and round; Shift+Tab walks back; Esc closes
    // nothing. Enter and Space on the focused button send.
    struct Step {
        const char* what;
        std::vector<ui::Key> keys;
        HWND focus;
        size_t lines;  // in the client's log, once the keys are handled
    };
    const Step kSteps[] = {
        {"Tab", {kTab}, cmdGo, 1},
        {"Enter on the button", {kEnter}, cmdGo, 2},
        {"Space on the button", {kSpace}, cmdGo, 3},
        {"Esc on the button", {kEsc}, cmdGo, 3},
        {"Tab", {kTab}, lstInfo, 3},
        {"Esc in the log", {kEsc}, lstInfo, 3},
        {"Enter in the log sends nothing (the design names no default button)", {kEnter}, lstInfo, 3},
        {"Tab from the last control", {kTab}, txtNumber, 3},
        {"Esc in the number box", {kEsc}, txtNumber, 3},
        {"Shift+Tab", {kShiftTab}, lstInfo, 3},
        {"Shift+Tab", {kShiftTab}, cmdGo, 3},
        {"Shift+Tab", {kShiftTab}, txtNumber, 3},
    };
    for (const auto& step : kSteps) {
        ui::PressKeysInForm(client->form, step.keys);
        ui::WaitUntil([&] { return ClientLog(*client).size() >= step.lines; }, step.what);
        EXPECT_EQ(ui::FocusedWindow(client->form), step.focus) << step.what;
        EXPECT_EQ(ClientLog(*client).size(), step.lines) << step.what;
        EXPECT_TRUE(ui::Visible(client->form)) << step.what << ": the form closed";
    }
    EXPECT_EQ(ClientLog(*client), std::vector<std::wstring>(3, ClientLogLine(L"9", L"3")));
    EXPECT_EQ(ServerLog(*server), std::vector<std::wstring>(3, L"对方要求计算 9 的平方根"));

    // In the log, the arrow keys go from line to line.
    ui::PressKeysInForm(client->form, {kShiftTab, kDown});
    EXPECT_EQ(ui::FocusedWindow(client->form), lstInfo);
    EXPECT_EQ(ui::Selection(lstInfo), 0);
    ui::PressKeysInForm(client->form, {kDown, kDown, kUp});
    EXPECT_EQ(ui::Selection(lstInfo), 1);

    // The server's one control that takes the focus is its log: Tab stays there, the
    // arrows walk it, Esc closes nothing, Alt+F4 closes the server.
    ui::PressKeysInForm(server->form, {});
    EXPECT_EQ(ui::FocusedWindow(server->form), serverList);
    ui::PressKeysInForm(server->form, {kTab, kDown, kDown, kEsc});
    EXPECT_EQ(ui::FocusedWindow(server->form), serverList);
    EXPECT_EQ(ui::Selection(serverList), 1);
    EXPECT_TRUE(ui::Visible(server->form));
    ui::PressKeysInForm(server->form, {kAltF4});
    EXPECT_TRUE(server->process.WaitForExit());

    // Back in the client, where the focus was: to the number box, and Enter tells that no
    // server answers. Alt+F4 closes the client.
    ui::PressKeysInForm(client->form, {kTab});
    EXPECT_EQ(ui::FocusedWindow(client->form), txtNumber);
    ui::PressKeysInForm(client->form, {kEnter});
    ui::WaitUntil([&] { return ClientLog(*client).size() == 4; }, "the failure line");
    EXPECT_EQ(Last(ClientLog(*client)), L"请求失败：没有程序以 Server|MyDDE 应答");
    ui::PressKeysInForm(client->form, {kAltF4});
    EXPECT_TRUE(client->process.WaitForExit());
}

// attacker.exe running beside the test, once it has set the named event that says it is
// ready.
std::unique_ptr<ui::Process> StartAttacker(const std::wstring& arguments, const wchar_t* readyEvent) {
    const common::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyEvent));
    ResetEvent(ready.get());
    auto attacker = std::make_unique<ui::Process>(ui::ProgramPath(L"attacker.exe"), arguments);
    ui::WaitUntil([&] { return WaitForSingleObject(ready.get(), 0) == WAIT_OBJECT_0; },
                  "attacker.exe " + common::ToUtf8(arguments) + " to be ready");
    return attacker;
}

// Lets an attacker that holds something go (dde-atoms, dde-double-answer) and waits for it.
void Release(std::unique_ptr<ui::Process>& attacker) {
    const common::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"attacker.release"));
    SetEvent(release.get());
    EXPECT_TRUE(attacker->WaitForExit());
    attacker.reset();
    ResetEvent(release.get());
}

std::wstring Pid(DWORD id) {
    return std::to_wstring(id);
}

TEST(HostilePeers, AnAcknowledgementOrAnEndForgedInThePartnersNameIsNotBelieved) {
    // The test plays the partner and holds the command until the forger is done, so the
    // forgery always comes while the program waits. (Forged at once, the end comes before
    // the command goes out, or during its wait: either way the request must be answered.)
    struct Case {
        const wchar_t* forgery;
        const wchar_t* delay;
    };
    const Case kCases[] = {{L"ack", L"200"}, {L"terminate", L"200"}, {L"terminate", L"0"}};

    auto client = StartClient();
    SetNumber(*client, L"9");
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(std::wstring(c.forgery) + L" after " + c.delay + L" ms, to Client"));
        std::unique_ptr<ui::Process> forger;
        Peer server(kServerService, Peer::Reply::kHold);
        server.WhileHeld([&] {
            ui::WaitUntil([&] { return forger && !forger->Running(); }, "the forger to be done");
            // Answers as Server does, inside the request.
            EXPECT_EQ(server.Send(kClientService, L"3"), ExecuteResult::kAccepted);
        });
        forger = StartAttacker(std::wstring(L"dde-forge ") + c.forgery + L" " + Pid(client->process.Id()) + L" " +
                                   Pid(GetCurrentProcessId()) + L" " + c.delay + L" 1 10000",
                               L"attacker.watching");
        // The next request, once the first is over, shows that no failure line came late.
        EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
        EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
        EXPECT_EQ(server.Received(), (std::vector<std::wstring>{L"9", L"9"}));
    }

    // Server's link for the answer, with the test as Client.
    auto server = StartServer();
    for (const wchar_t* forgery : {L"ack", L"terminate"}) {
        SCOPED_TRACE(common::ToUtf8(std::wstring(forgery) + L" to Server"));
        Close(client);  // the test serves "Client" now
        std::unique_ptr<ui::Process> forger;
        Peer peer(kClientService, Peer::Reply::kHold);
        peer.WhileHeld([&] { ui::WaitUntil([&] { return forger && !forger->Running(); }, "the forger to be done"); });
        forger = StartAttacker(std::wstring(L"dde-forge ") + forgery + L" " + Pid(server->process.Id()) + L" " +
                                   Pid(GetCurrentProcessId()) + L" 200 1 10000",
                               L"attacker.watching");
        const size_t before = ServerLog(*server).size();
        EXPECT_EQ(peer.Send(kServerService, L"16"), ExecuteResult::kAccepted);
        EXPECT_EQ(peer.Send(kServerService, L"9"), ExecuteResult::kAccepted);
        EXPECT_EQ(peer.Received(), (std::vector<std::wstring>{L"4", L"3"}));
        EXPECT_EQ(Since(ServerLog(*server), before),
                  (std::vector<std::wstring>{L"对方要求计算 16 的平方根", L"对方要求计算 9 的平方根"}));
        client = StartClient();
    }
    // And the real pair goes on as ever.
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"2", L"1.4142135623731")});
    Close(client);
    Close(server);
}

TEST(HostilePeers, AWindowThatAnswersTwiceIsOnePartner) {
    // The window answers every question twice, from itself; the second answer opens no
    // second conversation, and the first goes on.
    auto client = StartClient();
    auto answerer = StartAttacker(L"dde-double-answer Server MyDDE refuse 30000", L"attacker.serving");
    // It refuses, so that the client has something to tell: the refusal, not a closed link.
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{L"请求失败：服务器没有完成计算"});
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{L"请求失败：服务器没有完成计算"});
    Release(answerer);
    Close(client);

    auto server = StartServer();
    answerer = StartAttacker(L"dde-double-answer Client MyDDE ack 30000", L"attacker.serving");
    Peer tester(L"Tester", Peer::Reply::kAccept);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(tester.Send(kServerService, L"16"), ExecuteResult::kAccepted);
    EXPECT_EQ(ServerLog(*server), std::vector<std::wstring>(2, L"对方要求计算 16 的平方根"));
    Release(answerer);

    client = StartClient();
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"2", L"1.4142135623731")});
    Close(client);
    Close(server);
}

// The message window through which the program's DDE source hands commands on.
HWND SourceWindowOf(const Program& p) {
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, L"DdeCalculationSource", nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, L"DdeCalculationSource", nullptr)) {
        DWORD id = 0;
        GetWindowThreadProcessId(w, &id);
        if (id == p.process.Id()) return w;
    }
    return nullptr;
}

TEST(HostilePeers, AFloodOfPostedMessagesDelaysAnswersButNeverMisplacesThem) {
    // Wine's queues take any number of posted messages (Windows stops at 10000), and the
    // server handles them in order: the request waits behind them, longer than the client
    // waits for it.
    auto server = StartServer();
    auto client = StartClient();
    SetNumber(*client, L"9");
    const HWND commandWindow = SourceWindowOf(*server);
    ASSERT_NE(commandWindow, nullptr);
    const std::vector<std::wstring> gaveUp{L"请求失败：服务器 4 秒内没有确认计算请求"};
    std::vector<std::wstring> lines;
    size_t clientBefore = 0, serverBefore = 0;
    long flood = kFloodMessages;
    for (int round = 0; round < kFloodRounds && lines != gaveUp; ++round, flood *= 2) {
        ui::Attack(L"dde-flood " + ui::HandleArgument(commandWindow) + L" " + std::to_wstring(WM_APP) + L" " +
                   std::to_wstring(flood));
        clientBefore = ClientLog(*client).size();
        serverBefore = ServerLog(*server).size();
        lines = ClickAndWait(*client, 1, kPeerTimeout);
        // Answered in time: the server took the flood fast, and the answer is the request's.
        if (lines != gaveUp) {
            EXPECT_EQ(lines, std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
        }
    }
    if (lines != gaveUp) {
        // Windows stops a thread's posted messages at 10000: there the flood never holds the
        // server that long, and every request is answered in time (Wine takes them all).
        EXPECT_FALSE(ui::UnderWine()) << "the flood never held the server long enough";
        Close(client);
        Close(server);
        return;
    }
    // The user types 64 and sends nothing. A request of another program, behind the
    // flood too, shows when the server is through: its answer, that of 64, goes to Client.
    // (Under Wine its acknowledgement may come with the block of the dropped request, which
    // Wine mixes up, and then counts only when the wait is over: so a short wait.)
    // The wait covers what is left of the flood on a loaded machine.
    constexpr DWORD kBehindTheFlood = 20000;
    SetNumber(*client, L"64");
    Peer tester(L"Tester", Peer::Reply::kAccept);
    EXPECT_EQ(tester.Send(kServerService, L"64", kBehindTheFlood), ExecuteResult::kAccepted);
    EXPECT_EQ(Since(ClientLog(*client), clientBefore),
              (std::vector<std::wstring>{gaveUp[0], ClientLogLine(L"64", L"8")}))
        << "the answer to 9 was shown as that of 64";
    // A request that nobody awaits is dropped: before it began, or with a line that says so.
    const std::vector<std::wstring> serverLog = Since(ServerLog(*server), serverBefore);
    for (size_t i = 0; i < serverLog.size(); ++i) {
        if (serverLog[i] != L"对方要求计算 9 的平方根") continue;
        ASSERT_LT(i + 1, serverLog.size());
        EXPECT_EQ(serverLog[i + 1], RequesterGoneLine());
    }
    EXPECT_EQ(Last(serverLog), L"对方要求计算 64 的平方根");
    // And the user's own request is answered at once.
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"64", L"8")});
    Close(client);
    Close(server);
}

TEST(HostilePeers, AFullAtomTableIsToldAsSuch) {
    // Opening a link makes the service and topic global atoms, which a full table refuses:
    // the link asks no window, and the line says so.
    auto client = StartClient();
    SetNumber(*client, L"9");
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{L"请求失败：没有程序以 Server|MyDDE 应答"});
    ASSERT_TRUE(ui::WaitUntil([] { return GlobalFindAtomW(L"Server") == 0; }, "no atom \"Server\" in the table"));
    auto holder = StartAttacker(L"dde-atoms 60000", L"attacker.atoms-full");
    const std::vector<std::wstring> lines = ClickAndWait(*client);
    // Let go at once: the atoms of a program that is killed stay after it has ended. (A
    // program started while the table is full gets no window at all: its window class
    // needs an atom too.)
    Release(holder);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(L"请求失败：无法为 Server|MyDDE 创建全局原子（错误代码 ", 0), 0u) << lines[0];
    auto server = StartServer();
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"9", L"3")});
    Close(client);

    // The server's link back, to "Client": the test opens its link to the server while it
    // still can, and sends over it once the table is full.
    Peer tester(L"Tester", Peer::Reply::kAccept);
    ASSERT_TRUE(tester.Open(kServerService));
    // The client that just ended, and the server's link back to it, may still hold the
    // name's atom for a while: both let go as they take their messages, which on a loaded
    // machine takes longer than the usual wait.
    constexpr DWORD kAtomsLetGo = 30000;
    ASSERT_TRUE(
        ui::WaitUntil([] { return GlobalFindAtomW(L"Client") == 0; }, "no atom \"Client\" in the table", kAtomsLetGo));
    const size_t before = ServerLog(*server).size();
    holder = StartAttacker(L"dde-atoms 60000", L"attacker.atoms-full");
    EXPECT_EQ(tester.SendOverTheOpenLink(L"16"), ExecuteResult::kRefused);
    Release(holder);
    const std::vector<std::wstring> log = Since(ServerLog(*server), before);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], L"对方要求计算 16 的平方根");
    EXPECT_EQ(log[1].rfind(L"无法回答：无法为 Client|MyDDE 创建全局原子（错误代码 ", 0), 0u) << log[1];
    client = StartClient();
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"2", L"1.4142135623731")});
    Close(client);
    Close(server);
}

// What the process has committed of its own (heap, stacks, blocks), as its address
// space shows it: the place every leaked block takes.
SIZE_T CommittedPrivateBytes(const ui::Process& p) {
    SIZE_T total = 0;
    for (const MEMORY_BASIC_INFORMATION& info : ui::MemoryRegions(p.Handle()))
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    return total;
}

TEST(HostilePeers, DataPostedToAnyWindowIsFreed) {
    // Every window of both programs is posted blocks of 64 KB that it never asked for;
    // kept, they would take hundreds of megabytes.
    auto server = StartServer();
    auto client = StartClient();
    EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"2", L"1.4142135623731")});
    for (const Program* p : {client.get(), server.get()}) {
        const SIZE_T before = CommittedPrivateBytes(p->process);
        ui::Attack(L"dde-data " + Pid(p->process.Id()) + L" " + std::to_wstring(kDataBlocksPerWindow) + L" 65536");
        // A request and its answer come after the blocks, so both programs have taken them.
        EXPECT_EQ(ClickAndWait(*client), std::vector<std::wstring>{ClientLogLine(L"2", L"1.4142135623731")});
        const SIZE_T after = CommittedPrivateBytes(p->process);
        std::printf("committed private memory: %lu KB before, %lu KB after\n",
                    static_cast<unsigned long>(before / 1024), static_cast<unsigned long>(after / 1024));
        EXPECT_LT(after, before + kDataGrowthBound) << "the blocks were kept";
    }
    Close(client);
    Close(server);
}

// Server and Client of different bitness: the conversation and its data go through the
// system's DDE, which hands them over between bitnesses.
class DdeCalculationMixedPair : public ::testing::TestWithParam<ui::PartnerIs> {};

TEST_P(DdeCalculationMixedPair, AClientOfOneBitnessIsAnsweredByAServerOfTheOther) {
    SKIP_UNLESS_MIXED_RUN();
    const ui::PairOfBuilds builds(GetParam(), L"Server.exe", L"Client.exe");
    auto server = StartServer();
    auto client = StartClient();
    ASSERT_TRUE(server->form && client->form);
    ui::ExpectBitsOf(server->process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(client->process, ui::BuildOfSecond(GetParam()));
    struct Case {
        const wchar_t* text;
        const wchar_t* answer;
    };
    const Case kCases[] = {{L"2", L"1.4142135623731"}, {L"-4", L"2i"}, {L"0.25", L"0.5"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(common::ToUtf8(c.text));
        SetNumber(*client, c.text);
        const size_t serverBefore = ServerLog(*server).size();
        const size_t clientBefore = ClientLog(*client).size();
        ClickAndReturn(*client);
        EXPECT_EQ(Since(ClientLog(*client), clientBefore), std::vector<std::wstring>{ClientLogLine(c.text, c.answer)});
        EXPECT_EQ(Since(ServerLog(*server), serverBefore),
                  std::vector<std::wstring>{L"对方要求计算 " + std::wstring(c.text) + L" 的平方根"});
    }
    Close(client);
    Close(server);
}

INSTANTIATE_MIXED_PAIR(DdeCalculationMixedPair);

}  // namespace
