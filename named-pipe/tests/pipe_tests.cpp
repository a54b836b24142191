// The pipe's instances and security on the real system, without windows.
#include <gtest/gtest.h>

#include <sddl.h>

#include "named-pipe/pipe.h"

namespace {

using namespace named_pipe;

// Wine's ntdll exports wine_get_version and the one of Windows does not. The module is already
// loaded in every process, so looking up its handle is enough and nothing has to be released.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The process id keeps test runs at the same time off each other's pipes, and the last part does
// the same for the tests within one run.
std::wstring TestPipeName(const wchar_t* what) {
    return L"\\\\.\\pipe\\ipc-suite.named-pipe-test." + std::to_wstring(GetCurrentProcessId()) + L"." + what;
}

TEST(NamedPipeInstances, ASecondFirstInstanceIsRefusedAndFurtherOnesJoin) {
    OwnerOnlySecurity security;
    ASSERT_TRUE(security.Ok());
    const std::wstring name = TestPipeName(L"first");
    // This handle has to stay open to the end of the test: a pipe's name lasts only as long as
    // some instance of it does, and the later calls depend on the name being held.
    common::UniqueFile first = CreateInstance(name, true, security);
    ASSERT_TRUE(first) << GetLastError();

    // The name is held: a program that starts second learns so instead of joining.
    common::UniqueFile again = CreateInstance(name, true, security);
    if (UnderWine()) {
        // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE: the instance joins the pipe. The
        // server therefore also looks for a holder before it makes its first instance.
        EXPECT_TRUE(again);
    } else {
        EXPECT_FALSE(again);
        // Windows answers a second claim to be the first instance with access denied, the same
        // code a failed permission check gives.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }

    // Without the claim to be first, the same user may add an instance to the existing pipe.
    common::UniqueFile second = CreateInstance(name, false, security);
    EXPECT_TRUE(second) << GetLastError();
}

TEST(NamedPipeInstances, TheFlagsAreThoseOfAMessagePipeForLocalClients) {
    // The message type keeps the bounds of each write, and the message read mode makes a read stop
    // at them. Without both, two texts sent quickly could arrive as one.
    EXPECT_EQ(kPipeMode & PIPE_TYPE_MESSAGE, static_cast<DWORD>(PIPE_TYPE_MESSAGE));
    EXPECT_EQ(kPipeMode & PIPE_READMODE_MESSAGE, static_cast<DWORD>(PIPE_READMODE_MESSAGE));
    EXPECT_EQ(kPipeMode & PIPE_REJECT_REMOTE_CLIENTS, static_cast<DWORD>(PIPE_REJECT_REMOTE_CLIENTS));
    EXPECT_EQ(kOpenMode & FILE_FLAG_OVERLAPPED, static_cast<DWORD>(FILE_FLAG_OVERLAPPED));

    OwnerOnlySecurity security;
    common::UniqueFile server = CreateInstance(TestPipeName(L"flags"), true, security);
    ASSERT_TRUE(server) << GetLastError();
    DWORD flags = 0, out = 0, in = 0, most = 0;
    ASSERT_TRUE(GetNamedPipeInfo(server.get(), &flags, &out, &in, &most));
    // GetNamedPipeInfo reports the pipe's type and which end the handle is, but not its read mode
    // or the refusal of remote clients; those are covered by the checks of the constants above.
    EXPECT_EQ(flags & PIPE_TYPE_MESSAGE, static_cast<DWORD>(PIPE_TYPE_MESSAGE));
    EXPECT_EQ(flags & PIPE_SERVER_END, static_cast<DWORD>(PIPE_SERVER_END));
    EXPECT_EQ(most, kMaxInstances);
}

TEST(NamedPipeInstances, TheSecurityNamesTheUserAsOwnerAndOnlyEntry) {
    const std::wstring sid = CurrentUserSid();
    ASSERT_FALSE(sid.empty());
    OwnerOnlySecurity security;
    ASSERT_TRUE(security.Ok());
    // The descriptor belongs to the security object, and the list and entry fetched below are
    // pointers into it. None of them is freed here, and the object must outlive their use.
    auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(security.Attributes()->lpSecurityDescriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    // A list that is present but null would grant everyone full access, so both values are needed
    // before the entries are counted.
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* aceSid = nullptr;
    // The SID lies inside the entry itself and SidStart is merely its first DWORD, so the address
    // of that field serves as the SID pointer.
    ASSERT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, &aceSid));
    // The converted string is allocated with LocalAlloc and has to be released by LocalFree, also
    // when a later assertion ends the test early.
    common::UniqueLocal aceSidBlock(aceSid);
    EXPECT_EQ(std::wstring(aceSid), sid);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";
}

TEST(NamedPipeInstances, EachEndTellsTheOthersProcess) {
    OwnerOnlySecurity security;
    const std::wstring name = TestPipeName(L"peers");
    common::UniqueFile server = CreateInstance(name, true, security);
    ASSERT_TRUE(server) << GetLastError();
    // A client can open an instance as soon as it exists, even though the server end has not
    // called ConnectNamedPipe.
    common::UniqueFile client = OpenClientEnd(name);
    ASSERT_TRUE(client) << GetLastError();
    const auto serverSeen = ServerOf(client.get());
    const auto clientSeen = ClientOf(server.get());
    ASSERT_TRUE(serverSeen && clientSeen);
    // Both ends were opened by this one process, so each must report the test's own id.
    EXPECT_EQ(serverSeen->processId, GetCurrentProcessId());
    EXPECT_EQ(clientSeen->processId, GetCurrentProcessId());
    // This ties the test to the name of its executable: renaming the test program means changing
    // this text.
    EXPECT_EQ(serverSeen->program, L"named_pipe_unit_tests.exe");
}

}  // namespace

namespace {

TEST(NamedPipeInstances, AWriteToAPartnerThatReadsNothingWaitsOnceTheBufferIsFull) {
    OwnerOnlySecurity security;
    const std::wstring name = TestPipeName(L"unread");
    common::UniqueFile server = CreateInstance(name, true, security);
    ASSERT_TRUE(server) << GetLastError();
    common::UniqueFile client = OpenClientEnd(name);
    ASSERT_TRUE(client) << GetLastError();
    common::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const std::vector<char> bytes(kMaxMessageBytes, 'x');
    int written = 0;
    bool waits = false;
    // The event, the bytes and this structure are declared outside the loop because a pending
    // write goes on using them after WriteFile has returned.
    OVERLAPPED overlapped{};
    // Eight writes of 64 KB, 512 KB in all, bound the test should the pipe never fill. The count
    // includes the write that waits: if the second one is pending, written ends at 2.
    for (; written < 8 && !waits; ++written) {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.get();
        if (!WriteFile(server.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped)) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            waits = true;
        }
    }
    if (waits) {
        CancelIoEx(server.get(), &overlapped);
        DWORD done = 0;
        // Cancelling only asks for the write to stop. Waiting here (TRUE) until it has ended keeps
        // the system from touching the structure and the bytes after they leave scope.
        GetOverlappedResult(server.get(), &overlapped, &done, TRUE);
    }
    EXPECT_TRUE(waits) << written << " writes of 64 KB were all taken";
}

}  // namespace
