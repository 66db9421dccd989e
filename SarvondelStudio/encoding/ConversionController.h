#pragma once
// Converting inputs into the project format, carried for the main controller: the plan, the checks, the
// running jobs and the swap to the new file, at once or when the input has left the air. It changes
// inputs through the inputs controller and reads the decks and the grid; what it tells the operator
// goes to the status line or, for a failure, to its alerts. Main thread only.
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

namespace dorv {

class CompositionEngine;
class ConversionJob;
class InputsController;
class MediaItem;
class MediaItemViewModel;
class SwitcherViewModel;

// What the conversion needs of the show besides the inputs.
struct ConversionHost {
    std::function<FrameRateChoice()> frameRate; // the project's output frame rate
    std::function<void(const std::string &)> setStatus;
    std::weak_ptr<SwitcherViewModel> switcher;
    std::weak_ptr<CompositionEngine> grid;
};

// How a failure reaches the operator; the running program shows alerts, tests listen.
struct ConversionAlerts {
    std::function<void(const std::string &)> error;
    std::function<void(const std::string &)> warning;
};

class ConversionController {
public:
    ConversionController(InputsController &inputs, ConversionHost host, ConversionAlerts alerts = {});
    ~ConversionController();
    ConversionController(const ConversionController &) = delete;
    ConversionController &operator=(const ConversionController &) = delete;

    std::unordered_map<Uuid, std::shared_ptr<ConversionJob>> conversions;
    std::unordered_map<Uuid, ConversionPlan> pendingConversions;
    std::unique_ptr<QTimer> pendingConversionTimer;
    std::unordered_map<std::string, std::string> conversionMatrices;
    ConversionAlerts alerts;

    // Plans, checks and starts converting the input's file into the project format.
    void startConversion(const std::shared_ptr<MediaItemViewModel> &item, ConversionCodec codec);
    // Cancels a running job, or drops a converted file that waits for the input to leave the air.
    void cancelConversion(const std::shared_ptr<MediaItemViewModel> &item);
    // What the plan is made from, and its supporting facts (also shown by the convert dialog).
    std::shared_ptr<MediaItem> conversionSource(const MediaItemViewModel &item) const;
    std::optional<std::string> colorMatrix(const std::string &path);
    std::optional<std::string> conversionFolder(const MediaItemViewModel &item) const;
    FrameRateChoice frameRate() const { return host_.frameRate(); }
    static std::optional<std::int64_t> freeSpace(const std::string &forFile);
    static std::vector<std::string> h264Encoder(const ConversionPlan &plan);
    // The input is on PROGRAM and the program is not idle.
    bool onAir(const MediaItemViewModel &item) const;
    bool waitsForAir(const MediaItemViewModel &item) const;
    void finishConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan,
                          const std::optional<std::string> &error);
    void applyConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan);
    void schedulePendingConversions();
    void applyPendingConversions();

private:
    // The grid is on: a placement stays an adjustment and nothing waits for the air.
    bool gridOn() const;
    InputsController &inputs_;
    ConversionHost host_;
    std::shared_ptr<ConversionController *> self_;
};

} // namespace dorv
