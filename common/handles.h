// Owners for operating-system resources: each closes what it holds when it goes,
// so that an early return cannot leak a handle, a view, a block or a device context.
#pragma once

#include <windows.h>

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
    void reset(Value value = Traits::Empty()) {
        if (value_ != Traits::Empty()) traits_.Release(value_);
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

// A kernel handle whose "none" is 0 (mappings, processes, events, mutexes).
using UniqueHandle = Owner<HANDLE, CloseHandleRelease>;
// A view of a file mapping.
using MappedView = Owner<void*, UnmapViewRelease>;
using UniqueWindow = Owner<HWND, DestroyWindowRelease>;
using UniqueGdiObject = Owner<HGDIOBJ, DeleteObjectRelease>;
using UniqueGlobal = Owner<HGLOBAL, GlobalFreeRelease>;
// A device context we created (CreateCompatibleDC).
using UniqueDc = Owner<HDC, DeleteDcRelease>;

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

}  // namespace common
