#include "recordset_object.h"

#include "dispatch.h"

namespace object_passing {

namespace {

// Automation errors the members report, as a caller of a recordset expects them.
constexpr HRESULT kItemNotFound = DISP_E_BADINDEX;
constexpr HRESULT kOperationNotAllowed = E_FAIL;

HRESULT ToBstr(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToLong(long value, long* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

class FieldObject : public DispatchObject<::Field> {
public:
    FieldObject(std::shared_ptr<Recordset> recordset, int index) : recordset_(std::move(recordset)), index_(index) {}

    STDMETHODIMP get_Value(VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        const auto current = recordset_->Value(index_);
        if (!current) return kOperationNotAllowed;  // no current record
        if (!*current) {
            value->vt = VT_NULL;
            return S_OK;
        }
        value->vt = VT_BSTR;
        return ToBstr(**current, &value->bstrVal);
    }
    STDMETHODIMP put_Value(VARIANT value) override {
        FieldValue text;
        Variant converted;
        if (FAILED(VariantCopyInd(converted.ptr(), &value))) return DISP_E_TYPEMISMATCH;
        if (converted.get().vt != VT_NULL && converted.get().vt != VT_EMPTY) {
            // A number assigned to a text field is stored as its decimal text.
            if (FAILED(VariantChangeTypeEx(converted.ptr(), converted.ptr(), LOCALE_INVARIANT, 0, VT_BSTR)))
                return DISP_E_TYPEMISMATCH;
            text = FromBstr(converted.get().bstrVal);
        }
        return recordset_->SetValue(index_, std::move(text)) ? S_OK : kOperationNotAllowed;
    }
    STDMETHODIMP get_Name(BSTR* name) override { return ToBstr(Info().name, name); }
    STDMETHODIMP get_Type(long* type) override { return ToLong(Info().type, type); }
    STDMETHODIMP get_DefinedSize(long* size) override { return ToLong(Info().definedSize, size); }
    STDMETHODIMP get_Attributes(long* attributes) override { return ToLong(Info().attributes, attributes); }

private:
    const FieldInfo& Info() const { return recordset_->Field(index_); }
    std::shared_ptr<Recordset> recordset_;
    int index_;
};

class FieldsObject : public DispatchObject<::Fields> {
public:
    explicit FieldsObject(std::shared_ptr<Recordset> recordset) : recordset_(std::move(recordset)) {}

    STDMETHODIMP get_Item(VARIANT index, ::Field** field) override {
        if (!field) return E_POINTER;
        *field = nullptr;
        Variant key;
        if (FAILED(VariantCopyInd(key.ptr(), &index))) return kItemNotFound;
        std::optional<int> found;
        if (key.get().vt == VT_BSTR) {
            found = recordset_->FieldIndex(FromBstr(key.get().bstrVal));
        } else if (SUCCEEDED(VariantChangeType(key.ptr(), key.ptr(), 0, VT_I4)) && key.get().lVal >= 0 &&
                   key.get().lVal < recordset_->FieldCount()) {
            found = key.get().lVal;
        }
        if (!found) return kItemNotFound;
        *field = new (std::nothrow) FieldObject(recordset_, *found);
        return *field ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP get_Count(long* count) override { return ToLong(recordset_->FieldCount(), count); }
    STDMETHODIMP Append(BSTR name, long type, long definedSize, long attributes) override {
        FieldInfo info{FromBstr(name), type, definedSize, attributes};
        return recordset_->AppendField(info) ? S_OK : kOperationNotAllowed;
    }

private:
    std::shared_ptr<Recordset> recordset_;
};

class RecordsetObject : public DispatchObject<_Recordset> {
public:
    explicit RecordsetObject(std::shared_ptr<Recordset> recordset) : recordset_(std::move(recordset)) {}

    STDMETHODIMP get_Fields(::Fields** fields) override {
        if (!fields) return E_POINTER;
        *fields = new (std::nothrow) FieldsObject(recordset_);
        return *fields ? S_OK : E_OUTOFMEMORY;
    }
    // Only a recordset of its own in memory: no source and no connection.
    STDMETHODIMP Open(VARIANT source, VARIANT connection, long, long, long) override {
        if (!IsMissing(source) || !IsMissing(connection)) return kOperationNotAllowed;
        return recordset_->Open() ? S_OK : kOperationNotAllowed;
    }
    STDMETHODIMP AddNew() override { return Result(recordset_->AddNew()); }
    STDMETHODIMP Update() override { return Result(recordset_->Update()); }
    STDMETHODIMP MoveFirst() override { return Result(recordset_->MoveFirst()); }
    STDMETHODIMP MoveNext() override { return Result(recordset_->MoveNext()); }
    STDMETHODIMP get_EOF(VARIANT_BOOL* atEnd) override { return Flag(recordset_->Eof(), atEnd); }
    STDMETHODIMP get_BOF(VARIANT_BOOL* atStart) override { return Flag(recordset_->Bof(), atStart); }
    STDMETHODIMP get_RecordCount(long* count) override { return ToLong(recordset_->RecordCount(), count); }

private:
    static bool IsMissing(const VARIANT& v) {
        return v.vt == VT_EMPTY || v.vt == VT_NULL || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
    }
    static HRESULT Result(bool done) { return done ? S_OK : kOperationNotAllowed; }
    static HRESULT Flag(bool value, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    std::shared_ptr<Recordset> recordset_;
};

std::optional<FieldValue> ReadValue(const Member& fieldValue) {
    Variant value;
    if (FAILED(fieldValue.Call(value.ptr()))) return std::nullopt;
    if (value.get().vt == VT_NULL || value.get().vt == VT_EMPTY) return FieldValue();
    if (FAILED(VariantChangeTypeEx(value.ptr(), value.ptr(), LOCALE_INVARIANT, 0, VT_BSTR))) return std::nullopt;
    return FieldValue(FromBstr(value.get().bstrVal));
}

}  // namespace

ComPtr<_Recordset> NewRecordsetObject(std::shared_ptr<Recordset> recordset) {
    ComPtr<_Recordset> object;
    object.Attach(new (std::nothrow) RecordsetObject(std::move(recordset)));
    return object;
}

std::optional<Recordset> CopyRecordset(IDispatch* source) {
    ComPtr<IDispatch> fields = GetDispatch(source, L"Fields");
    const auto count = GetLong(fields.Get(), L"Count");
    if (!count || *count < 0 || *count > kMaxCopiedFields) return std::nullopt;

    Recordset copy;
    std::vector<ComPtr<IDispatch>> fieldObjects;
    for (int i = 0; i < *count; ++i) {
        Variant index;
        index.ptr()->vt = VT_I4;
        index.ptr()->lVal = i;
        ComPtr<IDispatch> field = GetDispatch(fields.Get(), L"Item", index.ptr());
        const auto name = GetText(field.Get(), L"Name");
        const auto type = GetLong(field.Get(), L"Type");
        const auto size = GetLong(field.Get(), L"DefinedSize");
        const auto attributes = GetLong(field.Get(), L"Attributes");
        if (!name || !type || !size || !attributes) return std::nullopt;
        if (!copy.AppendField({*name, *type, *size, *attributes})) return std::nullopt;
        fieldObjects.push_back(std::move(field));
    }
    if (!copy.Open()) return std::nullopt;

    // A grid shows every record from the first; an empty recordset may refuse the move.
    CallByName(source, L"MoveFirst", {});
    // The members called for every record are looked up once.
    const Member eof(source, L"EOF");
    const Member moveNext(source, L"MoveNext");
    std::vector<Member> values;
    for (const auto& field : fieldObjects) values.emplace_back(field.Get(), L"Value");
    for (;;) {
        const auto atEnd = GetBool(eof);
        if (!atEnd) return std::nullopt;
        if (*atEnd) break;
        if (copy.RecordCount() >= kMaxCopiedRecords || !copy.AddNew()) return std::nullopt;
        for (int i = 0; i < *count; ++i) {
            auto value = ReadValue(values[static_cast<size_t>(i)]);
            if (!value || !copy.SetValue(i, std::move(*value))) return std::nullopt;
        }
        if (FAILED(moveNext.Call())) return std::nullopt;
    }
    return copy;
}

}  // namespace object_passing
