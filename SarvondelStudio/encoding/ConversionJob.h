#pragma once
// One conversion of a media file to the project format as an ffmpeg child at low priority: progress as a
// fraction from ffmpeg's progress lines, the finished ".part" file moved onto the target (never over an
// existing file), the partial file removed on failure or cancellation. Results arrive on the main thread.
#include "DorvCore/model/ConversionPlan.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class ChildProcess;

class ConversionJob : public std::enable_shared_from_this<ConversionJob> {
public:
    static std::shared_ptr<ConversionJob> create(ConversionPlan plan, double duration);

    // Set before `start`; both run on the main thread.
    std::function<void(double)> onProgress;
    // None: success; empty text: cancelled; other text: the failure message.
    std::function<void(std::optional<std::string>)> onDone;

    // Throws std::system_error when ffmpeg cannot be started (no callback follows).
    void start(const std::string &ffmpeg, const std::string &source, const std::vector<std::string> &h264Encoder);
    void cancel();

    const ConversionPlan &plan() const { return plan_; }
    const std::string &partPath() const { return partPath_; }

    // The fraction one progress line gives, or none for a line that says nothing.
    static std::optional<double> fractionOf(const std::string &line, double duration);
    // The failure message of an exit status and error output.
    static std::string failureMessage(int status, const std::string &errorTail);

private:
    ConversionJob(ConversionPlan plan, double duration);
    void onStdout(const std::string &chunk);
    void finished(int status);
    void readerEnded();

    ConversionPlan plan_;
    std::string partPath_;
    double duration_;
    std::mutex lock_;
    bool cancelled_ = false;
    std::string errorTail_;
    int readersOpen_ = 2;
    std::condition_variable readersDone_;
    std::string lineBuffer_; // standard-output reader only
    std::shared_ptr<ChildProcess> process_;
};

} // namespace dorv
