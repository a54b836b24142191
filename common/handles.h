// Owners for operating-system resources: each closes what it holds when it goes,
// so that an early return cannot leak a handle, a view, a block or a device context.
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <utility>

namespace common {

// One owned value, released when the owner goes. Moves, never copies. The traits type
// says what the value is, which value means "none" and how a value is released; a traits
// object may carry what the release needs beside the value (the window of a window DC).
//   struct Traits { using Value = ...; static Value Empty(); void Release(Value) const; };
template <typename Traits>
class BasicOwner {
public:
    using Value = typename Traits::Value;

    BasicOwner() = default;
    explicit BasicOwner(Value value, Traits traits = {}) : value_(value), traits_(traits) {}
    ~BasicOwner() { reset(); }
    BasicOwner(BasicOwner&& other) noexcept : value_(other.release()), traits_(other.traits_) {}
    BasicOwner& operator=(BasicOwner&& other) noexcept {
        if (this != &other) {
            reset(other.release());
            traits_ = other.traits_;
        }
        return *this;
    }
    BasicOwner(const BasicOwner&) = delete;
    BasicOwner& operator=(const BasicOwner&) = delete;

    Value get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Empty(); }
    Value release() { return std::exchange(value_, Traits::Empty()); }
    // The caller's last error survives the release, so that an owner that goes on an
    // early return leaves the error of the failed call for the caller to report.
    void reset(Value value = Traits::Empty()) {
        if (value_ != Traits::Empty()) {
            const DWORD error = GetLastError();
            traits_.Release(value_);
            SetLastError(error);
        }
        value_ = value;
    }

private:
    Value value_ = Traits::Empty();
    Traits traits_{};
};

// Traits of the common case: "none" is 0 (a null handle or pointer), and a function
// object releases a value.
template <typename T, typename ReleaseFunction>
struct ZeroIsEmpty {
    using Value = T;
    static constexpr T Empty() { return T{}; }
    void Release(T value) const { ReleaseFunction{}(value); }
};

// An owner whose "none" is 0: Owner<HKEY, RegCloseKeyRelease>.
template <typename T, typename ReleaseFunction>
using Owner = BasicOwner<ZeroIsEmpty<T, ReleaseFunction>>;

struct CloseHandleRelease {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
struct UnmapViewRelease {
    void operator()(void* view) const { UnmapViewOfFile(view); }
};
struct DestroyWindowRelease {
    void operator()(HWND w) const { DestroyWindow(w); }
};
struct DeleteObjectRelease {
    void operator()(HGDIOBJ o) const { DeleteObject(o); }
};
struct GlobalFreeRelease {
    void operator()(HGLOBAL g) const { GlobalFree(g); }
};
struct DeleteDcRelease {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GlobalDeleteAtomRelease {
    void operator()(ATOM atom) const { GlobalDeleteAtom(atom); }
};
struct LocalFreeRelease {
    void operator()(HLOCAL block) const { LocalFree(block); }
};

// A kernel handle whose "none" is 0 (mappings, processes, events, mutexes).
using UniqueHandle = Owner<HANDLE, CloseHandleRelease>;
// A view of a file mapping.
using MappedView = Owner<void*, UnmapViewRelease>;
using UniqueWindow = Owner<HWND, DestroyWindowRelease>;
using UniqueGdiObject = Owner<HGDIOBJ, DeleteObjectRelease>;
using UniqueGlobal = Owner<HGLOBAL, GlobalFreeRelease>;
// A device context we created (CreateCompatibleDC).
using UniqueDc = Owner<HDC, DeleteDcRelease>;
// A global atom we added (GlobalAddAtom).
using UniqueAtom = Owner<ATOM, GlobalDeleteAtomRelease>;
// A block the system handed out from LocalAlloc (a security descriptor made from SDDL, a
// SID's text, a message of FormatMessage).
using UniqueLocal = Owner<HLOCAL, LocalFreeRelease>;

// Traits of the kernel handles whose "none" is INVALID_HANDLE_VALUE.
struct InvalidHandleIsEmpty {
    using Value = HANDLE;
    static Value Empty() { return INVALID_HANDLE_VALUE; }
    void Release(HANDLE h) const { CloseHandle(h); }
};

// A file handle (CreateFileW).
using UniqueFile = BasicOwner<InvalidHandleIsEmpty>;
// A Toolhelp snapshot (CreateToolhelp32Snapshot).
using UniqueSnapshot = BasicOwner<InvalidHandleIsEmpty>;

// Traits of a window's device context (GetDC), which goes back to the window it came from.
struct WindowDcTraits {
    using Value = HDC;
    static constexpr HDC Empty() { return nullptr; }
    void Release(HDC dc) const { ReleaseDC(window, dc); }
    HWND window = nullptr;
};

// The device context of a window, or of the screen for a null window, given back when the
// owner goes.
class WindowDc : public BasicOwner<WindowDcTraits> {
public:
    WindowDc() = default;
    explicit WindowDc(HWND window) : BasicOwner(GetDC(window), WindowDcTraits{window}) {}
};

// Traits of a DDEML string handle, which goes back to the instance that made it.
struct DdeStringTraits {
    using Value = HSZ;
    static constexpr HSZ Empty() { return nullptr; }
    void Release(HSZ text) const { DdeFreeStringHandle(instance, text); }
    DWORD instance = 0;
};

// A DDEML string handle of an instance (DdeCreateStringHandleW).
class DdeString : public BasicOwner<DdeStringTraits> {
public:
    DdeString() = default;
    DdeString(DWORD instance, const wchar_t* text)
        : BasicOwner(instance ? DdeCreateStringHandleW(instance, text, CP_WINUNICODE) : nullptr,
                     DdeStringTraits{instance}) {}
    // For an instance that speaks ANSI (DdeInitializeA): the text in the ANSI code page.
    DdeString(DWORD instance, const char* ansiText)
        : BasicOwner(instance ? DdeCreateStringHandleA(instance, ansiText, CP_WINANSI) : nullptr,
                     DdeStringTraits{instance}) {}
};

// Traits of a block in another process, freed there (VirtualAllocEx).
struct RemoteBlockTraits {
    using Value = void*;
    static constexpr void* Empty() { return nullptr; }
    void Release(void* block) const { VirtualFreeEx(process, block, 0, MEM_RELEASE); }
    HANDLE process = nullptr;  // not owned: the caller keeps it open longer than the block
};

// Committed read-write memory in another process; release() hands it over to the
// receiver once it has been told of it.
class RemoteBlock : public BasicOwner<RemoteBlockTraits> {
public:
    RemoteBlock() = default;
    RemoteBlock(HANDLE process, SIZE_T bytes)
        : BasicOwner(
              process ? VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) : nullptr,
              RemoteBlockTraits{process}) {}
};

// Traits of a GDI object selected into a device context: going puts back what was
// selected before.
struct SelectionTraits {
    using Value = HGDIOBJ;  // the object that was selected before
    static constexpr HGDIOBJ Empty() { return nullptr; }
    void Release(HGDIOBJ previous) const { SelectObject(dc, previous); }
    HDC dc = nullptr;
};

// An object selected into a device context for as long as this lives; nothing is
// selected when the object or the context is null, or the selection failed.
class SelectedObject : public BasicOwner<SelectionTraits> {
public:
    SelectedObject() = default;
    SelectedObject(HDC dc, HGDIOBJ object)
        : BasicOwner(dc && object ? Selected(SelectObject(dc, object)) : nullptr, SelectionTraits{dc}) {}

private:
    static HGDIOBJ Selected(HGDIOBJ previous) { return previous == HGDI_ERROR ? nullptr : previous; }
};

// Traits of a locked global block: going unlocks it.
struct GlobalUnlockRelease {
    void operator()(HGLOBAL block) const { GlobalUnlock(block); }
};

// A global block locked for as long as this lives, and where its bytes are; nothing is
// held when the block is null or cannot be locked.
class LockedGlobal : public Owner<HGLOBAL, GlobalUnlockRelease> {
public:
    LockedGlobal() = default;
    explicit LockedGlobal(HGLOBAL block) : LockedGlobal(block, block ? GlobalLock(block) : nullptr) {}
    void* data() const { return get() ? data_ : nullptr; }

private:
    LockedGlobal(HGLOBAL block, void* data) : BasicOwner(data ? block : nullptr), data_(data) {}
    void* data_ = nullptr;
};

}  // namespace common
