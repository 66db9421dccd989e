/*
 * Gives each failure Kind a full phrase for failure sentences and a short form for small places,
 * both read from one fixed table that has exactly one row for every Kind. text and brief look a
 * Kind up in the table. briefOf goes the other way: it finds which full phrase a finished sentence
 * contains and returns that phrase's short form.
 */
#include "SarvondelStudio/render/FailureReason.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dorv::FailureReason {

namespace {

struct Words {
    Kind kind;
    std::string_view text;
    std::string_view brief;
};

// Row order matters only to briefOf: when a sentence holds more than one full phrase, the first
// matching row wins.
constexpr std::array<Words, 16> words{{
    {Kind::notFound, "arquivo não encontrado", "arquivo não encontrado"},
    {Kind::noPermission, "sem permissão de leitura", "sem permissão"},
    {Kind::folder, "é uma pasta, não um arquivo", "é uma pasta"},
    {Kind::invalidData, "dados inválidos (o arquivo está danificado ou não é de mídia)", "dados inválidos"},
    {Kind::cutShort, "o arquivo acaba antes do esperado", "arquivo incompleto"},
    {Kind::unsupportedFormat, "formato não suportado", "formato não suportado"},
    {Kind::unsupportedCodec, "codec não suportado", "codec não suportado"},
    {Kind::outOfMemory, "memória insuficiente", "memória insuficiente"},
    {Kind::readError, "erro de leitura", "erro de leitura"},
    {Kind::busy, "o dispositivo está em uso", "dispositivo em uso"},
    {Kind::timedOut, "a fonte não respondeu a tempo", "sem resposta"},
    {Kind::refused, "a conexão foi recusada", "conexão recusada"},
    {Kind::unreachable, "a rede não alcança a fonte", "rede inalcançável"},
    {Kind::addressNotFound, "endereço não encontrado no servidor", "endereço não encontrado"},
    {Kind::accessRefused, "o servidor recusou o acesso", "acesso recusado"},
    {Kind::interrupted, "a abertura foi interrompida", "abertura interrompida"},
}};

const Words &of(Kind kind) {
    return *std::find_if(words.begin(), words.end(), [kind](const Words &w) { return w.kind == kind; });
}

} // namespace

std::string_view text(Kind kind) {
    return of(kind).text;
}

std::string_view brief(Kind kind) {
    return of(kind).brief;
}

// Example: "FFmpeg não conseguiu abrir o arquivo: é uma pasta, não um arquivo." contains the
// folder row's text, so the result is "é uma pasta". Only the search uses the lowered copy; the
// fallback cuts the sentence as given.
std::string briefOf(std::string_view sentence) {
    // The reasons are written in lower case; a sentence may begin with one ("Memória insuficiente.").
    std::string lowered(sentence);
    if (!lowered.empty())
        lowered[0] = char(std::tolower(static_cast<unsigned char>(lowered[0])));
    for (const Words &w : words)
        if (lowered.find(w.text) != std::string::npos)
            return std::string(w.brief);
    // With no known phrase, the text before the first ": " is kept, or the whole sentence when
    // there is none. "Sem sinal." gives "Sem sinal", and "Falha X: detalhe" gives "Falha X".
    std::string_view head = sentence.substr(0, sentence.find(": "));
    if (head.ends_with('.'))
        head.remove_suffix(1);
    return std::string(head);
}

} // namespace dorv::FailureReason
