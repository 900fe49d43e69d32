// A second program that writes the store: the concurrency test runs two at
// once on one file, and the zavresults test takes its report files.
//
//   results_store_writer store FILE PREFIX COUNT
//       stores COUNT checks "PREFIX-i", then COUNT checks "shared-i" that the
//       other writer stores too, each twice; prints "added N, already M"
//   results_store_writer reports FOLDER COUNT
//       writes COUNT report files, serials SN-0, SN-1, ..., a day apart
#include "files/RecordSink.h"
#include "results/Store.h"
#include "tests/results/MadeReport.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1797330900));
    try {
        if (mode == "store" && argc == 5) {
            TResultsStore store(argv[2]);
            const int count = std::stoi(argv[4]);
            int added = 0, already = 0;
            for (const std::string &prefix : {std::string(argv[3]), std::string("shared")})
                for (int i = 0; i < count; ++i)
                    for (int twice = 0; twice < 2; ++twice)
                        (store.StoreReport(ReportWithId(prefix + "-" + std::to_string(i), "SN-" + std::to_string(i),
                                                        start + std::chrono::seconds(i))) == TStored::Added
                             ? added
                             : already) += 1;
            std::printf("added %d, already %d\n", added, already);
            return 0;
        }
        if (mode == "reports" && argc == 4) {
            for (int i = 0; i < std::stoi(argv[3]); ++i) {
                std::ofstream out(std::string(argv[2]) + "/check-SN-" + std::to_string(i) + ".json", std::ios::binary);
                out << ReportWithId("id-" + std::to_string(i), "SN-" + std::to_string(i), start + std::chrono::hours(24 * i));
                if (!out) return 4;
            }
            return 0;
        }
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "results_store_writer: %s\n", failure.what());
        return 5;
    }
    std::fprintf(stderr, "usage: results_store_writer store FILE PREFIX COUNT | reports FOLDER COUNT\n");
    return 2;
}
