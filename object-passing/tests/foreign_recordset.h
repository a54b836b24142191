// A recordset as another program would pass one: written here by hand (IDispatch
// with its own member table, no type library of ours), honest or lying as asked.
// Text fields f1, f2, f3 (or as many as asked for); the value of field f of record r is
// the text of r * fields + f.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace object_passing::testing {

enum class ForeignKind {
    Plain,               // no GetRows: read record by record
    WithGetRows,         // GetRows as the well-known recordset has it (no FieldDescriptions)
    EndlessEof,          // no GetRows, and EOF is never true
    HugeFieldCount,      // Fields.Count says a million
    SlowMembers,         // GetRows, but every member takes 400 ms
    HangingGetRows,      // GetRows does not answer for 30 s
    GetRowsText,         // GetRows answers a text
    GetRowsVector,       // GetRows answers a one-dimensional array
    GetRowsWrongFields,  // GetRows answers 5 fields of the 3
    GetRowsTooMany,      // GetRows answers 200000 records whatever it is asked
};

// Parses the names the test program takes ("plain", "getrows", "endless", ...).
bool ParseForeignKind(const std::wstring& name, ForeignKind& kind);
const wchar_t* ForeignKindName(ForeignKind kind);

inline constexpr int kForeignFields = 3;
// Set (if a test made it) once the hanging GetRows has been called.
inline constexpr wchar_t kHangingEventName[] = L"object-passing.foreign-recordset.hanging";

// A new object (one reference, the caller's) with that many records and fields.
IDispatch* NewForeignRecordset(ForeignKind kind, int records, int fields = kForeignFields);

// The expected text of a cell, as the grid shows it.
std::wstring ForeignValue(int record, int field, int fields = kForeignFields);

// Creates the partner's object by ProgID and calls its ShowValues with the recordset.
HRESULT CallShowValuesOf(const std::wstring& progId, IDispatch* recordset);

}  // namespace object_passing::testing
