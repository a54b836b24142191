// The recordset as automation objects (_Recordset, Fields, Field of the type library).
#pragma once

#include <memory>

#include "com_util.h"
#include "passing_h.h"
#include "recordset.h"

namespace object_passing {

// An automation object over the recordset; the caller owns the reference returned.
ComPtr<_Recordset> NewRecordsetObject(std::shared_ptr<Recordset> recordset);

// FieldDescriptions: for each field (second index) its Name, Type, DefinedSize and
// Attributes (first index, in this order).
inline constexpr long kFieldDescriptionItems = 4;

}  // namespace object_passing
