// The short form of a failure sentence, as a grid cell, a tile and a list row show it.
#include "SarvondelStudio/render/FailureReason.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;
using FailureReason::Kind;

TEST(FailureReason, ASentenceIsToldByTheShortFormOfItsReason) {
    const Kind kinds[] = {
        Kind::notFound,          Kind::noPermission,     Kind::folder,      Kind::invalidData,     Kind::cutShort,
        Kind::unsupportedFormat, Kind::unsupportedCodec, Kind::outOfMemory, Kind::readError,       Kind::busy,
        Kind::timedOut,          Kind::refused,          Kind::unreachable, Kind::addressNotFound, Kind::accessRefused,
        Kind::interrupted};
    for (Kind kind : kinds) {
        const std::string sentence =
            "FFmpeg não conseguiu abrir o arquivo: " + std::string(FailureReason::text(kind)) + ".";
        EXPECT_EQ(FailureReason::briefOf(sentence), FailureReason::brief(kind)) << sentence;
    }
    struct Case {
        std::string sentence, brief;
    };
    const Case cases[] = {
        {"FFmpeg não conseguiu abrir o arquivo: é uma pasta, não um arquivo.", "é uma pasta"},
        {"Não foi possível abrir a fonte: dados inválidos (o arquivo está danificado ou não é de mídia).",
         "dados inválidos"},
        {"Memória insuficiente.", "memória insuficiente"},
        // A sentence without a known reason: its head, up to what it names.
        {"Não foi possível abrir a imagem: /tmp/quadro.png", "Não foi possível abrir a imagem"},
        {"FFmpeg não encontrou informações de stream.", "FFmpeg não encontrou informações de stream"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FailureReason::briefOf(c.sentence), c.brief) << c.sentence;
}
