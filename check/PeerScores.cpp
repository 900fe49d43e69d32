#include "check/PeerScores.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The median of Values (not empty); reorders them.
double Median(std::vector<double> &Values)
{
    const std::size_t half = Values.size() / 2;
    std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(half), Values.end());
    const double upper = Values[half];
    if (Values.size() % 2) return upper;
    const double lower = *std::max_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(half));
    // Halved first: the sum of two huge figures would overflow.
    return lower / 2 + upper / 2;
}

} // namespace

TChannelFigures RobustZ(const TChannelFigures &Figures)
{
    std::vector<double> values;
    for (const auto &figure : Figures)
        if (figure) values.push_back(*figure);
    TChannelFigures scores{};
    if (values.empty()) return scores;
    const double median = Median(values);
    std::vector<double> deviations;
    double deviationSum = 0;
    for (const double value : values) {
        // An infinite figure at an infinite median lies no distance from it.
        const double deviation = std::fabs(value - median);
        deviations.push_back(std::isnan(deviation) ? 0.0 : deviation);
        deviationSum += deviations.back() / static_cast<double>(values.size());
    }
    double scale = 1.4826 * Median(deviations);
    if (scale == 0) scale = 1.2533 * deviationSum;
    for (std::size_t c = 0; c < Figures.size(); ++c) {
        if (!Figures[c]) continue;
        const double deviation = *Figures[c] - median;
        double z = scale == 0 ? 0.0 : deviation / scale;
        // inf / inf: an infinite figure among infinite spreads keeps its
        // sign; a finite one is no distance from them.
        if (std::isnan(z)) z = std::isinf(*Figures[c]) ? std::copysign(INFINITY, *Figures[c]) : 0.0;
        scores[c] = z;
    }
    return scores;
}
