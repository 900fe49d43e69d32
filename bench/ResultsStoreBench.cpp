// Several benches storing into one results store at once, driven by
// bench/results-store.sh:
//
//   results_store_bench TARGET BENCHES CHECKS
//
// starts BENCHES processes, each storing CHECKS checks of its own into
// TARGET (an SQLite file or a server's target) as zavcheck stores one (its
// report's .json read into rows, one transaction), all at once; prints the
// wall time from the first start to the last end, and how many each added.
#include "results/Store.h"
#include "tests/results/MadeReport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: results_store_bench TARGET BENCHES CHECKS\n");
        return 2;
    }
    const std::string target = argv[1];
    const int benches = std::stoi(argv[2]), checks = std::stoi(argv[3]);
    try {
        TResultsStore made(target);  // the tables, before the clock starts
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "results_store_bench: %s\n", failure.what());
        return 5;
    }
    const auto day = std::chrono::system_clock::time_point(std::chrono::seconds(1797330900));
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (int bench = 0; bench < benches; ++bench) {
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                TResultsStore store(target);
                int added = 0;
                for (int i = 0; i < checks; ++i)
                    added += store.StoreReport(ReportWithId("bench" + std::to_string(bench) + "-" + std::to_string(i),
                                                            "SN-" + std::to_string(bench * checks + i),
                                                            day + std::chrono::seconds(i))) == TStored::Added;
                _exit(added == checks ? 0 : 1);
            } catch (const std::exception &failure) {
                std::fprintf(stderr, "bench %d: %s\n", bench, failure.what());
                _exit(5);
            }
        }
        pids.push_back(pid);
    }
    int failed = 0;
    for (const pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d benches x %d checks: %.2f s, %.0f checks/s, %d benches failed\n", benches, checks, seconds,
                benches * checks / seconds, failed);
    return failed ? 1 : 0;
}
