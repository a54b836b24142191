#include "partner_calls.h"

namespace object_passing {

HRESULT CallShowPicture(IDispatch* partner, UniqueSafeArray buff) {
    // By reference: what comes back (the same array, or one the marshaler made in its
    // place) is ours to free, once.
    SAFEARRAY* passed = buff.release();
    VARIANT argument;
    argument.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
    argument.pparray = &passed;
    const HRESULT hr = CallByName(partner, L"ShowPicture", {&argument});
    UniqueSafeArray returned(passed);
    return hr;
}

HRESULT CallShowValues(IDispatch* partner, IDispatch* rs) {
    if (!rs) return E_POINTER;
    IDispatch* passed = rs;
    passed->AddRef();
    VARIANT argument;
    argument.vt = VT_DISPATCH | VT_BYREF;
    argument.ppdispVal = &passed;
    const HRESULT hr = CallByName(partner, L"ShowValues", {&argument});
    // Ours again, or what the call passed back in its place.
    if (passed) passed->Release();
    return hr;
}

}  // namespace object_passing
