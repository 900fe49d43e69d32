/*
 * Judges a check by walking the limit rules once. Each rule is put to the stream or to every
 * channel from its First to its Last; Holds compares one value and records a break, and Apply
 * folds the outcome into the verdict of that channel or of the stream. Passed is settled after the
 * loop, from the folded verdicts, the uncounted blocks and whether there was anything to judge.
 * Nothing is kept between calls, so a running check can be judged again and again. The text
 * functions at the end word the broken rules and their values.
 */
#include "check/Verdict.h"

#include "numbers/ShortestText.h"

#include <charconv>
#include <cmath>

namespace {

// The rule checked against one measured value; true when it holds.
bool Holds(const TLimitRule &Rule, const std::optional<double> &Value, std::vector<TBrokenRule> &Broken)
{
    // NaN is no value too: it compares false with any bound, and so would
    // otherwise pass every rule.
    if (!Value || std::isnan(*Value)) {
        Broken.push_back({Rule, std::nullopt, false});
        return false;
    }
    // Both bounds are inclusive: with Max 0.05, a value of 0.05 holds. A rule adds at most one
    // break for a value, with Min tried first.
    if (Rule.Min && *Value < *Rule.Min) {
        Broken.push_back({Rule, Value, true});
        return false;
    }
    if (Rule.Max && *Value > *Rule.Max) {
        Broken.push_back({Rule, Value, false});
        return false;
    }
    return true;
}

// A fail sticks, because a held rule changes only Unchecked; the rules' order therefore does not
// affect the verdict.
void Apply(TChannelVerdict &Verdict, bool Held)
{
    if (!Held)
        Verdict = TChannelVerdict::Fail;
    else if (Verdict == TChannelVerdict::Unchecked)
        Verdict = TChannelVerdict::Pass;
}

} // namespace

const char *VerdictName(TChannelVerdict Verdict)
{
    switch (Verdict) {
    case TChannelVerdict::Pass: return "pass";
    case TChannelVerdict::Fail: return "fail";
    case TChannelVerdict::Unchecked: break;
    }
    return "unchecked";
}

TVerdict Judge(const TCheckStats &Stats, const TLimits &Limits)
{
    TVerdict verdict;
    verdict.Channels.fill(TChannelVerdict::Unchecked);
    for (const TLimitRule &rule : Limits.Rules) {
        if (rule.NeedsMains && !Stats.MainsMeasurable()) {
            const auto rate = Stats.Stream().Rate();
            char shown[32] = "unknown";
            // std::to_chars writes no terminating zero. Its end is held to shown + 24, so the zero
            // stored at the returned pointer stays inside the 32 characters.
            if (rate) *std::to_chars(shown, shown + 24, *rate, std::chars_format::general, 4).ptr = '\0';
            verdict.Notes.push_back("line " + std::to_string(rule.Line) + " (" + std::string(StatisticName(rule.Statistic)) +
                                    ") left out: the rate, " + shown + (rate ? " blocks/s" : "") +
                                    ", is below twice the mains frequency, " +
                                    ShortestText(Stats.Settings().MainsHz) + " Hz");
            continue;
        }
        if (rule.Stream) {
            Apply(verdict.Stream, Holds(rule, Stats.Value(rule.Statistic, 0), verdict.StreamBroken));
            continue;
        }
        for (int channel = rule.First; channel <= rule.Last; ++channel) {
            const auto index = static_cast<std::size_t>(channel);
            Apply(verdict.Channels[index],
                  Holds(rule, Stats.Value(rule.Statistic, channel), verdict.Broken[index]));
        }
    }
    // Uncounted blocks fail the check by themselves, even where no rule names them.
    verdict.Uncounted = Stats.Stream().Uncounted();
    verdict.Passed = verdict.Uncounted == 0 && verdict.Stream != TChannelVerdict::Fail;
    for (const TChannelVerdict channel : verdict.Channels)
        if (channel == TChannelVerdict::Fail) verdict.Passed = false;
    // A check that held no rule, or no block to a rule, has shown nothing:
    // it never passes.
    const bool noRule = Limits.Rules.empty(), noBlock = Stats.Stream().Blocks() == 0;
    if (noRule || noBlock) {
        verdict.Missing = std::string("nothing to judge: ") + (noRule ? "the limits file has no rule" : "") +
                          (noRule && noBlock ? ", and " : "") + (noBlock ? "no block was checked" : "");
        verdict.Passed = false;
    }
    return verdict;
}

std::string NumberText(std::optional<double> Value)
{
    if (!Value) return "";
    return ShortestText(*Value);
}

std::string StatisticText(TStatistic Statistic, std::optional<double> Value)
{
    if (!Value) return "";
    return IsCount(Statistic) ? WholeText(*Value) : ShortestText(*Value);
}

std::string BrokenText(const TBrokenRule &Broken)
{
    const std::string name(StatisticName(Broken.Rule.Statistic));
    if (!Broken.Measured) return name + "=none";
    const TStatistic statistic = Broken.Rule.Statistic;
    // The text gives the bound, not the measurement: a std of 0.07 against a Max of 0.05 reads
    // "std>0.05".
    return Broken.BelowMin ? name + "<" + StatisticText(statistic, Broken.Rule.Min)
                           : name + ">" + StatisticText(statistic, Broken.Rule.Max);
}

std::string BrokenList(const std::vector<TBrokenRule> &Broken)
{
    std::string text;
    for (const TBrokenRule &rule : Broken) {
        if (!text.empty()) text += ';';
        text += BrokenText(rule);
    }
    return text;
}
