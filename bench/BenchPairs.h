// Pairs of benchmarks, a figure and the floor it is judged against, and the
// table of their medians that the micro benchmark program writes.
#pragma once

#include <string>
#include <vector>

struct TBenchPair {
    std::string Title;
    std::string Figure;  // benchmark names, as registered
    std::string Floor;
    double Goal = 0;     // largest acceptable ratio; 0 for none
};

std::vector<TBenchPair> &BenchPairs();

struct TBenchPairRegistration {
    TBenchPairRegistration(std::string Title, std::string Figure, std::string Floor, double Goal = 0)
    {
        BenchPairs().push_back({std::move(Title), std::move(Figure), std::move(Floor), Goal});
    }
};

#define ZAV_BENCH_CONCAT2(a, b) a##b
#define ZAV_BENCH_CONCAT(a, b) ZAV_BENCH_CONCAT2(a, b)
#define ZAV_BENCH_PAIR(...) \
    static const TBenchPairRegistration ZAV_BENCH_CONCAT(zavBenchPair, __COUNTER__)(__VA_ARGS__)
