/*
 * Lets automation callers work on a Recordset through COM objects. The recordset object hands out
 * a fields object, which hands out a field object for each lookup; all hold the same Recordset by
 * shared_ptr, so the data outlives whichever is released first. Members convert VARIANT arguments,
 * call the Recordset and turn its false or empty answers into HRESULTs. GetRows and
 * FieldDescriptions pack many values into one array, which spares a caller in another process a
 * call for each value.
 */
#include "recordset_object.h"

#include "dispatch.h"

namespace object_passing {

namespace {

// Automation errors the members report, as a caller of a recordset expects them.
constexpr HRESULT kItemNotFound = DISP_E_BADINDEX;
constexpr HRESULT kOperationNotAllowed = E_FAIL;
// "Either BOF or EOF is True", and "arguments out of range", by the well-known numbers.
constexpr HRESULT kNoCurrentRecord = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 3021);
constexpr HRESULT kInvalidArgument = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 3001);

// The caller owns the BSTR. Passing the length keeps a zero character inside the text, and an
// empty text yields an empty BSTR, so null means only that memory ran out.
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

// Holds an index and no record: a field object fetched once follows the recordset as it moves, and
// its value is that of the record current at the call. The index stays right because a Recordset
// only appends fields.
class FieldObject : public DispatchObject<::Field> {
public:
    FieldObject(std::shared_ptr<Recordset> recordset, int index) : recordset_(std::move(recordset)), index_(index) {}

    STDMETHODIMP get_Value(VARIANT* value) override {
        if (!value) return E_POINTER;
        // Done before anything can fail, so that a caller who clears the result after an error
        // finds VT_EMPTY and not stray memory.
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
        // Empty and Null leave text without a value, which stores Null; converted, Empty would
        // become an empty string. The invariant locale writes 1.5 with a point whatever the user's
        // settings.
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
        // Text is taken as a name even when it holds digits: "1" looks for a field of that name,
        // while the number 1 picks the second field.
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
    // Fails at the end, so a loop tests EOF before each move. MoveFirst succeeds on an open
    // recordset even without records, and EOF is then true.
    STDMETHODIMP MoveNext() override { return Result(recordset_->MoveNext()); }
    STDMETHODIMP get_EOF(VARIANT_BOOL* atEnd) override { return Flag(recordset_->Eof(), atEnd); }
    STDMETHODIMP get_BOF(VARIANT_BOOL* atStart) override { return Flag(recordset_->Bof(), atStart); }
    STDMETHODIMP get_RecordCount(long* count) override { return ToLong(recordset_->RecordCount(), count); }

    STDMETHODIMP GetRows(long rows, VARIANT start, VARIANT fields, VARIANT* result) override {
        if (!result) return E_POINTER;
        VariantInit(result);
        const auto from = StartOf(start);
        std::vector<int> chosen;
        // Arguments are checked before the recordset is read, so a bad one leaves the current
        // record where it was. What Recordset::GetRows can still refuse is a recordset that is not
        // open or has no record at the start, hence kNoCurrentRecord below.
        if (!from || !FieldList(fields, chosen)) return kInvalidArgument;
        if (rows < 1 && rows != adGetRowsRest) return kInvalidArgument;
        const auto read = recordset_->GetRows(rows, *from, chosen);
        if (!read) return kNoCurrentRecord;
        // Fields run along the first dimension and records along the second, the reverse of Rows,
        // so the callback swaps its indexes. With 2 fields and 3 records, f runs from 0 to 1 and r
        // from 0 to 2.
        const LONG across = static_cast<LONG>(chosen.empty() ? recordset_->FieldCount() : chosen.size());
        UniqueSafeArray array = MakeMatrix(across, static_cast<LONG>(read->size()), [&](LONG f, LONG r, VARIANT& v) {
            const FieldValue& value = (*read)[static_cast<size_t>(r)][static_cast<size_t>(f)];
            if (!value) {
                v.vt = VT_NULL;
                return S_OK;
            }
            v.vt = VT_BSTR;
            return ToBstr(*value, &v.bstrVal);
        });
        if (!array) return E_OUTOFMEMORY;
        result->vt = VT_ARRAY | VT_VARIANT;
        // The array now belongs to the caller, who frees it by clearing the VARIANT; until here
        // result stayed empty, so a failure leaves nothing to free.
        result->parray = array.release();
        return S_OK;
    }

    // The first index picks name, type, defined size or attributes (0 to 3), the second the field.
    // FieldsFromDescriptions reads the items by these positions, so both must change together.
    STDMETHODIMP get_FieldDescriptions(VARIANT* descriptions) override {
        if (!descriptions) return E_POINTER;
        VariantInit(descriptions);
        UniqueSafeArray array =
            MakeMatrix(kFieldDescriptionItems, recordset_->FieldCount(), [&](LONG item, LONG f, VARIANT& v) {
                const FieldInfo& info = recordset_->Field(f);
                if (item == 0) {
                    v.vt = VT_BSTR;
                    return ToBstr(info.name, &v.bstrVal);
                }
                v.vt = VT_I4;
                v.lVal = item == 1 ? info.type : item == 2 ? info.definedSize : info.attributes;
                return S_OK;
            });
        if (!array) return E_OUTOFMEMORY;
        descriptions->vt = VT_ARRAY | VT_VARIANT;
        descriptions->parray = array.release();
        return S_OK;
    }

private:
    // An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND; Empty and Null
    // count as omitted too.
    static bool IsMissing(const VARIANT& v) {
        return v.vt == VT_EMPTY || v.vt == VT_NULL || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
    }
    // The start of GetRows: missing or one of the three bookmarks by number. The
    // recordset hands out no other bookmarks.
    static std::optional<RowsStart> StartOf(const VARIANT& start) {
        Variant value;
        if (FAILED(VariantCopyInd(value.ptr(), const_cast<VARIANT*>(&start)))) return std::nullopt;
        if (IsMissing(value.get())) return RowsStart::Current;
        // Text is refused first, because the conversion would turn "1" into the number 1 and so
        // into the first bookmark.
        if (value.get().vt == VT_BSTR || FAILED(VariantChangeType(value.ptr(), value.ptr(), 0, VT_I4)))
            return std::nullopt;
        switch (value.get().lVal) {
            case adBookmarkCurrent:
                return RowsStart::Current;
            case adBookmarkFirst:
                return RowsStart::First;
            case adBookmarkLast:
                return RowsStart::Last;
            default:
                return std::nullopt;
        }
    }
    // A field by name or index.
    std::optional<int> FieldOf(const VARIANT& field) const {
        Variant key;
        if (FAILED(VariantCopyInd(key.ptr(), const_cast<VARIANT*>(&field)))) return std::nullopt;
        if (key.get().vt == VT_BSTR) return recordset_->FieldIndex(FromBstr(key.get().bstrVal));
        if (FAILED(VariantChangeType(key.ptr(), key.ptr(), 0, VT_I4))) return std::nullopt;
        if (key.get().lVal < 0 || key.get().lVal >= recordset_->FieldCount()) return std::nullopt;
        return key.get().lVal;
    }
    // The fields of GetRows: missing (all), one field, or an array of them.
    bool FieldList(const VARIANT& fields, std::vector<int>& chosen) const {
        Variant list;
        if (FAILED(VariantCopyInd(list.ptr(), const_cast<VARIANT*>(&fields)))) return false;
        if (IsMissing(list.get())) return true;
        if (!(list.get().vt & VT_ARRAY)) {
            const auto one = FieldOf(list.get());
            if (one) chosen.push_back(*one);
            return one.has_value();
        }
        SAFEARRAY* array = list.get().parray;
        VARTYPE type = VT_EMPTY;
        LONG lower = 0, upper = -1;
        // An array without elements is refused, since an empty chosen would mean all fields. The
        // lower bound need not be 0: an array from 1 to 2 is read at 1 and 2.
        if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
            FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
            upper < lower)
            return false;
        for (LONG i = lower; i <= upper; ++i) {
            Variant element;
            if (type == VT_VARIANT) {
                if (FAILED(SafeArrayGetElement(array, &i, element.ptr()))) return false;
            } else {
                // lVal shares its address with the other members of the union, so one call can
                // fill in a string, a long, a short or a byte; vt tells FieldOf which of them to
                // read.
                element.ptr()->vt = type;
                if (type != VT_BSTR && type != VT_I4 && type != VT_I2 && type != VT_UI1) return false;
                if (FAILED(SafeArrayGetElement(array, &i, &element.ptr()->lVal))) return false;
            }
            const auto one = FieldOf(element.get());
            if (!one) return false;
            chosen.push_back(*one);
        }
        return true;
    }
    static HRESULT Result(bool done) { return done ? S_OK : kOperationNotAllowed; }
    static HRESULT Flag(bool value, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    std::shared_ptr<Recordset> recordset_;
};

}  // namespace

// The caller may keep its own shared_ptr and go on filling the recordset, and the objects see the
// same data. The recordset must not be null, as the members use it unchecked.
ComPtr<_Recordset> NewRecordsetObject(std::shared_ptr<Recordset> recordset) {
    return Adopt<_Recordset>(new (std::nothrow) RecordsetObject(std::move(recordset)));
}

}  // namespace object_passing
