// The two calls a sender makes on its partner's object: by member name, each with its
// one parameter by reference.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <optional>
#include <string>

#include "com_util.h"

namespace object_passing {

// ShowPicture(Buff) with the picture bag; the array is freed once the call is over.
HRESULT CallShowPicture(IDispatch* partner, UniqueSafeArray buff);
// ShowValues(rs) with the recordset; the caller keeps its own reference.
HRESULT CallShowValues(IDispatch* partner, IDispatch* rs);

// What the user is told when creating the partner's object failed with this result, or
// nothing: only a partner that the system still names but that no longer answers (the
// RPC server is unavailable, as after it was killed) is worth a word; every other
// failure ends the send silently.
std::optional<std::wstring> UnreachablePartnerMessage(HRESULT failure, const std::wstring& partnerName);

}  // namespace object_passing
