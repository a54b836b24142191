/*
 * Plays a recordset that belongs to another program, reached only by late binding. Records hands
 * out Fields, Fields hands out Field, and the three share one State, so a Field reads whatever
 * record the position stands on when it is called. A caller turns a name into a number through
 * GetIDsOfNames; Invoke checks the number, puts the arguments in order and passes both to the
 * subclass's Call. The kind in State decides where an answer is honest, slow or false.
 * NewForeignRecordset starts the chain, and CallShowValuesOf passes such an object to a partner.
 */
#include "tests/foreign_recordset.h"

#include <memory>
#include <new>
#include <vector>

#include "com_util.h"
#include "common/handles.h"
#include "partner_calls.h"

namespace object_passing::testing {

namespace {

constexpr long kVarChar = 200;
constexpr DWORD kSlowMs = 400;
constexpr DWORD kHangMs = 30000;
constexpr int kTooManyRecords = 200000;
// Comes to 0x800A0BCD, the error ADO gives when an operation needs a current record and there is
// none.
constexpr HRESULT kNoCurrentRecord = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 3021);

struct Names {
    const wchar_t* name;
    ForeignKind kind;
};
const Names kKinds[] = {
    {L"plain", ForeignKind::Plain},
    {L"getrows", ForeignKind::WithGetRows},
    {L"endless", ForeignKind::EndlessEof},
    {L"huge-count", ForeignKind::HugeFieldCount},
    {L"slow", ForeignKind::SlowMembers},
    {L"hang", ForeignKind::HangingGetRows},
    {L"getrows-text", ForeignKind::GetRowsText},
    {L"getrows-vector", ForeignKind::GetRowsVector},
    {L"getrows-wrong-fields", ForeignKind::GetRowsWrongFields},
    {L"getrows-too-many", ForeignKind::GetRowsTooMany},
};

// Held by shared_ptr in each object, so a Field the caller keeps still works after its Records is
// released.
struct State {
    ForeignKind kind;
    int records;
    int fields = kForeignFields;
    int position = 0;
    // Names the kinds without GetRows, so a kind added to the enum has it unless it is listed here
    // too.
    bool HasGetRows() const {
        return kind != ForeignKind::Plain && kind != ForeignKind::EndlessEof && kind != ForeignKind::HugeFieldCount;
    }
    bool Eof() const { return kind != ForeignKind::EndlessEof && position >= records; }
    // Both GetIDsOfNames and Invoke call this: a member looked up and then called costs 2 x 400 =
    // 800 ms.
    void Slow() const {
        if (kind == ForeignKind::SlowMembers) Sleep(kSlowMs);
    }
};

VARIANT Text(const std::wstring& text) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text.c_str());
    return v;
}
VARIANT Long(LONG value) {
    return LongArgument(value);
}

// Takes over the value: it goes to the caller, or is cleared here when the caller wants no result,
// since its text, array or object would leak otherwise. The old content of *result is overwritten,
// not freed.
HRESULT Answer(VARIANT* result, VARIANT value) {
    if (!result) {
        VariantClear(&value);
        return S_OK;
    }
    *result = value;
    return S_OK;
}

// Reference counting and a member table: a subclass answers by member number.
class Object : public IDispatch {
public:
    Object(std::shared_ptr<State> state, std::vector<const wchar_t*> members)
        : state_(std::move(state)), members_(std::move(members)) {}
    virtual ~Object() = default;
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the object is gone after the delete.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        // No type information, so a caller has to find the members by name.
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        state_->Slow();
        // One name at a time: a request that also carries argument names is refused.
        if (count != 1 || !names || !ids) return DISP_E_UNKNOWNNAME;
        // A member's number is its index in the table, so the table's order must match the cases
        // in Call. Null entries are passed over, which hides a member without shifting the others.
        for (size_t i = 0; i < members_.size(); ++i)
            if (members_[i] && _wcsicmp(names[0], members_[i]) == 0) {
                *ids = static_cast<DISPID>(i);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        state_->Slow();
        // The null test also stops a caller that uses the number of a hidden member without asking
        // for its name.
        if (id < 0 || static_cast<size_t>(id) >= members_.size() || !members_[static_cast<size_t>(id)])
            return DISP_E_MEMBERNOTFOUND;
        // Arguments come last to first.
        std::vector<VARIANT*> arguments;
        // The pointers lead into the caller's own array and hold only during this call.
        if (params)
            for (UINT i = params->cArgs; i > 0; --i) arguments.push_back(&params->rgvarg[i - 1]);
        return Call(static_cast<int>(id), arguments, result);
    }

protected:
    // Gets a number that Invoke has already checked against the table.
    virtual HRESULT Call(int member, const std::vector<VARIANT*>& arguments, VARIANT* result) = 0;
    std::shared_ptr<State> state_;

private:
    std::vector<const wchar_t*> members_;
    // Starts at the creator's reference, so a new object is handed out without AddRef.
    LONG references_ = 1;
};

// Works on a copy, following a by-reference argument, so the caller's variant stays as it was.
// Text such as "5" converts to 5; what does not convert gives nullopt.
std::optional<LONG> LongOf(VARIANT* argument) {
    Variant value;
    if (!argument || FAILED(VariantCopyInd(value.ptr(), argument)) ||
        FAILED(VariantChangeType(value.ptr(), value.ptr(), 0, VT_I4)))
        return std::nullopt;
    return value.get().lVal;
}

// An optional argument may be left off the end or passed as the error value DISP_E_PARAMNOTFOUND;
// both count as missing.
bool Missing(const std::vector<VARIANT*>& arguments, size_t i) {
    return arguments.size() <= i || (arguments[i]->vt == VT_ERROR && arguments[i]->scode == DISP_E_PARAMNOTFOUND);
}

class Field : public Object {
public:
    Field(std::shared_ptr<State> state, int index)
        : Object(std::move(state), {L"Value", L"Name", L"Type", L"DefinedSize", L"Attributes"}), index_(index) {}

protected:
    HRESULT Call(int member, const std::vector<VARIANT*>&, VARIANT* result) override {
        switch (member) {
            case 0:
                if (state_->Eof() && state_->kind != ForeignKind::EndlessEof) return kNoCurrentRecord;
                // With 3 fields, field index 1 of record 2 gives 2 * 3 + 1, the text "7".
                return Answer(result, Text(ForeignValue(state_->position, index_, state_->fields)));
            case 1:
                return Answer(result, Text(L"f" + std::to_wstring(index_ + 1)));
            case 2:
                return Answer(result, Long(kVarChar));
            case 3:
                return Answer(result, Long(10));
            default:
                return Answer(result, Long(-1));
        }
    }

private:
    int index_;
};

class Fields : public Object {
public:
    explicit Fields(std::shared_ptr<State> state) : Object(std::move(state), {L"Item", L"Count"}) {}

protected:
    HRESULT Call(int member, const std::vector<VARIANT*>& arguments, VARIANT* result) override {
        // Only the count lies: with 3 fields, Item below still refuses index 3 and up.
        if (member == 1)
            return Answer(result, Long(state_->kind == ForeignKind::HugeFieldCount ? 1000000 : state_->fields));
        // Item takes numbers only; a field name such as f1 does not convert and ends as
        // DISP_E_BADINDEX.
        const auto index = arguments.empty() ? std::nullopt : LongOf(arguments[0]);
        if (!index || *index < 0 || *index >= state_->fields) return DISP_E_BADINDEX;
        VARIANT field;
        field.vt = VT_DISPATCH;
        field.pdispVal = new (std::nothrow) Field(state_, *index);
        return field.pdispVal ? Answer(result, field) : E_OUTOFMEMORY;
    }
};

// Fields x records, the field index running fastest, as GetRows lays it out.
VARIANT Matrix(LONG fields, LONG records, LONG firstRecord) {
    VARIANT v;
    v.vt = VT_ARRAY | VT_VARIANT;
    // release() hands the array to the variant, and whoever receives the variant frees it.
    v.parray = MakeMatrix(fields, records, [&](LONG f, LONG r, VARIANT& e) {
                   e = Text(ForeignValue(firstRecord + r, f, fields));
                   return S_OK;
               }).release();
    return v;
}

class Records : public Object {
public:
    // The state is copied, not moved, into the base: the table in the same call reads it, and the
    // order in which arguments are evaluated is not fixed. The null keeps GetRows' place at number
    // 6.
    explicit Records(std::shared_ptr<State> state)
        : Object(state, {L"Fields", L"MoveFirst", L"MoveNext", L"EOF", L"BOF", L"RecordCount",
                         state->HasGetRows() ? L"GetRows" : nullptr}) {}

protected:
    HRESULT Call(int member, const std::vector<VARIANT*>& arguments, VARIANT* result) override {
        State& s = *state_;
        switch (member) {
            case 0: {
                VARIANT fields;
                fields.vt = VT_DISPATCH;
                fields.pdispVal = new (std::nothrow) Fields(state_);
                return fields.pdispVal ? Answer(result, fields) : E_OUTOFMEMORY;
            }
            case 1:
                s.position = 0;
                return S_OK;
            case 2:
                // Stepping off the last record succeeds and only the next step fails: with 2
                // records, the third MoveNext gives the error.
                if (s.Eof()) return kNoCurrentRecord;
                ++s.position;
                return S_OK;
            case 3: {
                VARIANT v;
                v.vt = VT_BOOL;
                v.boolVal = s.Eof() ? VARIANT_TRUE : VARIANT_FALSE;
                return Answer(result, v);
            }
            case 4: {
                VARIANT v;
                v.vt = VT_BOOL;
                // Nothing moves before the first record, so BOF is true only for an empty
                // recordset.
                v.boolVal = s.records == 0 ? VARIANT_TRUE : VARIANT_FALSE;
                return Answer(result, v);
            }
            case 5:
                return Answer(result, Long(s.kind == ForeignKind::EndlessEof ? 1000000000 : s.records));
            default:
                return GetRows(arguments, result);
        }
    }

private:
    // The lying kinds answer before the arguments are read and leave the position alone; the
    // others share the honest path below the switch.
    HRESULT GetRows(const std::vector<VARIANT*>& arguments, VARIANT* result) {
        State& s = *state_;
        switch (s.kind) {
            case ForeignKind::HangingGetRows: {
                // The test that waits for this call to arrive hears of it.
                common::UniqueHandle arrived(OpenEventW(EVENT_MODIFY_STATE, FALSE, kHangingEventName));
                if (arrived) SetEvent(arrived.get());
                Sleep(kHangMs);
                // After the sleep the call goes on to the honest answer.
                break;
            }
            case ForeignKind::GetRowsText:
                return Answer(result, Text(L"no rows"));
            case ForeignKind::GetRowsVector: {
                VARIANT v;
                v.vt = VT_ARRAY | VT_VARIANT;
                v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(s.fields));
                return Answer(result, v);
            }
            case ForeignKind::GetRowsWrongFields:
                return Answer(result, Matrix(5, 2, 0));
            case ForeignKind::GetRowsTooMany:
                return Answer(result, Matrix(s.fields, kTooManyRecords, 0));
            default:
                break;
        }
        // A negative number, or none, asks for all the records that are left.
        LONG rows = -1;
        if (!Missing(arguments, 0)) {
            const auto asked = LongOf(arguments[0]);
            if (!asked) return DISP_E_TYPEMISMATCH;
            rows = *asked;
        }
        if (!Missing(arguments, 1)) {
            const auto start = LongOf(arguments[1]);
            if (!start || (*start != 0 && *start != 1)) return DISP_E_TYPEMISMATCH;
            // A start of 1 rewinds before the EOF check, so it also works after the last record; 0
            // reads on from the current one.
            if (*start == 1) s.position = 0;
        }
        if (s.Eof()) return kNoCurrentRecord;
        const LONG left = s.records - s.position;
        // With 10 records and the position at 8, asking for 5 or for -1 gives 2.
        const LONG count = rows < 0 || rows > left ? left : rows;
        const VARIANT answer = Matrix(s.fields, count, s.position);
        s.position += count;
        return Answer(result, answer);
    }
};

}  // namespace

// The name must match exactly, case included; kind is left untouched when it does not.
bool ParseForeignKind(const std::wstring& name, ForeignKind& kind) {
    for (const Names& n : kKinds)
        if (name == n.name) {
            kind = n.kind;
            return true;
        }
    return false;
}

const wchar_t* ForeignKindName(ForeignKind kind) {
    for (const Names& n : kKinds)
        if (n.kind == kind) return n.name;
    return L"?";
}

// Null if the object cannot be allocated.
IDispatch* NewForeignRecordset(ForeignKind kind, int records, int fields) {
    auto state = std::make_shared<State>();
    state->kind = kind;
    state->records = records;
    state->fields = fields;
    return new (std::nothrow) Records(state);
}

// The product is computed as int; the largest GetRowsTooMany value with 3 fields is 199999 * 3 + 2
// = 599999.
std::wstring ForeignValue(int record, int field, int fields) {
    return std::to_wstring(record * fields + field);
}

HRESULT CallShowValuesOf(const std::wstring& progId, IDispatch* recordset) {
    ComPtr<IDispatch> partner = CreateObject(progId);
    // Every failure to create the partner becomes this one code, which foreign_recordset.exe turns
    // into exit code 3.
    if (!partner) return REGDB_E_CLASSNOTREG;
    return CallShowValues(partner.Get(), recordset);
}

}  // namespace object_passing::testing
