// Results stores made for the tests and the benchmark, written with plain
// SQL from the store's own tables (results/Schema.h), so that what reads a
// store is tried against rows it did not write itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// An empty store of this version: the tables, the version in user_version
// and in schema_version. Version is the one to write (another to try a
// reader's refusal).
void CreateStore(const std::filesystem::path &File, int Version);

struct TStoreShape {
    long long Checks = 200;
    // Each serial belongs to one part, Parts[i % Parts.size()] for the i-th
    // serial (nullopt: a check without a part).
    std::vector<std::string> Serials = {"SN-0001", "SN-0002", "SN-0003"};
    std::vector<std::optional<std::string>> Parts = {"ZA-128", "ZB-128"};
    std::string FirstDay = "2026-01-01";  // UTC
    int Days = 30;
    std::uint64_t Seed = 1;
    // Every serial's own weak channels fail this often, any other channel
    // FailRate; a check's stream fails StreamFailRate.
    double FailRate = 0.002, WeakFailRate = 0.05, StreamFailRate = 0.01;
    // Checks at the first and last instant of a day (00:00:00.000Z,
    // 23:59:59.999Z) this often, to try the days' edges.
    double EdgeRate = 0.1;
};

// Adds Shape.Checks checks to the store File (CreateStore'd), 128 channel
// rows each, with their broken rules, in one transaction. Throws
// std::runtime_error.
void GenerateStore(const std::filesystem::path &File, const TStoreShape &Shape);
