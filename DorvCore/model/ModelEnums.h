#pragma once
// The vocabularies of the project model. Their names and ordinals are shared with the other edition
// through project files and sync messages: a case's raw value is its position, it is written by the
// names below and read by name or ordinal (DotNetEnum). Never reorder or rename a case.
//
// Two case names are C++ keywords and carry a trailing underscore (`auto_`); their wire name stays "Auto".
#include "DorvCore/json/JsonFwd.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace dorv {

// The kind of an input.
enum class MediaKind { file, capture, ndi, image, composite, audio };

// The source of one layer of a composite input.
enum class LayerSourceKind { file, image, ndi, capture, color, timer, pattern, text, audio };

// What an output shows while nothing is on air.
enum class WaitScreenMode { black, logo, image };

// A switcher transition.
enum class TransitionKind { cut, fade };

// The mode of an event timer and of a timer layer.
enum class TimerMode { countdown, countUp, clock };

// What an aux output shows.
enum class AuxOutputMode { multiview, input };

// A bus of the audio mixer. Ordered by ordinal: master < a < b < c.
enum class AudioBusId { master, a, b, c };

// The video encoder choice of the encoding settings.
enum class VideoEncoder { x264, nvenc, amf, qsv, auto_ };

// The screen-capture method choice of the encoding settings.
enum class CaptureMethod { auto_, desktopDuplication, gdi };

template <> struct DotNetEnumNames<MediaKind> {
    static constexpr std::array<std::string_view, 6> names{"File", "Capture", "Ndi", "Image", "Composite", "Audio"};
};
template <> struct DotNetEnumNames<LayerSourceKind> {
    static constexpr std::array<std::string_view, 9> names{"File",  "Image",   "Ndi",  "Capture", "Color",
                                                           "Timer", "Pattern", "Text", "Audio"};
};
template <> struct DotNetEnumNames<WaitScreenMode> {
    static constexpr std::array<std::string_view, 3> names{"Black", "Logo", "Image"};
};
template <> struct DotNetEnumNames<TransitionKind> {
    static constexpr std::array<std::string_view, 2> names{"Cut", "Fade"};
};
template <> struct DotNetEnumNames<TimerMode> {
    static constexpr std::array<std::string_view, 3> names{"Countdown", "CountUp", "Clock"};
};
template <> struct DotNetEnumNames<AuxOutputMode> {
    static constexpr std::array<std::string_view, 2> names{"Multiview", "Input"};
};
template <> struct DotNetEnumNames<AudioBusId> {
    static constexpr std::array<std::string_view, 4> names{"Master", "A", "B", "C"};
};
template <> struct DotNetEnumNames<VideoEncoder> {
    static constexpr std::array<std::string_view, 5> names{"X264", "Nvenc", "Amf", "Qsv", "Auto"};
};
template <> struct DotNetEnumNames<CaptureMethod> {
    static constexpr std::array<std::string_view, 3> names{"Auto", "DesktopDuplication", "Gdi"};
};

// Every case of an enumeration of this file, in ordinal order.
template <typename E> constexpr auto allCases() {
    constexpr std::size_t count = DotNetEnumNames<E>::names.size();
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

// The raw value (ordinal) of a case.
template <typename E> constexpr int rawValue(E value) {
    return static_cast<int>(value);
}

// The operator's names of the choices.
constexpr std::string_view label(WaitScreenMode mode) {
    switch (mode) {
    case WaitScreenMode::black:
        return "Preto";
    case WaitScreenMode::logo:
        return "Logo Sarvondel";
    case WaitScreenMode::image:
        return "Imagem personalizada";
    }
    return {};
}

constexpr std::string_view label(TransitionKind kind) {
    switch (kind) {
    case TransitionKind::cut:
        return "Corte (CUT)";
    case TransitionKind::fade:
        return "Fade";
    }
    return {};
}

constexpr std::string_view label(TimerMode mode) {
    switch (mode) {
    case TimerMode::countdown:
        return "Regressivo";
    case TimerMode::countUp:
        return "Progressivo";
    case TimerMode::clock:
        return "Relógio";
    }
    return {};
}

// The bus's name in the mixer ("MASTER", "BUS A", ...).
constexpr std::string_view busName(AudioBusId bus) {
    switch (bus) {
    case AudioBusId::master:
        return "MASTER";
    case AudioBusId::a:
        return "BUS A";
    case AudioBusId::b:
        return "BUS B";
    case AudioBusId::c:
        return "BUS C";
    }
    return {};
}

// The bus's one-letter tag ("M", "A", "B", "C").
constexpr std::string_view shortName(AudioBusId bus) {
    switch (bus) {
    case AudioBusId::master:
        return "M";
    case AudioBusId::a:
        return "A";
    case AudioBusId::b:
        return "B";
    case AudioBusId::c:
        return "C";
    }
    return {};
}

} // namespace dorv
