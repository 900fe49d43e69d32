#include "results/Results.h"

#if defined(ZAV_HAVE_SQLITE)
#  include "results/SqlConnection.h"
#  include "results/Store.h"
#endif

bool ResultsInStore()
{
#if defined(ZAV_HAVE_SQLITE)
    return true;
#else
    return false;
#endif
}

std::string DefaultResults()
{
    return ResultsInStore() ? "results.sqlite" : "results";
}

std::optional<std::string> ResultsRefused(const std::string &Results)
{
#if defined(ZAV_HAVE_SQLITE)
    if (const auto refused = TargetRefused(Results)) return TargetWithoutPassword(Results) + ": " + *refused;
#else
    (void)Results;
#endif
    return std::nullopt;
}

std::vector<std::filesystem::path> StoreFiles(const std::string &Results)
{
    std::vector<std::filesystem::path> files;
#if defined(ZAV_HAVE_SQLITE)
    if (Results == NoResults || IsServerTarget(Results)) return files;
    const std::filesystem::path store(std::u8string(Results.begin(), Results.end()));
    std::error_code error;
    if (std::filesystem::is_directory(store, error)) return files;
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path file = store;
        file += suffix;
        files.push_back(file);
    }
#else
    (void)Results;
#endif
    return files;
}

void KeepCheck(const std::string &Results, const TCheckReport &Report)
{
    if (Results == NoResults) return;
    const std::filesystem::path target(std::u8string(Results.begin(), Results.end()));
#if defined(ZAV_HAVE_SQLITE)
    // A folder that is there keeps report files, as the Windows programs
    // do; anything else names the store's file. The store takes the check
    // from its report's .json, as `zavresults import` does: one path.
    // A server's target (postgresql://...) is the line's shared store.
    std::error_code error;
    if (IsServerTarget(Results) || !std::filesystem::is_directory(target, error)) {
        TResultsStore(target).StoreReport(ReportJson(Report));
        return;
    }
#endif
    KeepCheckInFolder(target, Report);
}
