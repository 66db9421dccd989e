/*
 * Turns frame rates and sizes into operator labels and Portuguese conversion notes, and suggests a
 * program rate from the inputs' rates. Each rate is printed through rateLabel, so labels,
 * summaries and the grouping behind them agree on when two rates read the same. groups buckets the
 * input rates by that label and orders the buckets; rateSummary prints all of them and
 * suggestedChoice matches only the first against frameRateChoices.
 */
#include "DorvCore/util/VideoFormat.h"

#include "DorvCore/util/NumberText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dorv {

namespace {

// One bucket of input rates sharing a label; fps is the first rate seen with that label, and count
// is how many rates fell into the bucket.
struct RateGroup {
    std::string label;
    double fps = 0;
    std::int64_t count = 0;
};

// Rates greater than 0 grouped by their label, most frequent first; equal counts by rate, highest first.
std::vector<RateGroup> groups(std::span<const double> rates) {
    std::vector<RateGroup> found;
    for (double rate : rates) {
        // The negated test also skips NaN, because every comparison with NaN is false.
        if (!(rate > 0))
            continue;
        const std::string label = VideoFormat::rateLabel(rate);
        auto group = std::find_if(found.begin(), found.end(), [&](const RateGroup &g) { return g.label == label; });
        if (group == found.end())
            found.push_back({label, rate, 1});
        else
            ++group->count;
    }
    // Example: {25, 30, 25, 29.97} gives 25 (count 2) first, then 30 before 29,97 because equal
    // counts go to the higher fps.
    std::stable_sort(found.begin(), found.end(), [](const RateGroup &a, const RateGroup &b) {
        return a.count != b.count ? a.count > b.count : a.fps > b.fps;
    });
    return found;
}

std::string sizeText(const VideoFormat &format) {
    return NumberText::integer(format.width) + "x" + NumberText::integer(format.height);
}

} // namespace

FrameRateChoice::FrameRateChoice(std::int64_t frameRate, bool ntsc)
    : frameRate(frameRate), ntsc(ntsc && (frameRate == 30 || frameRate == 60)) {}

double FrameRateChoice::fps() const {
    // Example: 30 with ntsc gives 30000/1001, about 29.97003, which label prints as "29,97".
    return ntsc ? double(frameRate) * 1000.0 / 1001.0 : double(frameRate);
}

std::string FrameRateChoice::rational() const {
    return ntsc ? NumberText::integer(frameRate * 1000) + "/1001" : NumberText::integer(frameRate);
}

std::string FrameRateChoice::label() const {
    return VideoFormat::rateLabel(fps());
}

const std::array<FrameRateChoice, 6> frameRateChoices{FrameRateChoice(25, false), FrameRateChoice(30, true),
                                                      FrameRateChoice(30, false), FrameRateChoice(50, false),
                                                      FrameRateChoice(60, true),  FrameRateChoice(60, false)};

bool VideoFormat::sameRate(const VideoFormat &other) const {
    return std::fabs(fps - other.fps) < 0.01;
}

std::string VideoFormat::rateLabel(double fps) {
    const double nearest = std::round(fps);
    // A rate within 0.01 of a whole number prints as that number, so 25.004 gives "25"; the int64
    // cast is made only when fitsInt64 allows it.
    if (std::fabs(fps - nearest) < 0.01)
        return NumberText::fitsInt64(nearest) ? NumberText::integer(std::int64_t(nearest))
                                              : NumberText::fixed(nearest, 0);
    // Otherwise the rate gets two decimals with any point turned into a comma: 59.94 is 0.06 from
    // 60, so it prints "59,94".
    std::string text = NumberText::fixed(fps, 2);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string VideoFormat::label() const {
    // For a height of 1080 the rounded 16:9 width is 1920, so 1920x1080 at 25 gives "1080p25",
    // while 1440x1080 falls back to the size form.
    const double wide = std::round(double(height) * 16.0 / 9.0);
    if (std::fabs(double(width) - wide) <= 2.0)
        return NumberText::integer(height) + "p" + rateLabel(fps);
    return sizeText(*this) + " " + rateLabel(fps);
}

std::string VideoFormat::describe(const VideoFormat &source, const VideoFormat &program) {
    const std::string programText = sizeText(program) + " a " + rateLabel(program.fps) + " fps";
    const bool sameSize = source.sameSize(program);
    const bool sameRate = source.sameRate(program);
    if (sameSize && sameRate)
        return "Mesmo formato do programa (" + programText + "): sem conversão.";
    std::string steps;
    if (!sameSize)
        steps = "escala de " + sizeText(source) + " para " + sizeText(program);
    if (!sameRate) {
        if (!steps.empty())
            steps += "; ";
        steps += rateLabel(source.fps) + " → " + rateLabel(program.fps) + " fps (" +
                 (source.fps < program.fps ? "repete quadros" : "descarta quadros") + ")";
    }
    return "Convertido para o programa (" + programText + "): " + steps +
           ". Para economizar processamento, use o mesmo formato na fonte ou ajuste a taxa do programa na aba "
           "Saídas.";
}

std::string VideoFormat::rateSummary(std::span<const double> rates) {
    const auto found = groups(rates);
    if (found.empty())
        return {};
    std::string text = "Inputs de vídeo: ";
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0)
            text += " · ";
        text += NumberText::integer(found[i].count) + " em " + found[i].label + " fps";
    }
    return text;
}

std::optional<FrameRateChoice> VideoFormat::suggestedChoice(std::span<const double> rates) {
    const auto found = groups(rates);
    if (found.empty())
        return std::nullopt;
    // Only the most frequent group counts, through its first-seen rate, and the first choice in
    // list order within 0.01 wins: inputs mostly at 29.97 suggest (30, ntsc).
    for (const FrameRateChoice &choice : frameRateChoices)
        if (std::fabs(choice.fps() - found.front().fps) < 0.01)
            return choice;
    return std::nullopt;
}

} // namespace dorv
