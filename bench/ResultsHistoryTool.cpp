// The history's benchmark, driven by bench/results.sh:
//
//   results_history_tool generate STORE CHECKS   a store of CHECKS checks
//   results_history_tool history ARGS...         zavresults history ARGS...
//   results_history_tool sql [--serial SN] [--part P] [--since D] [--until D]
//                                                the history's queries with
//                                                the values written in, for
//                                                the sqlite3 program (the floor)
#include "console/HistoryCommand.h"
#include "results/History.h"
#include "results/Schema.h"
#include "tests/support/GeneratedStore.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// A store as a production line's would look after half a year: 2,000
// devices of five parts (a few checks recorded without one), each checked
// again now and then, each with two channels that fail more often.
int Generate(const std::string &Store, long long Checks)
{
    CreateStore(Store, SchemaVersion);
    TStoreShape shape;
    shape.Checks = Checks;
    shape.Serials.clear();
    char serial[16];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(serial, sizeof serial, "SN-%06d", i);
        shape.Serials.push_back(serial);
    }
    shape.Parts = {"ZA-128", "ZB-128", "ZC-64x2", "ZD-128-HT", "ZE-128-LN", "ZA-128", "ZB-128", "ZA-128", std::nullopt,
                   "ZC-64x2"};
    shape.FirstDay = "2026-01-01";
    shape.Days = 181;
    shape.Seed = 20260101;
    shape.FailRate = 0.0005;
    shape.WeakFailRate = 0.02;
    shape.StreamFailRate = 0.005;
    shape.EdgeRate = 0.01;
    GenerateStore(Store, shape);
    return 0;
}

std::string Literal(const std::string &Text)
{
    std::string out = "'";
    for (const char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

int Sql(const std::vector<std::string> &Arguments)
{
    THistoryFilter filter;
    for (std::size_t i = 2; i + 1 < Arguments.size(); i += 2) {
        const std::string &name = Arguments[i], &value = Arguments[i + 1];
        (name == "--serial" ? filter.Serial : name == "--part" ? filter.Part : name == "--since" ? filter.Since
                                                                                                 : filter.Until) = value;
    }
    for (const THistoryQuery query : HistoryQueries) {
        if (!HistoryRuns(query, filter)) continue;
        const THistorySql sql = HistorySql(query, filter);
        std::string text;
        std::size_t value = 0;
        for (const char c : sql.Sql) text += c == '?' ? Literal(sql.Values.at(value++)) : std::string(1, c);
        std::printf("%s;\n", text.c_str());
    }
    return 0;
}

} // namespace

int main(int Count, char **Values)
{
    const std::vector<std::string> arguments(Values, Values + Count);
    try {
        if (arguments.size() == 4 && arguments[1] == "generate") return Generate(arguments[2], std::atoll(arguments[3].c_str()));
        if (arguments.size() >= 2 && arguments[1] == "history")
            return HistoryCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        if (arguments.size() >= 2 && arguments[1] == "sql") return Sql(arguments);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "results_history_tool: %s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "usage: results_history_tool generate STORE CHECKS | history ARGS... | sql FILTER...\n");
    return 2;
}
