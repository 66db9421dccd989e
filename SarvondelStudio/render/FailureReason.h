#pragma once
// Why a source could not be opened, in the operator's words. A failure sentence ends with the reason
// ("FFmpeg não conseguiu abrir o arquivo: é uma pasta, não um arquivo."); a small place (a grid cell, a
// tile, a list row) shows the reason's short form ("é uma pasta") and keeps the whole sentence for its
// tool tip.
#include <string>
#include <string_view>

namespace dorv::FailureReason {

enum class Kind {
    notFound,
    noPermission,
    folder,
    invalidData,
    cutShort,
    unsupportedFormat,
    unsupportedCodec,
    outOfMemory,
    readError,
    busy,
    timedOut,
    refused,
    unreachable,
    addressNotFound,
    accessRefused,
    interrupted,
};

// The reason as a failure sentence tells it ("é uma pasta, não um arquivo").
std::string_view text(Kind kind);
// Its short form ("é uma pasta").
std::string_view brief(Kind kind);
// The short form of a failure sentence: the short form of the reason it tells, else the sentence up to its
// first ": " without the closing full stop.
std::string briefOf(std::string_view sentence);

} // namespace dorv::FailureReason
