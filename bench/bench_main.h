#pragma once
// What every benchmark executable shares: its checks and its main.
//
// A benchmark checks that it did the work it times (what it loaded, drew,
// mixed, found); a failed check ends the benchmark with an error (the report
// shows "ERROR OCCURRED" and the reason) and the executable exits with 1, as
// it does when the command line selects no benchmark at all.
//
// --quick (taken off the command line before the library reads it) asks for
// the shortest run that still does and checks every kind of work: the
// benchmarks that set their own length (a timed stretch of frames, a count of
// searches or starts) take their least. ctest runs each executable so, with
// --benchmark_min_time small; the figures of such a run mean nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dm_bench {

inline bool& QuickFlag() {
    static bool quick = false;
    return quick;
}

// Whether the run is a quick one (--quick).
inline bool Quick() { return QuickFlag(); }

// Ends the benchmark with `what` when `ok` is false; answers `ok`. Inside the
// timed loop the caller leaves the loop on false.
inline bool Check(benchmark::State& state, bool ok, const std::string& what) {
    if (!ok) state.SkipWithError(what.c_str());
    return ok;
}

// The console report, noting every run that ended with an error.
class CheckingReporter : public benchmark::ConsoleReporter {
public:
    CheckingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) failed.push_back(run.benchmark_name() + ": " + run.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> failed;
};

// Takes --quick off the command line and hands the rest to the library;
// false when the library refuses an argument.
inline bool Initialize(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) QuickFlag() = true;
        else argv[kept++] = argv[i];
    }
    *argc = kept;
    benchmark::Initialize(argc, argv);
    return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// Runs the benchmarks the command line selects through the reporter; the
// executable's exit code: 0 when some ran and none failed its check.
inline int RunAndReport(CheckingReporter& reporter) {
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark matches the filter\n");
        return 1;
    }
    for (const std::string& failure : reporter.failed) std::fprintf(stderr, "FAILED %s\n", failure.c_str());
    return reporter.failed.empty() ? 0 : 1;
}

} // namespace dm_bench

// The main of a benchmark executable.
#define DM_BENCHMARK_MAIN()                                  \
    int main(int argc, char** argv) {                        \
        if (!::dm_bench::Initialize(&argc, argv)) return 1;  \
        ::dm_bench::CheckingReporter reporter;               \
        return ::dm_bench::RunAndReport(reporter);           \
    }                                                        \
    int main(int, char**)
