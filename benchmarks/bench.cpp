// The suite's benchmarks: start-up, idle CPU, memory and size of the suite's programs,
// and one exchange through each subsystem beside the bare platform primitive it rests
// on, with the rates of the newer transports, all measured in one run and printed as
// one table.
//   bench.exe [--quick] [program ...]   (scripts/bench.sh builds and runs it under Wine
//                                        with the programs of subsystems.txt)
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/text.h"
#include "exchanges.h"
#include "flood.h"
#include "launch.h"
#include "measure.h"

namespace bench {

namespace {

// The forms layer's bare window comes first: what every program pays for the layer.
constexpr wchar_t kBareForms[] = L"bare_forms";
// The programs measured when the command line names none.
const wchar_t* const kPrograms[] = {
    L"talmor",  L"korvel_54", L"Ardan",      L"Bemlo",      L"Korvel_54_A", L"Korvel_54_B",
    L"Fennow1", L"Fennow2",   L"send",       L"get",        L"Vallo1",      L"Vallo2",
    L"Server",  L"Client",    L"PipeServer", L"PipeClient", L"CopyData1",   L"CopyData2",
};
// The programs that poll with timers, measured idle in pairs as they run.
const wchar_t* const kPollingPrograms[] = {L"Ardan", L"Bemlo", L"Vallo1", L"Vallo2"};
constexpr wchar_t kBareWindow[] = L"bare_window";

constexpr double kStartupGoal = 1.25;
constexpr double kIdleGoalPercent = 1.0;
constexpr DWORD kStartTimeoutMs = 10000;

struct Settings {
    int startRuns = 11;
    double idleSeconds = 10;
    ExchangeOptions exchange;
    std::vector<std::wstring> programs;  // bare_forms first
};

// The build measured: the table says which, since both bitnesses run side by side.
#ifdef _WIN64
constexpr char kArchitecture[] = "x64";
#else
constexpr char kArchitecture[] = "x86";
#endif

std::string Utf8(const std::wstring& text) {
    return common::ToUtf8(text);
}
std::wstring Exe(const std::wstring& name) {
    return ProgramPath(name + L".exe");
}

struct StartFigures {
    double seconds = NotMeasured();
    double peakMb = NotMeasured();
};

// From process creation until the main window is shown and its message loop answers.
StartFigures StartOnce(const std::wstring& name) {
    StartFigures figures;
    if (name == L"Fennow1" || name == L"Fennow2") DeleteFileW(kRendezvousFile);  // from an ended copy
    Program program;
    const double start = Now();
    if (!program.Start(Exe(name))) return figures;
    if (program.WaitUntilIdle(kStartTimeoutMs)) {
        figures.seconds = Now() - start;
        const double peak = program.PeakWorkingSetMb();
        if (peak >= 0) figures.peakMb = peak;
    }
    program.Close();
    return figures;
}

struct ProgramFigures {
    std::wstring name;
    double startMs = NotMeasured();
    double bareStartMs = NotMeasured();
    double peakMb = NotMeasured();
    double ratio = NotMeasured();  // median of each start's ratio to the bare start beside it
};

std::vector<ProgramFigures> MeasureStartUps(const Settings& settings, StartFigures& bare) {
    std::vector<ProgramFigures> all;
    std::vector<double> bareRuns, bareMb;
    for (const std::wstring& name : settings.programs) {
        ProgramFigures figures{name};
        if (!FileExists(Exe(name))) {
            all.push_back(figures);
            continue;
        }
        Progress("start-up of " + Utf8(name));
        std::vector<double> runs, ownBare, peaks, ratios;
        // Bare and program in turn, so that the ratio compares like with like.
        for (int i = 0; i < settings.startRuns; ++i) {
            const StartFigures b = StartOnce(kBareWindow);
            const StartFigures p = StartOnce(name);
            ownBare.push_back(b.seconds * 1000);
            bareRuns.push_back(b.seconds * 1000);
            bareMb.push_back(b.peakMb);
            runs.push_back(p.seconds * 1000);
            peaks.push_back(p.peakMb);
            ratios.push_back(p.seconds / b.seconds);
        }
        figures.startMs = Median(runs);
        figures.bareStartMs = Median(ownBare);
        figures.peakMb = Median(peaks);
        figures.ratio = Median(ratios);
        all.push_back(figures);
    }
    bare.seconds = Median(bareRuns) / 1000;
    bare.peakMb = Median(bareMb);
    // A program that is not built still shows what the bare window took.
    for (auto& f : all)
        if (!Measured(f.bareStartMs)) f.bareStartMs = bare.seconds * 1000;
    return all;
}

// CPU time over the idle period, as a share of one core.
std::vector<Row> MeasureIdle(const Settings& settings) {
    Progress("idle CPU of the polling programs");
    std::vector<std::wstring> names;
    for (const wchar_t* name : kPollingPrograms)
        if (FileExists(Exe(name))) names.push_back(name);
    std::vector<Program> programs(names.size());
    std::vector<bool> up(names.size());
    Program bare;
    const bool bareUp = bare.Start(Exe(kBareWindow)) && bare.WaitUntilIdle(kStartTimeoutMs);
    for (size_t i = 0; i < names.size(); ++i)
        up[i] = programs[i].Start(Exe(names[i])) && programs[i].WaitUntilIdle(kStartTimeoutMs);
    // Let the greetings and the first ticks settle: then nothing changes.
    PumpUntil([] { return false; }, 2000);
    std::vector<double> before(names.size());
    for (size_t i = 0; i < names.size(); ++i) before[i] = programs[i].CpuSeconds();
    const double bareBefore = bare.CpuSeconds();
    const double start = Now();
    PumpUntil([] { return false; }, static_cast<DWORD>(settings.idleSeconds * 1000));
    const double elapsed = Now() - start;
    auto percent = [&](const Program& p, double was) {
        const double now = p.CpuSeconds();
        return now >= 0 && was >= 0 ? (now - was) / elapsed * 100 : NotMeasured();
    };
    const double barePercent = bareUp ? percent(bare, bareBefore) : NotMeasured();

    std::vector<Row> rows;
    for (const wchar_t* name : kPollingPrograms) {
        Row row;
        row.measure = "idle CPU over " + std::to_string(static_cast<int>(settings.idleSeconds)) + " s";
        row.program = Utf8(name);
        row.unit = Unit::Percent;
        row.goal = {Goal::MaxValue, kIdleGoalPercent};
        row.bare = barePercent;
        row.bareName = "bare window";
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name && up[i]) row.value = percent(programs[i], before[i]);
        rows.push_back(row);
    }
    // Ardan and Bemlo keep each other open (a close is refused while the partner
    // runs): end them without the handshake.
    for (auto& p : programs) p.Close(500);
    return rows;
}

// One row per program for each of start-up, peak working set and size, each beside
// the bare window's figure.
std::vector<Row> ProgramRows(const std::vector<ProgramFigures>& figures, const StartFigures& bare) {
    std::vector<Row> rows;
    auto add = [&](const char* measure, const std::wstring& program, double value, double bareValue, Unit unit,
                   Goal goal) {
        Row row;
        row.measure = measure;
        row.program = Utf8(program);
        row.value = value;
        row.bare = bareValue;
        row.bareName = "bare window";
        row.unit = unit;
        row.goal = goal;
        rows.push_back(row);
    };
    for (const auto& f : figures) {
        add("start-up", f.name, f.startMs, f.bareStartMs, Unit::Milliseconds, {Goal::MaxRatio, kStartupGoal});
        rows.back().pairedRatio = f.ratio;
    }
    for (const auto& f : figures) add("peak working set", f.name, f.peakMb, bare.peakMb, Unit::Megabytes, {});
    auto kilobytes = [](const std::wstring& name) {
        const long long size = FileSize(Exe(name));
        return size >= 0 ? static_cast<double>(size) / 1024.0 : NotMeasured();
    };
    for (const auto& f : figures)
        add("executable size", f.name + L".exe", kilobytes(f.name), kilobytes(kBareWindow), Unit::Kilobytes, {});
    return rows;
}

}  // namespace

}  // namespace bench

int wmain(int argc, wchar_t** argv) {
    using namespace bench;
    Settings settings;
    settings.programs.push_back(kBareForms);
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--quick") == 0) {
            settings.startRuns = 2;
            settings.idleSeconds = 3;
            settings.exchange.iterations = 40;
        } else if (argv[i][0] != L'-') {
            settings.programs.push_back(argv[i]);
        }
    }
    if (settings.programs.size() == 1)
        settings.programs.insert(settings.programs.end(), std::begin(kPrograms), std::end(kPrograms));
    // The table goes out as UTF-8 bytes, unchanged.
    _setmode(_fileno(stdout), _O_BINARY);

    StartFigures bare;
    const auto programFigures = MeasureStartUps(settings, bare);
    std::vector<Row> rows = ProgramRows(programFigures, bare);
    std::vector<Row> exchanges = MeasureExchanges(settings.exchange);
    const std::vector<Row> flood = MeasureHelloFlood();
    exchanges.insert(exchanges.end(), flood.begin(), flood.end());
    const std::vector<Row> idle = MeasureIdle(settings);
    // Start-up first, then the exchanges and the idle cost, then memory and size.
    const auto sizes = rows.begin() + static_cast<long>(programFigures.size());
    rows.insert(sizes, idle.begin(), idle.end());
    rows.insert(rows.begin() + static_cast<long>(programFigures.size()), exchanges.begin(), exchanges.end());
    for (Row& row : rows) row.architecture = kArchitecture;

    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    std::printf(
        "Start-up: median of %d starts each, alternating with the bare window; the ratio is the median "
        "of each start's ratio to the bare start beside it. Exchanges: median "
        "microseconds of %d round trips (room, DDE and COM: %d), alternating with the bare primitive. "
        "Throughput: megabytes (of 1048576 bytes) of text per second, from the median of %d round trips "
        "of one message each; its ratios are the other figure over the program's, a cost like the "
        "others. %lu processors.\n\n",
        settings.startRuns, settings.exchange.iterations, settings.exchange.iterations / 4,
        settings.exchange.iterations / 4, system.dwNumberOfProcessors);
    const std::string table = FormatTable(rows);
    std::fwrite(table.data(), 1, table.size(), stdout);
    return 0;
}
