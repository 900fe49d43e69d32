#include "results/Results.h"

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

void KeepCheck(const std::string &Results, const TCheckReport &Report)
{
    if (Results == NoResults) return;
    const std::filesystem::path target(std::u8string(Results.begin(), Results.end()));
    KeepCheckInFolder(target, Report);
}
