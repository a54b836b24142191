// The public class: a partner creates one by our ProgID and calls one of its members.
// Objects keep no state; they reach the window only through MainForm.
#pragma once

#include "dispatch.h"
#include "passing_h.h"

namespace object_passing {

class cPassing : public DispatchObject<_cPassing> {
public:
    // Shows the picture of the bag's entry "Image". Whatever fails, the window stays
    // as it was and the caller sees success.
    STDMETHODIMP ShowPicture(SAFEARRAY** Buff) override;
    // Shows the caller's recordset; a failure goes back to the caller.
    STDMETHODIMP ShowValues(IDispatch** rs) override;
};

// Hands out a new cPassing to every request, for as long as it is registered.
class cPassingFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives as long as the program
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// The class factory registered with the system from when the window shows until the
// program ends.
class ClassObjectRegistration {
public:
    ClassObjectRegistration(REFCLSID clsid, IClassFactory* factory);
    ~ClassObjectRegistration();
    ClassObjectRegistration(const ClassObjectRegistration&) = delete;
    ClassObjectRegistration& operator=(const ClassObjectRegistration&) = delete;

private:
    DWORD cookie_ = 0;
    bool registered_ = false;
};

}  // namespace object_passing
