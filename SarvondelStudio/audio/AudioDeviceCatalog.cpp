/*
 * Builds the failed-step message text and answers device queries by reading the backend's endpoint
 * list afresh on each call. `find` matches one device by name ignoring case; `list` filters one
 * direction, fills in missing names and rates, and sorts by name.
 */
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"

#include "DorvCore/util/DotNetText.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace dorv {

std::string audioStepError(const std::string &name, const std::string &step, int status) {
    return "Falha ao abrir " + name + ": " + step + " (" + std::to_string(status) + ").";
}

namespace AudioDeviceCatalog {

namespace {
bool isBlank(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
} // namespace

std::optional<AudioEndpointInfo> find(AudioBackend &backend, const std::optional<std::string> &name, bool capture) {
    // A missing, empty or whitespace-only name finds nothing, without asking the backend.
    if (!name || isBlank(*name))
        return std::nullopt;
    for (const AudioEndpointInfo &d : backend.endpoints()) {
        if (d.isCapture != capture || (capture && d.isMonitor))
            continue;
        if (DotNetText::equalsIgnoringCase(d.name, *name) && d.channels > 0)
            return d;
    }
    return std::nullopt;
}

std::vector<AudioEndpointInfo> list(AudioBackend &backend, bool capture) {
    std::vector<AudioEndpointInfo> out;
    for (AudioEndpointInfo &d : backend.endpoints()) {
        // Devices without a uid or without channels are dropped; an unnamed one takes its uid as
        // its name, and an unknown rate becomes 48000.
        if (d.isCapture != capture || d.isMonitor || d.uid.empty() || d.channels <= 0)
            continue;
        if (d.name.empty())
            d.name = d.uid;
        if (d.sampleRate <= 0)
            d.sampleRate = 48000;
        out.push_back(std::move(d));
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With numeric mode, "Out 2" sorts before "Out 10"; the stable sort keeps the backend's order
    // among equal names.
    std::stable_sort(out.begin(), out.end(), [&](const AudioEndpointInfo &a, const AudioEndpointInfo &b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return out;
}

} // namespace AudioDeviceCatalog
} // namespace dorv
