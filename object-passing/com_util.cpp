/*
 * Makes late-bound automation calls and converts SAFEARRAYs, reporting failure through HRESULTs,
 * empty optionals or empty owners. A call by name has two steps, LookUpMember for the id and
 * InvokeMember for the call; Member keeps the first step's result for repeated calls. The typed
 * readers fetch into a self-clearing Variant, convert it in place and copy the value out before it
 * is cleared. The array helpers read and write elements between SafeArrayAccessData and its
 * unaccess, and MatrixView holds that lock until its destructor.
 */
#include "com_util.h"

namespace object_passing {

ComPtr<IDispatch> CreateObject(const std::wstring& progId, HRESULT* failure) {
    HRESULT ignored = S_OK;
    // One reference serves both cases, so each step below stores its result whether or not the
    // caller asked for it.
    HRESULT& hr = failure ? *failure : ignored;
    CLSID clsid{};
    hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) return nullptr;
    ComPtr<IDispatch> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(hr)) return nullptr;
    return object;
}

HRESULT LookUpMember(IDispatch* object, const wchar_t* member, DISPID* id) {
    if (!object) return E_POINTER;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    return object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT InvokeMember(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT*> arguments, VARIANT* result) {
    if (!object) return E_POINTER;
    // Invoke takes its arguments last to first.
    std::vector<VARIANT> reversed;
    // These are shallow copies: strings and objects stay shared with the caller's VARIANTs, so
    // `reversed` must not be cleared. Arguments {a, b} go out as {b, a}.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) reversed.push_back(**it);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put passes its new value as the argument named DISPID_PROPERTYPUT, as IDispatch
    // requires.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT badArgument = 0;
    const HRESULT hr =
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &badArgument);
    // The arguments stay the caller's; what the callee reported is dropped here.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

Member::Member(IDispatch* object, const wchar_t* name) : object_(object) {
    // A null object_ is the mark of a failed lookup that Found and both Call overloads test.
    if (FAILED(LookUpMember(object, name, &id_))) object_ = nullptr;
}

HRESULT Member::Call(VARIANT* result) const {
    return object_ ? InvokeMember(object_, id_, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, result)
                   : DISP_E_UNKNOWNNAME;
}

HRESULT Member::Call(std::vector<VARIANT*> arguments, VARIANT* result) const {
    return object_ ? InvokeMember(object_, id_, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments), result)
                   : DISP_E_UNKNOWNNAME;
}

namespace {

HRESULT Invoke(IDispatch* object, const wchar_t* member, WORD flags, std::vector<VARIANT*> arguments, VARIANT* result) {
    DISPID id = 0;
    const HRESULT hr = LookUpMember(object, member, &id);
    if (FAILED(hr)) return hr;
    return InvokeMember(object, id, flags, std::move(arguments), result);
}

}  // namespace

HRESULT CallByName(IDispatch* object, const wchar_t* member, std::vector<VARIANT*> arguments, VARIANT* result) {
    return Invoke(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments), result);
}

HRESULT PutByName(IDispatch* object, const wchar_t* member, VARIANT* value) {
    return Invoke(object, member, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

std::optional<std::int32_t> GetLong(IDispatch* object, const wchar_t* member) {
    Variant value;
    if (FAILED(CallByName(object, member, {}, value.ptr()))) return std::nullopt;
    // Converts in place, so a numeric text such as "12" also reads as 12; what cannot be converted
    // gives no value.
    if (FAILED(VariantChangeType(value.ptr(), value.ptr(), 0, VT_I4))) return std::nullopt;
    return value.get().lVal;
}

std::optional<bool> GetBool(const Member& member) {
    Variant value;
    if (FAILED(member.Call(value.ptr()))) return std::nullopt;
    if (FAILED(VariantChangeType(value.ptr(), value.ptr(), 0, VT_BOOL))) return std::nullopt;
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
    return value.get().boolVal != VARIANT_FALSE;
}

std::optional<bool> GetBool(IDispatch* object, const wchar_t* member) {
    return GetBool(Member(object, member));
}

std::optional<std::wstring> GetText(IDispatch* object, const wchar_t* member) {
    Variant value;
    if (FAILED(CallByName(object, member, {}, value.ptr()))) return std::nullopt;
    if (FAILED(VariantChangeType(value.ptr(), value.ptr(), 0, VT_BSTR))) return std::nullopt;
    // The text is copied before `value` frees its BSTR.
    return FromBstr(value.get().bstrVal);
}

ComPtr<IDispatch> GetDispatch(IDispatch* object, const wchar_t* member, VARIANT* argument) {
    Variant value;
    std::vector<VARIANT*> arguments;
    if (argument) arguments.push_back(argument);
    if (FAILED(CallByName(object, member, arguments, value.ptr()))) return nullptr;
    if (value.get().vt != VT_DISPATCH || !value.get().pdispVal) return nullptr;
    // The ComPtr adds a reference of its own, since `value` releases the one it holds on return.
    return ComPtr<IDispatch>(value.get().pdispVal);
}

UniqueSafeArray MakeMatrix(LONG first, LONG second, const std::function<HRESULT(LONG, LONG, VARIANT&)>& fill) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(first), 0}, {static_cast<ULONG>(second), 0}};
    // New elements are VT_EMPTY, so `fill` gets initialised VARIANTs and a half-filled array can
    // still be destroyed.
    UniqueSafeArray array(SafeArrayCreate(VT_VARIANT, 2, bounds));
    void* data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array.get(), &data))) return UniqueSafeArray();
    auto* elements = static_cast<VARIANT*>(data);
    HRESULT hr = S_OK;
    // With first = 3, element (2, 1) lands at 1 * 3 + 2 = 5. The first failure ends both loops.
    for (LONG j = 0; j < second && SUCCEEDED(hr); ++j)
        for (LONG i = 0; i < first && SUCCEEDED(hr); ++i) hr = fill(i, j, elements[static_cast<size_t>(j) * first + i]);
    // Unlock before the owner may destroy the array: SafeArrayDestroy refuses a locked one.
    SafeArrayUnaccessData(array.get());
    return SUCCEEDED(hr) ? std::move(array) : UniqueSafeArray();
}

MatrixView::MatrixView(const VARIANT& value) {
    // The array is borrowed, not copied, so the value must outlive the view.
    if (value.vt == (VT_ARRAY | VT_VARIANT))
        array_ = value.parray;
    else if (value.vt == (VT_ARRAY | VT_VARIANT | VT_BYREF) && value.pparray)
        array_ = *value.pparray;
    VARTYPE type = VT_EMPTY;
    if (!array_ || SafeArrayGetDim(array_) != 2 || FAILED(SafeArrayGetVartype(array_, &type)) || type != VT_VARIANT)
        return;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array_, 1, &lower)) || FAILED(SafeArrayGetUBound(array_, 1, &upper))) return;
    // Bounds are inclusive: 0 to 4 gives 5 elements, 0 to -1 gives none.
    first_ = upper - lower + 1;
    if (FAILED(SafeArrayGetLBound(array_, 2, &lower)) || FAILED(SafeArrayGetUBound(array_, 2, &upper))) return;
    second_ = upper - lower + 1;
    if (first_ < 0 || second_ < 0) return;
    // An empty matrix is valid but has nothing to read, so it is never locked; data_ stays null
    // and the destructor skips the unaccess.
    if (first_ == 0 || second_ == 0) {
        ok_ = true;
        return;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array_, &data))) return;
    data_ = static_cast<VARIANT*>(data);
    ok_ = true;
}

MatrixView::~MatrixView() {
    if (data_) SafeArrayUnaccessData(array_);
}

UniqueSafeArray MakeByteArray(const std::vector<std::uint8_t>& bytes) {
    UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())));
    // No bytes still give a real array of length 0, unlike the empty owner that means failure.
    if (!array || bytes.empty()) return array;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array.get(), &data))) return UniqueSafeArray();
    memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array.get());
    return array;
}

std::optional<std::vector<std::uint8_t>> ReadByteArray(SAFEARRAY* array) {
    // A null array counts as no bytes, not as a failure; nullopt is kept for a wrong type, a wrong
    // number of dimensions or a failed lock.
    if (!array) return std::vector<std::uint8_t>();
    VARTYPE type = VT_EMPTY;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) || (type != VT_UI1 && type != VT_I1))
        return std::nullopt;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    const LONG count = upper - lower + 1;
    std::vector<std::uint8_t> bytes(count > 0 ? static_cast<size_t>(count) : 0);
    if (bytes.empty()) return bytes;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return std::nullopt;
    memcpy(bytes.data(), data, bytes.size());
    SafeArrayUnaccessData(array);
    return bytes;
}

}  // namespace object_passing
