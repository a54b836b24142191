// The receiver's copy of a recordset that a partner passes: read only through its
// members by name, so it may be any object in any process, and within a time limit, so
// that no object, however it lies or hangs, holds the window.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <optional>
#include <vector>

#include "recordset.h"

namespace object_passing {

// Most fields and records a copy takes; a larger recordset is refused rather than read
// for ever.
inline constexpr int kMaxCopiedFields = 255;
inline constexpr int kMaxCopiedRecords = 100000;

// How long the object a partner passes may hold us, whatever it does, besides the fields
// it makes us read member by member: about ten calls back each, some 30 ms across
// processes under Wine, and up to 220 ms while two full test runs shared 13 cores.
inline constexpr DWORD kCopyLimitMs = 4500;
inline constexpr DWORD kFieldReadAllowanceMs = 400;
// And for an object without GetRows, read record by record (some five calls a record):
// more for each record, up to 10 s in all (20 honest records took 5.7 s on that machine).
inline constexpr DWORD kRecordReadAllowanceMs = 200;
inline constexpr DWORD kRecordsAllowanceMs = 10000;

// The time by which a copy must be done. It moves later only for work that the
// recordset's own shape asks for (its fields read one by one), and may be watched by
// another thread than the one that moves it.
class Deadline {
public:
    explicit Deadline(DWORD milliseconds) : end_(GetTickCount64() + milliseconds) {}
    bool Passed() const { return GetTickCount64() >= end_.load(); }
    DWORD Left() const {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG end = end_.load();
        return now >= end ? 0 : static_cast<DWORD>(end - now);
    }
    void Extend(DWORD milliseconds) { end_ += milliseconds; }

private:
    std::atomic<ULONGLONG> end_;
};

// A value of a field as its text (Null and Empty: no value); empty when it has none.
std::optional<FieldValue> TextOf(const VARIANT& value);
// The records of a GetRows answer (fields x records) for that many fields; empty when it
// is no such array, has another number of fields or more than maxRecords records, or a
// value without a text.
std::optional<Rows> RowsFromMatrix(const VARIANT& value, int fields, int maxRecords);
// The fields of a FieldDescriptions answer (kFieldDescriptionItems x fields), 1 to
// maxFields of them; empty otherwise.
std::optional<std::vector<FieldInfo>> FieldsFromDescriptions(const VARIANT& value, int maxFields);

// A copy of whatever recordset the object is, read on this thread. An object with
// GetRows gives its fields (FieldDescriptions where it has it, else Fields, Count, Item,
// Name, Type, DefinedSize, Attributes) and then all its records from the first in one
// GetRows call; only an object without GetRows is read record by record (MoveFirst,
// EOF, Value, MoveNext). Empty when a member fails, a limit or the deadline is passed.
// Fields read one by one move the deadline on by kFieldReadAllowanceMs each, once their
// count is known, and records read one by one by kRecordReadAllowanceMs each, up to
// kRecordsAllowanceMs.
std::optional<Recordset> CopyRecordset(IDispatch* source, Deadline& deadline);
inline std::optional<Recordset> CopyRecordset(IDispatch* source, Deadline&& deadline) {
    return CopyRecordset(source, deadline);
}

// The same on a worker thread, while this user-interface thread serves messages and
// calls as it does in any outgoing call; at the deadline it gives up and leaves the
// worker to end on its own. Empty too while an earlier copy of this thread still waits,
// or while too many given-up workers still hang in their objects.
std::optional<Recordset> CopyRecordsetWithin(IDispatch* source, DWORD milliseconds);

}  // namespace object_passing
