// SocketListener and SocketCaller started for real and driven through their windows;
// attacker.exe plays the hostile partners on the listener's socket.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/testing/automation.h"
#include "common/testing/mixed.h"
#include "common/text.h"
#include "loopback-socket/channel.h"
#include "loopback-socket/ids.h"
#include "loopback-socket/protocol.h"

namespace {

namespace ui = automation;
using namespace loopback_socket;

struct Program {
    ui::Process process;
    HWND form = nullptr;

    HWND Control(int id) const { return ui::Control(form, id); }
    std::wstring Label(int id) const { return ui::Text(Control(id)); }
    std::vector<std::wstring> Lines() const { return ui::Items(Control(kLstArrived)); }
    bool CanSend() const { return ui::Enabled(Control(kCmdSend)); }
    std::size_t Count(const std::wstring& line) const {
        const auto lines = Lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::size_t CountStarting(const std::wstring& start) const {
        std::size_t n = 0;
        for (const auto& line : Lines()) n += line.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    }
};

Program Start(const Role& role) {
    Program p;
    p.process = ui::Process(ui::ProgramPath(std::wstring(role.caption) + L".exe"));
    p.form = p.process.WaitForWindow(role.formName, role.caption);
    return p;
}

void Close(Program& p) {
    ui::CloseWindow(p.form);
    p.process.WaitForExit();
}

std::string Narrow(const std::wstring& text) {
    return common::ToUtf8(text);
}

// What the list shows of a text from the partner, with the partner as the system names it.
std::wstring PeerName(const Program& peer, const wchar_t* image) {
    return L"process " + std::to_wstring(peer.process.Id()) + L" (" + image + L")";
}

// The listener as the caller names it. Wine accepts a connection in its server, and its
// TCP table names the owner of the accepted end only while the listener's process holds
// the socket's descriptor, which it does not always: whether the caller finds the listener
// named there is a matter of timing (mostly not; more often on a loaded machine), and the
// caller's partner label tells which it found.
std::wstring ListenerName(const Program& listener, const Program& caller) {
    const std::wstring named = PeerName(listener, L"SocketListener.exe");
    const bool callerNamedIt = caller.Label(kLblPartner).find(named) != std::wstring::npos;
    return ui::WindowsOrWine(named, callerNamedIt ? named : std::wstring(L"a process the system does not name"));
}

// Where the listener's socket is, as attacker.exe takes it.
std::wstring Target(const Rendezvous& where) {
    if (where.transport == Rendezvous::Transport::kUnix) return common::FromAnsi(where.path);
    return std::to_wstring(where.port);
}

void WaitForLine(const Program& p, const std::wstring& line, std::size_t times = 1) {
    ui::WaitUntil([&] { return p.Count(line) >= times; }, "the line '" + Narrow(line) + "'",
                  [&] {
                      std::string seen;
                      for (const auto& l : p.Lines()) seen += Narrow(l.substr(0, 80)) + " | ";
                      return seen.substr(seen.size() > 1500 ? seen.size() - 1500 : 0);
                  });
}

void SendAndExpect(Program& from, Program& to, const std::wstring& text, const std::wstring& line) {
    const std::size_t before = to.Count(line);
    ui::SetText(from.Control(kTxtMessage), text);
    ui::Click(from.Control(kCmdSend));
    WaitForLine(to, line, before + 1);
}

// Whom besides the user running the test the file's access list lets in, each as its SID
// text; "everybody" where it has no list at all.
std::string OthersAllowed(const std::wstring& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                              &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return "(GetNamedSecurityInfo failed with " + std::to_string(error) + ")";
    HANDLE token = nullptr;
    unsigned char user[256];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "(no token)";
    common::UniqueHandle ownedToken(token);
    if (!GetTokenInformation(token, TokenUser, user, sizeof user, &size)) return "(no user)";
    std::string others = dacl ? "" : "everybody";
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return "(an entry cannot be read)";
        auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            EqualSid(&entry->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid))
            continue;
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(&entry->SidStart, &sid)) {
            others += (others.empty() ? "" : " ") + Narrow(sid);
            LocalFree(sid);
        }
    }
    LocalFree(descriptor);
    return others;
}

class LoopbackSocket : public testing::Test {
protected:
    void StartBoth() {
        listener = Start(kSocketListener);
        caller = Start(kSocketCaller);
        ui::WaitUntil([&] { return listener.CanSend() && caller.CanSend(); }, "both to be connected");
    }
    void TearDown() override {
        if (caller.form) Close(caller);
        if (listener.form) Close(listener);
    }
    std::wstring FromCaller(const std::wstring& text) const {
        return L"From " + PeerName(caller, L"SocketCaller.exe") + L": " + text;
    }
    std::wstring FromListener(const std::wstring& text) const {
        return L"From " + ListenerName(listener, caller) + L": " + text;
    }

    Program listener;
    Program caller;
};

TEST_F(LoopbackSocket, TextsGoBothWaysWithThePartnerTheSystemNames) {
    StartBoth();
    const auto where = ReadRendezvous();
    ASSERT_TRUE(where) << "the listener published its socket";
    // Windows 10 1803 and later: AF_UNIX. Wine: socket(AF_UNIX) fails with WSAEAFNOSUPPORT.
    EXPECT_EQ(where->transport, ui::WindowsOrWine(Rendezvous::Transport::kUnix, Rendezvous::Transport::kTcp));
    EXPECT_EQ(listener.Label(kLblTransport),
              where->transport == Rendezvous::Transport::kTcp
                  ? L"Listening on TCP 127.0.0.1:" + std::to_wstring(where->port) + L" (AF_UNIX is not offered here)"
                  : L"Listening on AF_UNIX " + common::FromAnsi(where->path));
    EXPECT_EQ(caller.Label(kLblTransport), L"Connected to " + Describe(*where));
    // Wine: the list read back has LocalSystem (S-1-5-18) beside the user, whatever the
    // list the file was made with.
    EXPECT_EQ(OthersAllowed(RendezvousPath()), ui::WindowsOrWine(std::string(), std::string("S-1-5-18")))
        << "the token is the user's alone";
    const std::wstring callerName = PeerName(caller, L"SocketCaller.exe");
    const std::wstring listenerName = ListenerName(listener, caller);
    EXPECT_EQ(listener.Label(kLblPartner), L"Partner: " + callerName + L", token checked");
    EXPECT_EQ(caller.Label(kLblPartner), L"Partner: " + listenerName + L", token accepted");
    EXPECT_EQ(listener.Lines(), std::vector<std::wstring>{L"Connected: " + callerName + L" presented the token"});

    const std::wstring longest(kMaxFrameBytes / sizeof(wchar_t), L'x');
    struct Case {
        bool fromCaller;
        std::wstring text;
    };
    const Case kCases[] = {
        {true, L"Hello from SocketCaller"},
        {false, L"Grüße, 你好 \U0001F600"},
        {true, L""},
        {false, longest},
        {true, longest},
        {true, L"after the longest"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Narrow(c.text.substr(0, 30)));
        if (c.fromCaller)
            SendAndExpect(caller, listener, c.text, FromCaller(c.text));
        else
            SendAndExpect(listener, caller, c.text, FromListener(c.text));
    }
    EXPECT_EQ(ui::Text(caller.Control(kTxtMessage)), L"after the longest") << "the sender keeps its text";

    // The keyboard alone, from Send, where the clicks left the focus: Shift+Tab to the
    // text (selected, so typing replaces it), type, Tab to Send, Enter.
    ui::PressKeysInForm(caller.form, {{VK_TAB, false, true}});
    EXPECT_EQ(ui::FocusedWindow(caller.form), caller.Control(kTxtMessage));
    ui::TypeTextInForm(caller.form, L"typed");
    ui::PressKeysInForm(caller.form, {{VK_TAB}});
    EXPECT_EQ(ui::FocusedWindow(caller.form), caller.Control(kCmdSend));
    ui::PressKeysInForm(caller.form, {{VK_RETURN}});
    WaitForLine(listener, FromCaller(L"typed"));
    // Enter in the message box sends too: Send is the form's default button.
    ui::PressKeysInForm(caller.form, {{VK_TAB, false, true}});
    ui::TypeTextInForm(caller.form, L"entered");
    ui::PressKeysInForm(caller.form, {{VK_RETURN}});
    WaitForLine(listener, FromCaller(L"entered"));

    // The listener goes: the caller says so and withdraws nothing of its own; the listener
    // takes its rendezvous with it, and a new one is found by the waiting caller.
    Close(listener);
    listener.form = nullptr;
    WaitForLine(caller, L"The partner closed the connection");
    EXPECT_FALSE(caller.CanSend());
    EXPECT_FALSE(ReadRendezvous()) << "the listener removed its rendezvous file";
    listener = Start(kSocketListener);
    ui::WaitUntil([&] { return listener.CanSend() && caller.CanSend(); }, "the caller to find the new listener");
    const auto fresh = ReadRendezvous();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->token, where->token) << "every listener makes a new token";
    SendAndExpect(listener, caller, L"back again", FromListener(L"back again"));
}

TEST_F(LoopbackSocket, EveryControlHasANameForAScreenReader) {
    StartBoth();
    struct Name {
        int id;
        const wchar_t* listenerName;
        const wchar_t* callerName;
    };
    const Name kNames[] = {
        {kTxtMessage, L"Message to send to SocketCaller", L"Message to send to SocketListener"},
        {kCmdSend, L"Send", L"Send"},
        {kLstArrived, L"What arrived, and every connection refused", L"What arrived, and every connection refused"},
    };
    for (const auto& n : kNames) {
        EXPECT_EQ(ui::AccessibleName(listener.Control(n.id)), n.listenerName) << n.id;
        EXPECT_EQ(ui::AccessibleName(caller.Control(n.id)), n.callerName) << n.id;
    }
}

// The hostile partners, one after the other, each while the real partner is away, then
// the real one; a silent partner also while the real one talks.
TEST_F(LoopbackSocket, HostilePartnersCostNothingAndTheRealPartnerStillGetsIn) {
    listener = Start(kSocketListener);
    ui::WaitUntil([] { return ReadRendezvous().has_value(); }, "the listener to publish its socket");
    const Rendezvous where = *ReadRendezvous();
    const std::wstring target = Target(where);
    const std::wstring wrongToken(64, L'0');

    struct Attack {
        std::wstring arguments;
        std::vector<std::wstring> lines;
    };
    const Attack kAttacks[] = {
        {L"socket-frame " + target + L" 4294967295 3000",
         {L"Refused a connection: a frame of 4294967295 bytes where the token belongs"}},
        {L"socket-frame " + target + L" 3 3000",
         {L"Refused a connection: a frame of an odd length (half a character) where the token belongs"}},
        {L"socket-token " + target + L" " + wrongToken + L" nothing 3000", {L"Refused a connection: wrong token"}},
        {L"socket-token " + target + L" short nothing 3000", {L"Refused a connection: wrong token"}},
        {L"socket-silent " + target + L" 1 5000", {L"Refused a connection: no token within 2 s"}},
        {L"socket-token " + target + L" " + where.token + L" huge 3000",
         {L"Closed the partner's connection: a frame of 4294967295 bytes"}},
        {L"socket-token " + target + L" " + where.token + L" odd 3000",
         {L"Closed the partner's connection: a frame of an odd length (half a character)"}},
    };
    for (const auto& attack : kAttacks) {
        SCOPED_TRACE(Narrow(attack.arguments));
        const std::size_t before = listener.Lines().size();
        ui::Attack(attack.arguments);
        for (const auto& line : attack.lines) WaitForLine(listener, line);
        EXPECT_TRUE(ui::Answers(listener.form));
        EXPECT_FALSE(listener.CanSend()) << "no hostile partner stays";
        EXPECT_LE(listener.Lines().size(), before + 2 + attack.lines.size());
    }

    // A flood: as many as may wait at once wait their 2 s; the rest are refused at once.
    const std::size_t refusedBefore = listener.CountStarting(L"Refused a connection: ");
    ui::Attack(L"socket-silent " + target + L" 40 8000");
    ui::WaitUntil([&] { return listener.CountStarting(L"Refused a connection: ") == refusedBefore + 40; },
                  "a refusal for each of the 40 connections");
    EXPECT_EQ(listener.Count(L"Refused a connection: no token within 2 s"), 1u + 16u);
    EXPECT_TRUE(ui::Answers(listener.form));

    // The real partner gets in after all that and talks while a silent one holds a connection
    // and one that knows the token is turned away.
    caller = Start(kSocketCaller);
    ui::WaitUntil([&] { return listener.CanSend() && caller.CanSend(); }, "the real partner to connect");
    ui::Process silent(ui::ProgramPath(L"attacker.exe"), L"socket-silent " + target + L" 1 5000");
    ui::Attack(L"socket-token " + target + L" " + where.token + L" nothing 3000");
    WaitForLine(listener, L"Refused a connection: SocketCaller is already connected");
    SendAndExpect(caller, listener, L"still here", FromCaller(L"still here"));
    SendAndExpect(listener, caller, L"and so am I", FromListener(L"and so am I"));
    silent.WaitForExit();
    WaitForLine(listener, L"Refused a connection: no token within 2 s", 1u + 16u + 1u);
    EXPECT_TRUE(caller.CanSend()) << "the real partner stays connected";
    SendAndExpect(caller, listener, L"the last", FromCaller(L"the last"));
}

// A program of the user's that put its own port into the rendezvous file: the caller
// takes from it nothing but "ready", and finds the real listener once it is there.
TEST_F(LoopbackSocket, ACallerRefusesAListenerThatLies) {
    caller = Start(kSocketCaller);
    const std::wstring file = RendezvousPath();
    struct Lie {
        const wchar_t* answer;
        const wchar_t* line;
    };
    const Lie kLies[] = {
        {L"huge", L"Closed the partner's connection: a frame of 4294967295 bytes"},
        {L"hello", L"Closed the connection: the listener did not answer \"ready\""},
    };
    for (const auto& lie : kLies) {
        SCOPED_TRACE(Narrow(lie.answer));
        ui::Attack(L"socket-fake-listener \"" + file + L"\" " + lie.answer + L" 5000");
        WaitForLine(caller, lie.line);
        EXPECT_TRUE(ui::Answers(caller.form));
        EXPECT_FALSE(caller.CanSend());
    }
    DeleteFileW(file.c_str());
    listener = Start(kSocketListener);
    ui::WaitUntil([&] { return listener.CanSend() && caller.CanSend(); }, "the caller to find the real listener");
    SendAndExpect(caller, listener, L"found you", FromCaller(L"found you"));
}

TEST_F(LoopbackSocket, APartnerThatFloodsLosesNothingAndTheWindowAnswers) {
    listener = Start(kSocketListener);
    ui::WaitUntil([] { return ReadRendezvous().has_value(); }, "the listener to publish its socket");
    const Rendezvous where = *ReadRendezvous();
    // 1000 frames of 1000 characters, then the attacker leaves: a line each, then one for
    // the leaving. Counted without reading every line on each look.
    ui::Attack(L"socket-token " + Target(where) + L" " + where.token + L" flood 20000");
    HWND list = listener.Control(kLstArrived);
    ui::WaitUntil([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) >= 1002; }, "a line for each frame",
                  [&] { return std::to_string(SendMessageW(list, LB_GETCOUNT, 0, 0)) + " lines"; }, 30000);
    EXPECT_TRUE(ui::Answers(listener.form));
    const auto lines = listener.Lines();
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines.back(), L"The partner closed the connection");
    const std::wstring from = L"From process ";
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::wstring& line = lines[i + 1];
        const auto at = line.find(L" (attacker.exe): ");
        ASSERT_TRUE(line.rfind(from, 0) == 0 && at != std::wstring::npos) << Narrow(line.substr(0, 60));
        ASSERT_EQ(line.substr(at + 17), std::to_wstring(i) + L" " + std::wstring(1000, L'f')) << "frame " << i;
    }
}

// SocketListener and SocketCaller of different bitness: the rendezvous file and the
// frames hold fixed-width fields only, and the system names the partner's process.
class LoopbackSocketMixedPair : public LoopbackSocket, public ::testing::WithParamInterface<ui::PartnerIs> {};

TEST_P(LoopbackSocketMixedPair, AListenerAndACallerOfBothBitnessesTalkBothWays) {
    SKIP_UNLESS_MIXED_RUN();
    {
        const ui::PairOfBuilds builds(GetParam(), L"SocketListener.exe", L"SocketCaller.exe");
        StartBoth();
    }
    ASSERT_TRUE(listener.form && caller.form);
    ui::ExpectBitsOf(listener.process, ui::BuildOfFirst(GetParam()));
    ui::ExpectBitsOf(caller.process, ui::BuildOfSecond(GetParam()));
    EXPECT_EQ(listener.Label(kLblPartner), L"Partner: " + PeerName(caller, L"SocketCaller.exe") + L", token checked");
    EXPECT_EQ(caller.Label(kLblPartner), L"Partner: " + ListenerName(listener, caller) + L", token accepted");
    const std::wstring longest(kMaxFrameBytes / sizeof(wchar_t), L'x');
    SendAndExpect(caller, listener, L"Hello from SocketCaller", FromCaller(L"Hello from SocketCaller"));
    SendAndExpect(listener, caller, L"Grüße, 你好 \U0001F600", FromListener(L"Grüße, 你好 \U0001F600"));
    SendAndExpect(caller, listener, longest, FromCaller(longest));
    SendAndExpect(listener, caller, longest, FromListener(longest));
}

INSTANTIATE_MIXED_PAIR(LoopbackSocketMixedPair);

}  // namespace
