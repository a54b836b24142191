// Owners for operating-system resources: each closes what it holds when it goes,
// so that an early return cannot leak a handle, a view or a block.
#pragma once

#include <windows.h>

#include <utility>

namespace common {

// One owned value with a function that releases it. Moves, never copies.
template <typename T, typename Release, T Empty = T{}>
class Owner {
public:
    Owner() = default;
    explicit Owner(T value) : value_(value) {}
    ~Owner() { reset(); }
    Owner(Owner&& other) noexcept : value_(other.release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Empty; }
    T release() { return std::exchange(value_, Empty); }
    void reset(T value = Empty) {
        if (value_ != Empty) Release{}(value_);
        value_ = value;
    }

private:
    T value_ = Empty;
};

struct CloseHandleRelease { void operator()(HANDLE h) const { CloseHandle(h); } };
struct UnmapViewRelease { void operator()(void* view) const { UnmapViewOfFile(view); } };
struct DestroyWindowRelease { void operator()(HWND w) const { DestroyWindow(w); } };
struct DeleteObjectRelease { void operator()(HGDIOBJ o) const { DeleteObject(o); } };
struct GlobalFreeRelease { void operator()(HGLOBAL g) const { GlobalFree(g); } };

// A kernel handle whose "none" is 0 (mappings, processes, snapshots of most kinds).
using UniqueHandle = Owner<HANDLE, CloseHandleRelease>;
// A view of a file mapping.
using MappedView = Owner<void*, UnmapViewRelease>;
using UniqueWindow = Owner<HWND, DestroyWindowRelease>;
using UniqueGdiObject = Owner<HGDIOBJ, DeleteObjectRelease>;
using UniqueGlobal = Owner<HGLOBAL, GlobalFreeRelease>;

// A file handle, whose "none" is INVALID_HANDLE_VALUE.
class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(HANDLE h) : h_(h) {}
    ~UniqueFile() { reset(); }
    UniqueFile(UniqueFile&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    UniqueFile& operator=(UniqueFile&& o) noexcept {
        if (this != &o) { reset(); h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE); }
        return *this;
    }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace common
