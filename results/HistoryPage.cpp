// The history's two files: the page a person reads and prints, the long
// table pandas reads.
#include "results/History.h"

#include "files/HtmlText.h"
#include "numbers/ShortestText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A sequential scale from ColorBrewer (YlGnBu, seven classes), readable
// with every common colour-vision deficiency and in grey print: it runs
// from light to dark, so more failures read as darker whatever hues a
// reader tells apart. No failure at all is white, apart from the scale.
constexpr const char *Scale[8] = {"#ffffff", "#ffffcc", "#c7e9b4", "#7fcdbb", "#41b6c4",
                                  "#1d91c0", "#225ea8", "#0c2c84"};
constexpr int ScaleClasses = 7;

// The class of Count failures when the most is Most: 0 for none, else 1
// to 7 in equal steps from one failure (1) to the most (7), so that the
// channel that failed most is always the darkest.
int ClassOf(long long Count, long long Most)
{
    if (Count <= 0 || Most <= 0) return 0;
    if (Most == 1) return ScaleClasses;
    return 1 + static_cast<int>((Count - 1) * (ScaleClasses - 1) / (Most - 1));
}

// The least count of class K (1..7) when the most is Most.
long long LeastOf(int K, long long Most)
{
    if (Most == 1) return K == ScaleClasses ? 1 : 2;
    return ((K - 1) * (Most - 1) + ScaleClasses - 2) / (ScaleClasses - 1) + 1;
}

constexpr const char *Style = R"(<style>
@page { size: A4; margin: 14mm 12mm; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111; margin: 0 auto; max-width: 186mm; }
h1 { font-size: 16pt; margin: 0 0 4pt 0; }
h2 { font-size: 12pt; margin: 14pt 0 4pt 0; border-bottom: 1px solid #999; break-after: avoid; }
table { border-collapse: collapse; }
th, td { padding: 1pt 4pt; text-align: right; border-bottom: 1px solid #ddd; }
th { background: #eee; }
td.l, th.l { text-align: left; }
.total { font-size: 14pt; font-weight: bold; margin: 6pt 0; }
.map { display: flex; gap: 12pt; break-inside: avoid; }
.map table td { width: 38pt; text-align: right; font-size: 8pt; border: 1px solid #bbb; padding: 0 3pt; }
.map table td span { float: left; color: inherit; opacity: 0.75; font-weight: normal; }
.map tr.g td { border-top: 4px solid #fff; }
.map td.dark { color: #fff; }
.map td { font-weight: bold; }
.legend span { display: inline-block; padding: 0 6pt; margin-right: 2pt; border: 1px solid #bbb; font-size: 8pt; }
.legend span.dark { color: #fff; }
.fail { font-weight: bold; }
svg { break-inside: avoid; display: block; }
.how { font-size: 9pt; color: #333; }
.checks { font-size: 8pt; }
.checks td { white-space: nowrap; }
</style>)";

// Seven significant digits, '.' whatever the locale: what a reader of the
// page compares; the .csv keeps every digit.
std::string Shown(double Value, int Digits = 7)
{
    if (std::isinf(Value)) return Value > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";
    char buffer[32];
    return std::string(buffer,
                       std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, Digits).ptr);
}

std::string Percent(const TYield &Yield)
{
    const auto rate = Yield.Rate();
    if (!rate) return "\u2014";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f\u00A0%%", *rate * 100);
    return buffer;
}

std::string Or(const std::optional<std::string> &Text, const char *None = "\u2014")
{
    return Text ? Html(*Text) : std::string(None);
}

std::string PartName(const std::optional<std::string> &Part)
{
    return Part ? Html(*Part) : std::string("<i>no part</i>");
}

std::string YieldCells(const TYield &Yield)
{
    return "<td>" + std::to_string(Yield.Checked) + "</td><td>" + std::to_string(Yield.Passed) + "</td><td>" +
           Percent(Yield) + "</td>";
}

// The yield of each day as a bar from 0 to 100 %, the days in order
// (days without a check leave no gap: the table says which they are).
std::string YieldPlot(const std::vector<TDayYield> &Days)
{
    const double width = 660, height = 150, left = 40, top = 8, bottom = 22;
    const double plot = width - left - 8, high = height - top - bottom;
    std::string svg = "<svg class=\"yield\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Shown(width) +
                      "\" height=\"" + Shown(height) + "\" viewBox=\"0 0 " + Shown(width) + " " + Shown(height) +
                      "\" font-size=\"9\" font-family=\"Liberation Sans, Arial, sans-serif\">\n";
    for (const int percent : {0, 50, 100}) {
        const double y = top + high * (1 - percent / 100.0);
        svg += "<line x1=\"" + Shown(left) + "\" x2=\"" + Shown(width - 8) + "\" y1=\"" + Shown(y) + "\" y2=\"" +
               Shown(y) + "\" stroke=\"#bbb\"/><text x=\"" + Shown(left - 4) + "\" y=\"" + Shown(y + 3) +
               "\" text-anchor=\"end\">" + std::to_string(percent) + " %</text>\n";
    }
    const double step = plot / static_cast<double>(std::max<std::size_t>(Days.size(), 1));
    // A label every so many days, so that they never overlap.
    const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(60 / step)));
    for (std::size_t i = 0; i < Days.size(); ++i) {
        const double rate = Days[i].Yield.Rate().value_or(0);
        const double x = left + step * static_cast<double>(i), h = high * rate;
        svg += "<rect x=\"" + Shown(x + step * 0.1) + "\" y=\"" + Shown(top + high - h) + "\" width=\"" +
               Shown(std::max(step * 0.8, 0.5)) + "\" height=\"" + Shown(h) + "\" fill=\"#1d91c0\"><title>" +
               Html(Days[i].Day) + ": " + Percent(Days[i].Yield) + " of " + std::to_string(Days[i].Yield.Checked) +
               "</title></rect>\n";
        if (i % every == 0)
            svg += "<text x=\"" + Shown(x + step / 2) + "\" y=\"" + Shown(height - 8) + "\" text-anchor=\"middle\">" +
                   Html(Days[i].Day.substr(5)) + "</text>\n";
    }
    return svg + "</svg>\n";
}

std::string ChannelMap(const std::array<long long, 128> &Failures)
{
    const long long most = *std::max_element(Failures.begin(), Failures.end());
    std::string out = "<p class=\"legend\">Failures: <span style=\"background:" + std::string(Scale[0]) +
                      "\">0</span>";
    for (int k = 1; k <= ScaleClasses; ++k) {
        const long long least = LeastOf(k, most), last = k == ScaleClasses ? most : LeastOf(k + 1, most) - 1;
        if (most == 0 || least > last) continue;
        out += "<span class=\"c" + std::to_string(k) + (k >= 5 ? " dark" : "") + "\" style=\"background:" + Scale[k] +
               "\">" + std::to_string(least) + (last > least ? "\u2013" + std::to_string(last) : "") + "</span>";
    }
    out += "</p>\n<div class=\"map\">\n";
    for (int block = 0; block < 4; ++block) {
        out += "<table>";
        for (int row = 0; row < 32; ++row) {
            const int channel = block * 32 + row;
            const long long count = Failures[static_cast<std::size_t>(channel)];
            const int k = ClassOf(count, most);
            out += std::string(row % 8 == 0 && row > 0 ? "<tr class=\"g\">" : "<tr>") + "<td class=\"c" +
                   std::to_string(k) + (k >= 5 ? " dark" : "") + "\" style=\"background:" + Scale[k] + "\" title=\"channel " +
                   std::to_string(channel) + ": failed in " + std::to_string(count) + " checks\"><span>" +
                   std::to_string(channel) + "</span>" + std::to_string(count) + "</td></tr>";
        }
        out += "</table>\n";
    }
    return out + "</div>\n";
}

// The colour of check I of N in the drift plot: light (oldest) to dark
// (latest) along the same scale.
std::string CheckColour(std::size_t I, std::size_t N)
{
    static constexpr int From[3] = {0xc7, 0xe9, 0xb4}, To[3] = {0x0c, 0x2c, 0x84};
    const double t = N > 1 ? static_cast<double>(I) / static_cast<double>(N - 1) : 1.0;
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<int>(std::lround(From[0] + (To[0] - From[0]) * t)),
                  static_cast<int>(std::lround(From[1] + (To[1] - From[1]) * t)),
                  static_cast<int>(std::lround(From[2] + (To[2] - From[2]) * t)));
    return colour;
}

constexpr std::size_t DriftLines = 40;

// One panel of the drift plot: each later check a line across the 128
// channels, how far each channel's mean (or std) is from where it was in
// the first check. A device that reads as it did stays on the zero line
// whatever its channels' own levels, so a drift is what stands out.
std::string DriftPanel(const std::vector<TSerialCheck> &Checks, bool Std)
{
    const double width = 660, height = 170, left = 56, top = 14, bottom = 20;
    const double plot = width - left - 8, high = height - top - bottom;
    const std::size_t first = Checks.size() > DriftLines ? Checks.size() - DriftLines : 1;
    const auto &base = Std ? Checks.front().Std : Checks.front().Mean;
    const auto change = [&](std::size_t I, std::size_t Channel) -> std::optional<double> {
        const auto &value = (Std ? Checks[I].Std : Checks[I].Mean)[Channel];
        if (!value || !base[Channel] || !std::isfinite(*value - *base[Channel])) return std::nullopt;
        return *value - *base[Channel];
    };
    double low = 0, highest = 0;
    for (std::size_t i = first; i < Checks.size(); ++i)
        for (std::size_t channel = 0; channel < 128; ++channel)
            if (const auto value = change(i, channel)) {
                low = std::min(low, *value);
                highest = std::max(highest, *value);
            }
    if (highest - low < 1e-300) low = -1, highest = 1;
    const auto x = [&](int Channel) { return left + plot * Channel / 127.0; };
    const auto y = [&](double Value) { return top + high * (1 - (Value - low) / (highest - low)); };
    std::string svg = "<svg class=\"drift\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Shown(width) +
                      "\" height=\"" + Shown(height) + "\" viewBox=\"0 0 " + Shown(width) + " " + Shown(height) +
                      "\" font-size=\"9\" font-family=\"Liberation Sans, Arial, sans-serif\">\n";
    const std::string name = Std ? "std" : "mean";
    svg += "<text x=\"" + Shown(left) + "\" y=\"9\" font-weight=\"bold\">" + name + " \u2212 " + name +
           " in check #1, per channel</text>\n";
    for (const double value : {low, 0.0, highest})
        svg += "<line x1=\"" + Shown(left) + "\" x2=\"" + Shown(width - 8) + "\" y1=\"" + Shown(y(value)) + "\" y2=\"" +
               Shown(y(value)) + "\" stroke=\"" + (value == 0 ? "#888" : "#ddd") + "\"/><text x=\"" + Shown(left - 4) +
               "\" y=\"" + Shown(y(value) + 3) + "\" text-anchor=\"end\">" + Shown(value, 3) + "</text>\n";
    for (const int channel : {0, 32, 64, 96, 127})
        svg += "<text x=\"" + Shown(x(channel)) + "\" y=\"" + Shown(height - 6) + "\" text-anchor=\"middle\">" +
               std::to_string(channel) + "</text>\n";
    for (std::size_t i = first; i < Checks.size(); ++i) {
        std::string path;
        bool drawing = false;
        for (int channel = 0; channel < 128; ++channel) {
            const auto value = change(i, static_cast<std::size_t>(channel));
            if (!value) {
                drawing = false;
                continue;
            }
            path += drawing ? 'L' : 'M';
            path += Shown(x(channel), 6);
            path += ' ';
            path += Shown(y(*value), 6);
            drawing = true;
        }
        if (path.empty()) continue;
        const bool latest = i + 1 == Checks.size();
        svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + CheckColour(i - first, Checks.size() - first) +
               "\" stroke-width=\"" + (latest ? "1.8" : "1") + "\"><title>#" + std::to_string(i + 1) + " " +
               Html(Checks[i].Started) + "</title></path>\n";
    }
    return svg + "</svg>\n";
}

// The channels whose mean moved most from one check to the next, in units
// of the channel's std in the earlier check (so that a noisy channel's
// wander does not outweigh a quiet one's step).
struct TStep {
    int Channel;
    std::size_t From;
    double DeltaMean, DeltaStd, InStd;
};

std::vector<TStep> LargestSteps(const std::vector<TSerialCheck> &Checks, std::size_t Count)
{
    std::vector<TStep> steps;
    for (std::size_t i = 1; i < Checks.size(); ++i)
        for (std::size_t channel = 0; channel < 128; ++channel) {
            const auto &m0 = Checks[i - 1].Mean[channel], &m1 = Checks[i].Mean[channel];
            const auto &s0 = Checks[i - 1].Std[channel], &s1 = Checks[i].Std[channel];
            if (!m0 || !m1 || !std::isfinite(*m1 - *m0)) continue;
            const double deltaStd = s0 && s1 ? *s1 - *s0 : NAN;
            const double inStd = s0 && *s0 > 0 ? std::fabs(*m1 - *m0) / *s0 : INFINITY;
            if (*m1 == *m0) continue;
            steps.push_back({static_cast<int>(channel), i - 1, *m1 - *m0, deltaStd, inStd});
        }
    std::sort(steps.begin(), steps.end(), [](const TStep &A, const TStep &B) {
        return A.InStd != B.InStd ? A.InStd > B.InStd : std::fabs(A.DeltaMean) > std::fabs(B.DeltaMean);
    });
    if (steps.size() > Count) steps.resize(Count);
    return steps;
}

std::string FilterRow(const char *Label, const std::string &Value, const char *None)
{
    return "<tr><th class=\"l\">" + std::string(Label) + "</th><td class=\"l\">" +
           (Value.empty() ? std::string(None) : Html(Value)) + "</td></tr>";
}

// A CSV field: quoted when it holds a separator, a quote or a line break
// (RFC 4180), as pandas and every spreadsheet read it.
// A text as a field of the .csv. One that a spreadsheet would run as a
// formula (starting with =, +, -, @, a tab or a carriage return; a serial or
// part is typed by anyone) is written after a ' so that it stays text.
std::string Field(const std::string &Text)
{
    const bool formula = !Text.empty() && std::string_view("=+-@\t\r").find(Text[0]) != std::string_view::npos;
    const std::string text = formula ? "'" + Text : Text;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Number(const std::optional<double> &Value)
{
    return Value ? ShortestText(*Value) : std::string();
}

} // namespace

std::string HistoryHtml(const THistory &History, const std::string &Store)
{
    const THistoryFilter &filter = History.Filter;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    html += "<title>Results history" + (filter.Serial.empty() ? std::string() : ": serial " + Html(filter.Serial)) +
            (filter.Part.empty() ? std::string() : ": part " + Html(filter.Part)) + "</title>\n" + Style +
            "\n</head><body>\n";
    html += "<h1>ZavTestbed results history</h1>\n<table class=\"filter\">";
    html += FilterRow("Store", Store, "\u2014");
    html += FilterRow("Serial", filter.Serial, "every serial");
    html += FilterRow("Part", filter.Part, "every part");
    html += FilterRow("Since", filter.Since, "the first check");
    html += FilterRow("Until", filter.Until, "the last check");
    html += "</table>\n<p class=\"how\">Days are UTC days of the check's start; since and until are both included.</p>\n";
    html += "<p class=\"total\">" + std::to_string(History.Total.Checked) + " checks, " +
            std::to_string(History.Total.Passed) + " passed, yield " + Percent(History.Total) + "</p>\n";
    if (History.Total.Checked == 0) {
        html += "<p>No check in the store matches the filter.</p>\n";
        return html + "</body></html>\n";
    }

    html += "<h2>Yield by day</h2>\n" + YieldPlot(History.Days);
    html += "<p class=\"how\">Each bar is one day with checks: the share of its checks that passed (hover for the "
            "figures). Days without a check are left out.</p>\n";
    html += "<table class=\"days\"><tr><th class=\"l\">day</th><th>checked</th><th>passed</th><th>yield</th></tr>\n";
    for (const TDayYield &day : History.Days)
        html += "<tr><td class=\"l\">" + Html(day.Day) + "</td>" + YieldCells(day.Yield) + "</tr>\n";
    html += "</table>\n";

    html += "<h2>Yield by part</h2>\n<table class=\"parts\"><tr><th class=\"l\">part</th><th>checked</th>"
            "<th>passed</th><th>yield</th></tr>\n";
    for (const TPartYield &part : History.Parts)
        html += "<tr><td class=\"l\">" + PartName(part.Part) + "</td>" + YieldCells(part.Yield) + "</tr>\n";
    html += "</table>\n";

    html += "<h2>Failures by channel</h2>\n<p class=\"how\">In how many of the " +
            std::to_string(History.Total.Checked) +
            " checks each channel failed, the channels laid out as on the bench's grid (four blocks of 32). Darker "
            "is more often.</p>\n";
    html += ChannelMap(History.ChannelFailures);

    html += "<h2>Rules most often broken</h2>\n";
    if (History.Rules.empty()) {
        html += "<p>No rule was broken.</p>\n";
    } else {
        html += "<table class=\"rules\"><tr><th class=\"l\">statistic</th><th class=\"l\">channel</th><th>times "
                "broken</th><th>in checks</th></tr>\n";
        for (const TRuleCount &rule : History.Rules)
            html += "<tr><td class=\"l\">" + Html(rule.Statistic) + "</td><td class=\"l\">" +
                    (rule.Channel ? std::to_string(*rule.Channel) : std::string("stream")) + "</td><td>" +
                    std::to_string(rule.Count) + "</td><td>" + std::to_string(rule.Checks) + "</td></tr>\n";
        html += "</table>\n";
    }

    if (History.SerialChecks) {
        const std::vector<TSerialCheck> &checks = *History.SerialChecks;
        html += "<h2>Checks of serial " + Html(filter.Serial) + "</h2>\n<table class=\"checks\"><tr><th>#</th>"
                "<th class=\"l\">started (UTC)</th><th class=\"l\">verdict</th><th>failed channels</th>"
                "<th class=\"l\">part</th><th class=\"l\">station</th><th class=\"l\">operator</th>"
                "<th class=\"l\">check id</th></tr>\n";
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const TSerialCheck &check = checks[i];
            html += "<tr><td>" + std::to_string(i + 1) + "</td><td class=\"l\">" + Html(check.Started) +
                    "</td><td class=\"l" + (check.Verdict == "pass" ? "" : " fail") + "\">" + Html(check.Verdict) +
                    "</td><td>" + std::to_string(check.ChannelsFailed) + "</td><td class=\"l\">" + Or(check.Part) +
                    "</td><td class=\"l\">" + Or(check.Station) + "</td><td class=\"l\">" + Or(check.Operator) +
                    "</td><td class=\"l\">" + Html(check.Id) + "</td></tr>\n";
        }
        html += "</table>\n";
        html += "<h2>Drift of serial " + Html(filter.Serial) + "</h2>\n";
        if (checks.size() < 2) {
            html += "<p>One check only: nothing to compare it with.</p>\n";
        } else {
            html += DriftPanel(checks, false) + DriftPanel(checks, true);
            html += "<p class=\"how\">How to read it: each line is one check after the first (#2, #3, ... as in the "
                    "list above), drawn across the 128 channels (channel on the horizontal axis): how far each "
                    "channel's mean (upper panel) and std (lower panel) are from where they were in check #1. The "
                    "earliest is the lightest line, the latest the darkest and thickest. A device that reads as it "
                    "did stays on the zero line; a channel whose lines climb or fall from shade to shade has "
                    "drifted, and a lone spike is one check's outlier.";
            if (checks.size() > DriftLines)
                html += " Only the latest " + std::to_string(DriftLines) + " of the " + std::to_string(checks.size()) +
                        " checks are drawn; the .csv holds them all.";
            html += "</p>\n";
            const std::vector<TStep> steps = LargestSteps(checks, 10);
            if (!steps.empty()) {
                html += "<p>The largest steps of a channel's mean from one check to the next, in the channel's std "
                        "of the earlier check:</p>\n<table class=\"steps\"><tr><th>channel</th><th>from #</th>"
                        "<th>to #</th><th>change of mean</th><th>in std</th><th>change of std</th></tr>\n";
                for (const TStep &step : steps)
                    html += "<tr><td>" + std::to_string(step.Channel) + "</td><td>" + std::to_string(step.From + 1) +
                            "</td><td>" + std::to_string(step.From + 2) + "</td><td>" + Shown(step.DeltaMean, 4) +
                            "</td><td>" + Shown(step.InStd, 3) + "</td><td>" +
                            (std::isnan(step.DeltaStd) ? std::string("\u2014") : Shown(step.DeltaStd, 4)) +
                            "</td></tr>\n";
                html += "</table>\n";
            }
        }
    }
    return html + "</body></html>\n";
}

std::string HistoryCsv(const THistory &History)
{
    // One long table: every row names its section, and the columns a
    // section does not use stay empty, so that pandas reads it whole and
    // df[df.section == "day"] is the yield by day.
    std::string out = "section,day,part,channel,statistic,checked,passed,yield,failures,count,"
                      "check_no,check_id,started_utc,verdict,station,operator,mean,std,d_mean,d_std\n";
    const auto yield = [](const TYield &Yield) {
        return std::to_string(Yield.Checked) + "," + std::to_string(Yield.Passed) + "," + Number(Yield.Rate());
    };
    const auto part = [](const std::optional<std::string> &Part) { return Part ? Field(*Part) : std::string(); };
    out += "total,,,,," + yield(History.Total) + ",,,,,,,,,,,,\n";
    for (const TDayYield &day : History.Days) out += "day," + Field(day.Day) + ",,,," + yield(day.Yield) + ",,,,,,,,,,,,\n";
    for (const TPartYield &row : History.Parts) out += "part,," + part(row.Part) + ",,," + yield(row.Yield) + ",,,,,,,,,,,,\n";
    for (const TDayPartYield &row : History.DayParts)
        out += "day_part," + Field(row.Day) + "," + part(row.Part) + ",,," + yield(row.Yield) + ",,,,,,,,,,,,\n";
    for (std::size_t channel = 0; channel < 128; ++channel)
        out += "channel,,," + std::to_string(channel) + ",,,,," + std::to_string(History.ChannelFailures[channel]) +
               ",,,,,,,,,,,\n";
    for (const TRuleCount &rule : History.Rules)
        out += "rule,,," + (rule.Channel ? std::to_string(*rule.Channel) : std::string()) + "," +
               Field(rule.Statistic) + ",,,," + std::to_string(rule.Checks) + "," + std::to_string(rule.Count) +
               ",,,,,,,,,,\n";
    if (History.SerialChecks) {
        const std::vector<TSerialCheck> &checks = *History.SerialChecks;
        for (const TSerialCheck &check : checks)
            out += "check,," + part(check.Part) + ",,,,,," + std::to_string(check.ChannelsFailed) + ",," +
                   std::to_string(check.CheckNo) + "," + Field(check.Id) + "," + Field(check.Started) + "," +
                   Field(check.Verdict) + "," + part(check.Station) + "," + part(check.Operator) + ",,,,\n";
        for (std::size_t i = 0; i < checks.size(); ++i)
            for (std::size_t channel = 0; channel < 128; ++channel) {
                const auto change = [&](const auto &Values) -> std::optional<double> {
                    if (i == 0 || !Values(checks[i]) || !Values(checks[i - 1])) return std::nullopt;
                    return *Values(checks[i]) - *Values(checks[i - 1]);
                };
                const auto mean = [channel](const TSerialCheck &Check) { return Check.Mean[channel]; };
                const auto std = [channel](const TSerialCheck &Check) { return Check.Std[channel]; };
                out += "drift,,," + std::to_string(channel) + ",,,,,,," + std::to_string(checks[i].CheckNo) + "," +
                       Field(checks[i].Id) + "," + Field(checks[i].Started) + ",,,," + Number(mean(checks[i])) + "," +
                       Number(std(checks[i])) + "," + Number(change(mean)) + "," + Number(change(std)) + "\n";
            }
    }
    return out;
}
