// Owners and small helpers for automation: BSTR, VARIANT and SAFEARRAY owners, calls
// by member name, and object creation by ProgID. Nothing here throws.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/handles.h"

namespace object_passing {

using Microsoft::WRL::ComPtr;

struct SysFreeStringRelease {
    void operator()(BSTR s) const { SysFreeString(s); }
};
struct SafeArrayDestroyRelease {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
using UniqueBstr = common::Owner<BSTR, SysFreeStringRelease>;
using UniqueSafeArray = common::Owner<SAFEARRAY*, SafeArrayDestroyRelease>;

// Owns an object that came with its reference: a new object, or an out-parameter.
// Not ComPtr::Attach, which in mingw-w64's header adds a reference of its own that
// nothing ever releases.
template <typename T>
ComPtr<T> Adopt(T* object) {
    ComPtr<T> owner;
    *owner.GetAddressOf() = object;
    return owner;
}

// A VARIANT that clears itself.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    const VARIANT& get() const { return v_; }
    VARIANT* ptr() { return &v_; }

private:
    VARIANT v_;
};

// COM for the user-interface thread of a program or test (single-threaded apartment).
class ComApartment {
public:
    ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (ok_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// A new object of the class registered under the ProgID, served by its own program
// (which the system starts when it is not running). Empty when that fails; then
// `failure`, if given, holds why.
ComPtr<IDispatch> CreateObject(const std::wstring& progId, HRESULT* failure = nullptr);

// Calls a member by name: a method or property get (DISPATCH_METHOD | DISPATCH_PROPERTYGET),
// or a property put. Arguments are given first to last.
HRESULT CallByName(IDispatch* object, const wchar_t* member, std::vector<VARIANT*> arguments,
                   VARIANT* result = nullptr);
HRESULT PutByName(IDispatch* object, const wchar_t* member, VARIANT* value);

// The two halves of a call by name: the member's id, then the call by id.
HRESULT LookUpMember(IDispatch* object, const wchar_t* member, DISPID* id);
HRESULT InvokeMember(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT*> arguments, VARIANT* result);

// A member looked up once and then called by its id, for a loop that calls it many
// times: the id of a name stays the same for the life of an object, and each lookup is
// one more round trip to the partner's process. The object must outlive the Member.
class Member {
public:
    Member(IDispatch* object, const wchar_t* name);
    // Whether the object has the member (its lookup succeeded).
    bool Found() const { return object_ != nullptr; }
    // A method or property get without arguments; DISP_E_UNKNOWNNAME if the lookup failed.
    HRESULT Call(VARIANT* result = nullptr) const;
    // The same with arguments, given first to last.
    HRESULT Call(std::vector<VARIANT*> arguments, VARIANT* result) const;

private:
    IDispatch* object_;
    DISPID id_ = 0;
};

// Typed readers for the late-bound members a receiver uses.
std::optional<std::int32_t> GetLong(IDispatch* object, const wchar_t* member);
std::optional<bool> GetBool(IDispatch* object, const wchar_t* member);
std::optional<bool> GetBool(const Member& member);
std::optional<std::wstring> GetText(IDispatch* object, const wchar_t* member);
ComPtr<IDispatch> GetDispatch(IDispatch* object, const wchar_t* member, VARIANT* argument = nullptr);

// A VT_I4 argument.
inline VARIANT LongArgument(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// A two-dimensional array of VARIANTs as a recordset's GetRows gives it: the first index
// (the field) runs fastest in memory. `fill` puts each element (first, second index).
UniqueSafeArray MakeMatrix(LONG first, LONG second, const std::function<HRESULT(LONG, LONG, VARIANT&)>& fill);

// Reads such an array from a value (VT_ARRAY | VT_VARIANT, also by reference) while the
// view lives; ok() is false for any other value or another number of dimensions.
class MatrixView {
public:
    explicit MatrixView(const VARIANT& value);
    ~MatrixView();
    MatrixView(const MatrixView&) = delete;
    MatrixView& operator=(const MatrixView&) = delete;
    bool ok() const { return ok_; }
    LONG First() const { return first_; }    // elements along the first dimension
    LONG Second() const { return second_; }  // along the second
    const VARIANT& At(LONG i, LONG j) const { return data_[static_cast<size_t>(j) * first_ + i]; }

private:
    SAFEARRAY* array_ = nullptr;
    VARIANT* data_ = nullptr;
    LONG first_ = 0, second_ = 0;
    bool ok_ = false;
};

// The text of a BSTR (a null BSTR is the empty text).
inline std::wstring FromBstr(BSTR text) {
    return std::wstring(text ? text : L"", text ? SysStringLen(text) : 0);
}

// A byte array (VT_UI1 vector) with the given bytes; empty on failure.
UniqueSafeArray MakeByteArray(const std::vector<std::uint8_t>& bytes);
// The bytes of a one-dimensional byte array; empty for a null or empty array.
std::optional<std::vector<std::uint8_t>> ReadByteArray(SAFEARRAY* array);

}  // namespace object_passing
