#include "cPassing.h"

#include "common/forms.h"
#include "frmMain.h"
#include "mMain.h"
#include "property_bag.h"
#include "recordset_copy.h"

namespace object_passing {

HRESULT cPassing::ShowPicture(SAFEARRAY** Buff) {
    // Out of memory for a huge bag: swallowed like every other failure here.
    forms::Guarded([&] {
        if (!Buff || !MainForm) return;
        const auto bytes = ReadByteArray(*Buff);
        PropertyBag bag;
        if (!bytes || !bag.SetContents(*bytes)) return;
        auto picture = bag.ReadPicture(kPictureEntry);
        if (picture) MainForm->Picture1->SetPicture(std::move(*picture));
    });
    return S_OK;
}

HRESULT cPassing::ShowValues(IDispatch** rs) {
    return forms::Guarded(E_OUTOFMEMORY, [&]() -> HRESULT {
        if (!rs || !*rs) return E_POINTER;
        if (!MainForm) return E_UNEXPECTED;
        // Our own copy, read through the caller's members: it stays on screen after the
        // caller lets go of its recordset, and the grid keeps what it had on failure.
        // The rest of five seconds is for the grid to show it.
        const auto copy = CopyRecordsetWithin(*rs, kCopyLimitMs);
        if (!copy) return E_FAIL;
        MainForm->FG->SetDataSource(*copy);
        return S_OK;
    });
}

HRESULT cPassingFactory::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT cPassingFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<cPassing> created = Adopt(new (std::nothrow) cPassing());
    if (!created) return E_OUTOFMEMORY;
    return created->QueryInterface(iid, object);
}

ClassObjectRegistration::ClassObjectRegistration(REFCLSID clsid, IClassFactory* factory) {
    registered_ = SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

ClassObjectRegistration::~ClassObjectRegistration() {
    if (registered_) CoRevokeClassObject(cookie_);
}

}  // namespace object_passing
