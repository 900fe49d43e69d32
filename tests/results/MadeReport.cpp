#include "tests/results/MadeReport.h"

#include <cmath>
#include <vector>

TMadeCheck::TMadeCheck()
    : Limits(ParseLimits("channels,statistic,min,max\n"
                         "0-31,mean,0,\n"
                         "0-63,std,,0.6\n"
                         "2,mean,,0.5\n"
                         "5-6,missing,,0\n"
                         "9,pp,,1\n"
                         "stream,rate,30,\n",
                         "Limits.csv"))
{
    std::vector<double> values(ChannelCount);
    for (int k = 0; k < 20; ++k) {
        for (int i = 0; i < ChannelCount; ++i) values[static_cast<std::size_t>(i)] = i / 3.0 + k / 10.0;
        values[5] = std::nan("");
        // Its peak to peak is beyond a double: 1e999 in the report.
        values[9] = k % 2 ? 1e308 : -1e308;
        Stats.Add(k * 0.05, values.data(), values.size(), k == 7);
    }
    Verdict = Judge(Stats, Limits);
    Run.Source = "live";
    Run.Identity = {"0b7d3f7e-1c2a-4d5e-9f00-aa11bb22cc33", "SN-1e999 \xC3\x9F\xE2\x82\xAC \xF0\x9F\x94\xA7", "", "Jos\xC3\xA9",
                    "bench-3", "said \"1e999\" and -1e999"};
    Run.Info.Library.Path = "/opt/lib/libZav.so";
    Run.Info.Library.Size = 12345;
    Run.Info.Library.Sha256 = std::string(64, 'a');
    Run.Info.ThresholdSent = 0.018;
    Run.Started = std::chrono::system_clock::time_point(std::chrono::seconds(1797330900));
    Run.Stopped = Run.Started + std::chrono::seconds(10);
}

std::string ReportWithId(const std::string &Id, const std::string &Serial, std::chrono::system_clock::time_point Started)
{
    static const TMadeCheck made;
    TCheckRun run = made.Run;
    run.Identity.Id = Id;
    run.Identity.Serial = Serial;
    run.Started = Started;
    run.Stopped = Started + std::chrono::seconds(10);
    return ReportJson({run, made.Stats, made.Limits, made.Verdict});
}
