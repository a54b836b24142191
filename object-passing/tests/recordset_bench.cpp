// object_passing_bench.exe: how long Korvel_54_B takes to show a large recordset that
// another program passes, and how long a lying one holds it. Prints figures; not a test.
//   wine object_passing_bench.exe [runs]
// Each figure is from the call of ShowValues (object creation included) until it returns,
// when B's grid shows the records; the median of the runs.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <vector>

#include "com_util.h"
#include "common/testing/automation.h"
#include "partner_calls.h"
#include "recordset_object.h"
#include "tests/foreign_recordset.h"

namespace {

using namespace object_passing;
using object_passing::testing::ForeignKind;

constexpr wchar_t kProgIdB[] = L"Korvel_54_B.cPassing";
constexpr int kRecords = 5000;

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double TimeCall(IDispatch* recordset, HRESULT& hr) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    hr = testing::CallShowValuesOf(kProgIdB, recordset);
    QueryPerformanceCounter(&end);
    return Milliseconds(start, end);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Our own recordset of that many records, as the other program of the pair passes it.
ComPtr<IDispatch> OwnRecordset(int records) {
    auto rs = std::make_shared<Recordset>();
    for (const wchar_t* name : {L"f1", L"f2", L"f3"}) rs->AppendField({name, adVarChar, 10, adFldUnspecified});
    rs->Open();
    for (int r = 0; r < records; ++r) {
        rs->AddNew();
        for (int f = 0; f < 3; ++f) rs->SetValue(f, testing::ForeignValue(r, f));
    }
    ComPtr<_Recordset> object = NewRecordsetObject(rs);
    ComPtr<IDispatch> dispatch;
    object.As(&dispatch);
    return dispatch;
}

void Row(const char* what, double ms, HRESULT hr) {
    std::printf("| %s | %.0f ms | %s |\n", what, ms, SUCCEEDED(hr) ? "shown" : "refused");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : 5;
    ComApartment com;
    automation::Process b(automation::ProgramPath(L"Korvel_54_B.exe"));
    if (!b.WaitForWindow(L"", L"Korvel_54_B")) {
        std::printf("Korvel_54_B did not start\n");
        return 1;
    }
    b.WaitIdle();

    std::printf("| Recordset passed to Korvel_54_B's ShowValues | Median of %d | Result |\n|---|---|---|\n", runs);
    struct Honest {
        const char* what;
        std::function<ComPtr<IDispatch>()> make;
    };
    const Honest kHonest[] = {
        {"foreign, 5000 x 3, with GetRows",
         [] { return Adopt(testing::NewForeignRecordset(ForeignKind::WithGetRows, kRecords)); }},
        {"ours, 5000 x 3 (GetRows and FieldDescriptions)", [] { return OwnRecordset(kRecords); }},
        {"foreign, 5000 x 3, without GetRows (record by record)",
         [] { return Adopt(testing::NewForeignRecordset(ForeignKind::Plain, kRecords)); }},
        {"ours, the 8 x 3 sample's size", [] { return OwnRecordset(8); }},
    };
    for (const Honest& h : kHonest) {
        std::vector<double> times;
        HRESULT hr = S_OK;
        for (int i = 0; i < runs && SUCCEEDED(hr); ++i) {
            ComPtr<IDispatch> rs = h.make();
            times.push_back(TimeCall(rs.Get(), hr));
        }
        Row(h.what, Median(times), hr);
    }
    // The liars that answer at all: each holds B until its limit, once.
    for (ForeignKind kind : {ForeignKind::EndlessEof, ForeignKind::SlowMembers, ForeignKind::GetRowsTooMany}) {
        ComPtr<IDispatch> rs = Adopt(testing::NewForeignRecordset(kind, kRecords));
        HRESULT hr = S_OK;
        const double ms = TimeCall(rs.Get(), hr);
        char what[64];
        std::snprintf(what, sizeof what, "liar: %ls", testing::ForeignKindName(kind));
        Row(what, ms, hr);
    }
    // Where the time of a call goes: creating B's object, and the call on it.
    {
        std::vector<double> creates, calls;
        for (int i = 0; i < runs * 4; ++i) {
            LARGE_INTEGER t0, t1, t2;
            QueryPerformanceCounter(&t0);
            ComPtr<IDispatch> partner = CreateObject(kProgIdB);
            QueryPerformanceCounter(&t1);
            ComPtr<IDispatch> rs = OwnRecordset(8);
            LARGE_INTEGER t1b;
            QueryPerformanceCounter(&t1b);
            CallShowValues(partner.Get(), rs.Get());
            QueryPerformanceCounter(&t2);
            creates.push_back(Milliseconds(t0, t1));
            calls.push_back(Milliseconds(t1b, t2));
        }
        Row("creating B's object alone", Median(creates), S_OK);
        Row("ShowValues alone, ours 8 x 3", Median(calls), S_OK);
    }
    // The pair's own send: a click of A's Command2 returns once B's ShowValues has returned.
    {
        automation::Process a(automation::ProgramPath(L"Korvel_54_A.exe"));
        HWND form = a.WaitForWindow(L"", L"Korvel_54_A");
        a.WaitIdle();
        HWND command2 = form ? automation::Control(form, 104) : nullptr;
        std::vector<double> times;
        for (int i = 0; command2 && i < runs * 4; ++i) {
            LARGE_INTEGER start, end;
            DWORD_PTR result = 0;
            QueryPerformanceCounter(&start);
            SendMessageTimeoutW(command2, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result);
            QueryPerformanceCounter(&end);
            times.push_back(Milliseconds(start, end));
        }
        Row("Korvel_54_A's Command2: the 8 x 3 sample to B", Median(times), S_OK);
        automation::CloseWindow(form);
        a.WaitForExit();
    }
    automation::CloseWindow(b.FindWindow(L"", L"Korvel_54_B"));
    b.WaitForExit();
    return 0;
}
