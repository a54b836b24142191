// The two calls a sender makes on its partner's object: by member name, each with its
// one parameter by reference.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "com_util.h"

namespace object_passing {

// ShowPicture(Buff) with the picture bag; the array is freed once the call is over.
HRESULT CallShowPicture(IDispatch* partner, UniqueSafeArray buff);
// ShowValues(rs) with the recordset; the caller keeps its own reference.
HRESULT CallShowValues(IDispatch* partner, IDispatch* rs);

}  // namespace object_passing
