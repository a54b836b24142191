// The recordset as automation objects (_Recordset, Fields, Field of the type library),
// and the reader that copies any object speaking those members.
#pragma once

#include <memory>
#include <optional>

#include "com_util.h"
#include "passing_h.h"
#include "recordset.h"

namespace object_passing {

// An automation object over the recordset; the caller owns the reference returned.
ComPtr<_Recordset> NewRecordsetObject(std::shared_ptr<Recordset> recordset);

// Most fields and records a copy takes from another object; a larger one is refused
// rather than read for ever.
inline constexpr int kMaxCopiedFields = 255;
inline constexpr int kMaxCopiedRecords = 100000;

// A copy of whatever recordset the object is, read only through its members by name
// (Fields, Count, Item, Name, Type, DefinedSize, Attributes, Value, MoveFirst, EOF,
// MoveNext), so it may live in another process. Empty when any member fails.
std::optional<Recordset> CopyRecordset(IDispatch* source);

}  // namespace object_passing
