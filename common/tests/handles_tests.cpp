// The owner family: each owner releases what it holds when it goes, once, and leaves
// the caller's last error as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/handles.h"

namespace {

// DDEML takes a callback at initialization even from an instance that talks to nobody. The
// instance below only creates and queries string handles, so this one has nothing to answer.
HDDEDATA CALLBACK IgnoreDde(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

// A DDEML instance for the string handles, ended when the test ends.
struct DdeInstance {
    // Must be zero going in, because DdeInitializeW reads a nonzero id as a request to
    // reinitialize an existing instance. The destructor takes zero to mean there is nothing to
    // end.
    DWORD id = 0;
    DdeInstance() { DdeInitializeW(&id, IgnoreDde, APPCMD_CLIENTONLY, 0); }
    ~DdeInstance() {
        if (id) DdeUninitialize(id);
    }
};

// True once the address belongs to no reservation. A block that is merely decommitted but still
// reserved is not free, and a query that fails counts as not free, so a doubtful answer makes the
// test fail rather than pass.
bool IsFree(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) && info.State == MEM_FREE;
}

struct Case {
    const char* owner;
    // Makes the resource inside an owner, which goes when the function returns, and
    // tells how to see whether it is still there; the error set last is the caller's.
    std::function<std::function<bool()>()> makeAndDrop;
};

// Runs each case in two steps. makeAndDrop builds an owner, sets a marker error and returns a
// probe, so the owner's destructor runs on the way out. The loop then reads the last error and
// afterwards calls the probe, which asks the system itself whether the resource still exists.
TEST(Owners, EachReleasesWhatItHoldsWhenItGoesAndKeepsTheLastError) {
    DdeInstance dde;
    ASSERT_NE(dde.id, 0u);
    const common::WindowDc screen(nullptr);
    ASSERT_TRUE(screen);
    const common::UniqueDc memory(CreateCompatibleDC(screen.get()));
    // The font a fresh memory DC starts with. The SelectedObject case compares against it to see
    // that the earlier selection came back.
    const HGDIOBJ stockFont = GetCurrentObject(memory.get(), OBJ_FONT);

    const Case kCases[] = {
        {"UniqueHandle",
         [] {
             // The event is named so that the probe can look for it without a handle. Its name
             // disappears with the last open handle, so a later OpenEventW succeeds only if this
             // one was left open.
             common::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, L"owners.test.event"));
             EXPECT_TRUE(event);
             SetLastError(ERROR_FILE_NOT_FOUND);
             return std::function<bool()>([] {
                 const common::UniqueHandle again(OpenEventW(SYNCHRONIZE, FALSE, L"owners.test.event"));
                 return static_cast<bool>(again);
             });
         }},
        {"UniqueAtom",
         [] {
             common::UniqueAtom atom(GlobalAddAtomW(L"owners.test.atom"));
             SetLastError(ERROR_FILE_NOT_FOUND);
             // Global atoms are reference counted. The single add above needs a single delete,
             // after which the name is no longer found.
             return std::function<bool()>([] { return GlobalFindAtomW(L"owners.test.atom") != 0; });
         }},
        {"DdeString",
         [&] {
             common::DdeString text(dde.id, L"owners.test.string");
             // The raw handle and the id are copied out, since the owner is gone when the probe
             // runs. Querying a freed string handle yields length 0.
             const HSZ h = text.get();
             const DWORD id = dde.id;
             SetLastError(ERROR_FILE_NOT_FOUND);
             return std::function<bool()>([h, id] {
                 wchar_t back[64] = {};
                 return DdeQueryStringW(id, h, back, 64, CP_WINUNICODE) != 0;
             });
         }},
        {"RemoteBlock",
         [] {
             common::RemoteBlock block(GetCurrentProcess(), 4096);
             const void* address = block.get();
             SetLastError(ERROR_FILE_NOT_FOUND);
             return std::function<bool()>([address] { return address && !IsFree(address); });
         }},
        {"SelectedObject",
         [&] {
             // Declared outside the inner block so that the selection ends first and the font is
             // deleted afterwards; GDI does not delete a font properly while a DC still has it
             // selected.
             const common::UniqueGdiObject font(
                 CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial"));
             {
                 common::SelectedObject selected(memory.get(), font.get());
                 EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_FONT), font.get());
             }
             SetLastError(ERROR_FILE_NOT_FOUND);
             return std::function<bool()>([&] { return GetCurrentObject(memory.get(), OBJ_FONT) != stockFont; });
         }},
        {"LockedGlobal",
         [] {
             // The block outlives the lock; what goes is the lock.
             static common::UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, 16));
             common::LockedGlobal locked(block.get());
             EXPECT_NE(locked.data(), nullptr);
             // Movable memory keeps a lock count, which GlobalFlags returns in the bits of
             // GMEM_LOCKCOUNT. Back at zero means the lock was undone. A fixed block would show
             // zero all along and prove nothing.
             const HGLOBAL h = block.get();
             SetLastError(ERROR_FILE_NOT_FOUND);
             return std::function<bool()>([h] { return (GlobalFlags(h) & GMEM_LOCKCOUNT) != 0; });
         }},
    };
    for (const auto& c : kCases) {
        const auto stillThere = c.makeAndDrop();
        // Has to come straight after makeAndDrop: the probe makes system calls of its own, which
        // may replace the error being checked.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.owner << " changed the last error";
        EXPECT_FALSE(stillThere()) << c.owner << " did not release what it held";
    }
}

TEST(Owners, AMovedOwnerReleasesOnceAndAnEmptyOneNothing) {
    common::UniqueAtom first(GlobalAddAtomW(L"owners.test.moved"));
    ASSERT_TRUE(first);
    common::UniqueAtom second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_NE(GlobalFindAtomW(L"owners.test.moved"), 0);
    // release() empties the owner without deleting the atom, so the duty passes to this test.
    // Global atoms outlive the process that added them, hence the explicit delete below.
    const ATOM handed = second.release();
    EXPECT_FALSE(second);
    EXPECT_NE(GlobalFindAtomW(L"owners.test.moved"), 0) << "release() handed it over, nothing freed it";
    GlobalDeleteAtom(handed);

    // Empty owners of every kind go without a call.
    const common::DdeString noText;
    const common::RemoteBlock noBlock;
    const common::SelectedObject nothingSelected(nullptr, nullptr);
    const common::LockedGlobal nothingLocked(nullptr);
    EXPECT_FALSE(noText);
    EXPECT_FALSE(noBlock);
    EXPECT_FALSE(nothingSelected);
    EXPECT_EQ(nothingLocked.data(), nullptr);
}

}  // namespace
