// foreign_recordset.exe: another program that passes a recordset of its own to a
// partner's ShowValues, for the end-to-end tests.
//   foreign_recordset <ProgID> <kind> <records> [<fields>]
// Exit code: 0 when the call succeeded, 1 when it failed, 3 when the partner's object
// could not be created, 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "com_util.h"
#include "tests/foreign_recordset.h"

int wmain(int argc, wchar_t** argv) {
    using namespace object_passing;
    testing::ForeignKind kind{};
    if ((argc != 4 && argc != 5) || !testing::ParseForeignKind(argv[2], kind)) {
        std::printf("usage: foreign_recordset <ProgID> <kind> <records> [<fields>]\n");
        return 2;
    }
    ComApartment com;
    if (!com.ok()) return 3;
    const int fields = argc == 5 ? static_cast<int>(std::wcstol(argv[4], nullptr, 10)) : testing::kForeignFields;
    ComPtr<IDispatch> recordset =
        Adopt(testing::NewForeignRecordset(kind, static_cast<int>(std::wcstol(argv[3], nullptr, 10)), fields));
    const HRESULT hr = testing::CallShowValuesOf(argv[1], recordset.Get());
    std::printf("ShowValues: 0x%08lX\n", static_cast<unsigned long>(hr));
    std::fflush(stdout);
    // The partner's worker that gave up on a lying recordset may still be inside one of its
    // calls; under Wine, leaving the apartment while such a call waits to be served can
    // hang for a minute. The program has its answer, so it ends at once.
    ExitProcess(hr == REGDB_E_CLASSNOTREG ? 3 : SUCCEEDED(hr) ? 0 : 1);
}
