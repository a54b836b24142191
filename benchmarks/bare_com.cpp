// The bare automation server: an out-of-process class whose IDispatch methods take
// the same parameters as cPassing's (a byte array, an object, both by reference) and
// do nothing with them but look (the object's values it fetches in one call back). Started by COM from its
// LocalServer32 entry.
#include <windows.h>
#include <ole2.h>

#include <new>

#include "bare.h"
#include "bare_win32.h"
#include "dispatch_base.h"

namespace {

constexpr DISPID kShowPicture = 1;
constexpr DISPID kShowValues = 2;

class BareDispatch final : public bench::DispatchBase {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1 || !names || !ids) return DISP_E_UNKNOWNNAME;
        if (_wcsicmp(names[0], L"ShowPicture") == 0)
            *ids = kShowPicture;
        else if (_wcsicmp(names[0], L"ShowValues") == 0)
            *ids = kShowValues;
        else
            return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT& argument = params->rgvarg[0];
        if (id == kShowPicture) {
            SAFEARRAY* bytes = nullptr;
            if (argument.vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && argument.pparray)
                bytes = *argument.pparray;
            else if (argument.vt == (VT_ARRAY | VT_UI1))
                bytes = argument.parray;
            if (!bytes) return DISP_E_TYPEMISMATCH;
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) SafeArrayUnaccessData(bytes);
            return S_OK;
        }
        if (id == kShowValues) {
            IDispatch* values = nullptr;
            if (argument.vt == (VT_DISPATCH | VT_BYREF) && argument.ppdispVal)
                values = *argument.ppdispVal;
            else if (argument.vt == VT_DISPATCH)
                values = argument.pdispVal;
            if (!values) return DISP_E_TYPEMISMATCH;
            // A recordset passed by reference gives all its values in one call back, as
            // GetRows does: a fields x records array.
            VARIANT rows;
            VariantInit(&rows);
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            const HRESULT hr = values->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                              &rows, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            const bool all = rows.vt == (VT_ARRAY | VT_VARIANT) && SafeArrayGetDim(rows.parray) == 2 &&
                             rows.parray->rgsabound[0].cElements * rows.parray->rgsabound[1].cElements ==
                                 static_cast<ULONG>(bench::kBareValueCount);
            VariantClear(&rows);
            return all ? S_OK : DISP_E_TYPEMISMATCH;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    LONG references_ = 1;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory lives as long as the process.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) BareDispatch;
        if (!object) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (FAILED(OleInitialize(nullptr))) return 1;
    // A hidden window that the benchmark closes when it is done with us.
    bench::CreateBareWindow(instance, bench::kBareComHolderClass, L"Bare automation server", bench::QuitOnDestroy, 0,
                            0);

    static Factory factory;
    DWORD cookie = 0;
    const HRESULT hr =
        CoRegisterClassObject(bench::kBareComClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (SUCCEEDED(hr)) {
        bench::RunBareLoop();
        CoRevokeClassObject(cookie);
    }
    OleUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
