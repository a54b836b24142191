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

std::optional<std::wstring> UnreachablePartnerMessage(HRESULT failure, const std::wstring& partnerName) {
    if (failure != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) return std::nullopt;
    return L"无法连接 " + partnerName +
           L"（0x800706BA：RPC 服务器不可用）。\n\n"
           L"系统登记的 " +
           partnerName +
           L" 已不在运行，多半是被强行结束的。Wine 要到 wineserver 重新启动后才忘记它："
           L"请关闭两个程序，运行 wineserver -k，然后再试。\n\n"
           L"下次发送时会再试一次。";
}

}  // namespace object_passing
