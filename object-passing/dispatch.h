// IDispatch served from the type information of the program's own type library: the
// names and argument types come from the IDL, never from tables written by hand.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>

#include "com_util.h"

namespace object_passing {

// The type library built into this executable (its TYPELIB resource); loaded once.
ITypeLib* OwnTypeLibrary();
// The description of one interface of that library; null if it is missing.
ITypeInfo* OwnTypeInfo(REFIID iid);

// Our automation objects alive in this process, made and not yet destroyed: the tests
// read it to see that an object goes once its last holder lets go.
inline std::atomic<long> liveDispatchObjects{0};

// Reference counting, QueryInterface and IDispatch for one dual interface.
template <typename Interface>
class DispatchObject : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = TypeInfo() ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        if (!TypeInfo()) return E_NOTIMPL;
        *info = TypeInfo();
        (*info)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!TypeInfo()) return E_NOTIMPL;
        return DispGetIDsOfNames(TypeInfo(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                        UINT* badArgument) override {
        if (!TypeInfo()) return E_NOTIMPL;
        return DispInvoke(static_cast<Interface*>(this), TypeInfo(), id, flags, params, result, exception, badArgument);
    }

protected:
    DispatchObject() { ++liveDispatchObjects; }
    virtual ~DispatchObject() { --liveDispatchObjects; }

private:
    static ITypeInfo* TypeInfo() { return OwnTypeInfo(__uuidof(Interface)); }
    std::atomic<ULONG> references_{1};
};

}  // namespace object_passing
