#include "SarvondelStudio/encoding/StreamLog.h"

#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/Log.h"

#include <array>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

namespace dorv::StreamLog {

namespace {

// Whitespace and quotes end an address, so a quoted or space-separated URL on a command line is
// masked without its delimiter.
bool isDelimiter(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'';
}

// Length of "rtmp://" or "rtmps://" at `at`, any case; 0 when neither begins there.
std::size_t schemeAt(std::string_view text, std::size_t at) {
    for (std::string_view scheme : {std::string_view("rtmps://"), std::string_view("rtmp://")}) {
        if (text.size() - at < scheme.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[at + i])) == scheme[i];
        if (same)
            return scheme.size();
    }
    return 0;
}

// The address after its scheme, masked: user information, last non-empty segment, query.
std::string maskRest(std::string_view rest) {
    std::string_view query;
    bool hasQuery = false;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q);
        rest = rest.substr(0, q);
        hasQuery = true;
    }
    std::string out;
    std::size_t hostEnd = rest.find('/');
    std::string_view authority = rest.substr(0, hostEnd);
    // The last '@' is used, so a password that itself contains '@' is still covered by the mask.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        out = "****@" + std::string(authority.substr(at + 1));
    else
        out = std::string(authority);
    if (hostEnd != std::string_view::npos) {
        std::string_view path = rest.substr(hostEnd); // begins with "/"
        // The last non-empty segment: like the greedy pattern, trailing slashes stay.
        std::size_t end = path.size();
        while (end > 0 && path[end - 1] == '/')
            --end;
        std::size_t start = path.rfind('/', end == 0 ? 0 : end - 1);
        if (end > 0 && start != std::string_view::npos && start + 1 < end)
            out += std::string(path.substr(0, start + 1)) + "****" + std::string(path.substr(end));
        else
            out += std::string(path);
    }
    if (hasQuery)
        out += query.size() > 1 ? "?****" : "?";
    return out;
}

bool hasStatusCode(std::string_view text, std::string_view code) {
    // A status code stands alone: not a part of a longer number, a port, an address, a path or a hex value.
    auto joins = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '/' || c == '_';
    };
    // Nor is it the value of one of ffmpeg's progress fields ("frame=  403", "fps= 403").
    auto fieldValue = [text](std::size_t at) {
        while (at > 0 && text[at - 1] == ' ')
            --at;
        return at > 0 && text[at - 1] == '=';
    };
    // Each occurrence is tested in turn, so a "403" inside a port such as ":4030" does not hide a
    // standalone "403" later in the same text.
    for (std::size_t at = text.find(code); at != std::string_view::npos; at = text.find(code, at + 1)) {
        std::size_t end = at + code.size();
        if ((at == 0 || !joins(text[at - 1])) && (end == text.size() || !joins(text[end])) && !fieldValue(at))
            return true;
    }
    return false;
}

} // namespace

std::string fileName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    // "stream-" plus eight date digits plus ".log" is 19 characters, within the 32-byte buffer.
    std::strftime(buf, sizeof buf, "stream-%Y%m%d.log", &local);
    return buf;
}

std::string mask(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t scheme = schemeAt(text, i);
        // A scheme counts only at the start of the text or after a character that is not a letter
        // or digit; otherwise the character is copied and the scan moves on by one.
        bool startsToken = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
        if (scheme == 0 || !startsToken) {
            out += text[i++];
            continue;
        }
        std::size_t end = i + scheme;
        while (end < text.size() && !isDelimiter(text[end]))
            ++end;
        // ffmpeg writes "<url>: <reason>": the colon closing the address is not part of it.
        std::size_t urlEnd = end;
        if (urlEnd > i + scheme && text[urlEnd - 1] == ':')
            --urlEnd;
        out += std::string(text.substr(i, scheme));
        out += maskRest(text.substr(i + scheme, urlEnd - i - scheme));
        out += std::string(text.substr(urlEnd, end - urlEnd));
        i = end;
    }
    return out;
}

std::string noAnswerLine() {
    return "O servidor não respondeu em " + std::to_string(startDeadlineSeconds) + " s.";
}

std::string stallReason(bool stream) {
    return std::string(stream ? "nada foi enviado" : "nada foi gravado") + " em " + std::to_string(stallSeconds) + " s";
}

std::string stallLine(bool stream) {
    return std::string(stream ? "A transmissão parou: " : "A gravação parou: ") + stallReason(stream) + ".";
}

std::string hint(std::string_view text) {
    struct Row {
        std::vector<std::string_view> patterns;
        std::string reason;
        std::string_view statusCode = {};
    };
    // Rows are tried in order and the first match wins, so the specific texts come before generic
    // ones such as "timed out" or "socket". The table is built on the first call, so its reasons
    // use the constants as compiled. The first row matches stallLine(true) and the eleventh
    // matches noAnswerLine().
    static const std::array<Row, 13> rows{{
        {{"a transmissão parou: "}, stallReason(true)},
        {{"placa de rede", "bind local failed"}, "a placa de rede deste stream não está conectada"},
        {{"failed to resolve hostname", "getaddrinfo", "nodename nor servname"},
         "sem internet / servidor não encontrado"},
        {{"network is unreachable", "no route to host"}, "rede inalcançável: confira a internet deste computador"},
        {{"badname", "publish.rejected"}, "chave de transmissão recusada", "403"},
        {{"certificate verify failed", "peer certificate failed verification"},
         "certificado do servidor inválido (confira o endereço)"},
        {{"connection refused"}, "o servidor recusou a conexão (confira o endereço e a porta)"},
        {{"error opening output"}, "a plataforma recusou a conexão (chave em uso por outro emissor?)"},
        {{"input/output error"}, "o servidor recusou a transmissão: confira a chave"},
        {{"connection timed out", "timed out"}, "tempo esgotado ao conectar"},
        {{"servidor não respondeu"},
         "o servidor não respondeu em " + std::to_string(startDeadlineSeconds) + " s (confira o endereço e a porta)"},
        {{"end of file"}, "o servidor encerrou a conexão: confira a chave (cada stream precisa da sua)"},
        {{"socket", "broken pipe", "connection reset", "i/o error"}, "a plataforma encerrou a conexão"},
    }};
    // Patterns are lowercase and are matched against the ASCII-lowercased text. The status code is
    // matched against the original text, where case does not matter for digits.
    std::string low = TextTrim::asciiLowercased(text);
    for (const Row &row : rows) {
        bool match = !row.statusCode.empty() && hasStatusCode(text, row.statusCode);
        for (std::string_view p : row.patterns)
            match = match || low.find(p) != std::string::npos;
        if (match)
            return row.reason;
    }
    return "falha no envio";
}

void write(const std::string &title, const std::string &commandLine, const std::string &stderrTail) {
    Log::write(fileName(), title + "\n" + mask(commandLine) + "\n" + mask(stderrTail) + "\n");
}

} // namespace dorv::StreamLog
