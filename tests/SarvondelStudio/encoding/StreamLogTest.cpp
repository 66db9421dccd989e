/*
 * Checks three StreamLog helpers, each against a table of inputs. mask hides stream keys and
 * credentials in text meant for logs. hint turns ffmpeg error text into a short reason in
 * Portuguese. fileName gives the name of the day's log file. Each failing row prints its own input
 * next to the mismatch, so one bad row does not hide the rest.
 */
#include "SarvondelStudio/encoding/StreamLog.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

// The rows set the masking rules. Only an rtmp or rtmps scheme is touched, in any letter case but
// never inside a longer scheme such as xrtmp. The last non-empty path segment becomes ****, and a
// trailing slash survives. User info before @ and the whole query are masked too. An address with
// no segment after the host is left as it is. Quotes and a colon after the key end the address.
TEST(StreamLogTest, MasksEveryKeyOfRtmpAddresses) {
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"ffmpeg -i x rtmp://a.b/live/k1 rtmps://c.d:443/app/k2",
         "ffmpeg -i x rtmp://a.b/live/**** rtmps://c.d:443/app/****"},
        {"rtmp://host/", "rtmp://host/"},
        {"rtmp://host", "rtmp://host"},
        {"rtmp://host/key", "rtmp://host/****"},
        {"rtmp://host/app/key/", "rtmp://host/app/****/"},
        {"RTMPS://Host/App/Key", "RTMPS://Host/App/****"},
        {"\"rtmp://h/app/key\" and 'rtmp://h/app/k2'", "\"rtmp://h/app/****\" and 'rtmp://h/app/****'"},
        {"rtmp://user:pw@h/app/key", "rtmp://****@h/app/****"},
        {"rtmp://h/app/key?token=secret", "rtmp://h/app/****?****"},
        {"rtmps://127.0.0.1:1/live/abc: Connection refused", "rtmps://127.0.0.1:1/live/****: Connection refused"},
        {"file:/tmp/a/b.mp4 srt://h:1?passphrase=x", "file:/tmp/a/b.mp4 srt://h:1?passphrase=x"},
        {"xrtmp://h/app/key", "xrtmp://h/app/key"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StreamLog::mask(c.in), c.out) << c.in;
}

// The first matching pattern decides the reason, and an empty or unknown text falls back to the
// generic falha no envio. The middle rows pin that 403 counts only as a status number standing
// alone. Digits inside a port such as 14030, a hex memory address, a path segment or a frame
// counter do not count.
TEST(StreamLogTest, HintTableFirstMatchWins) {
    struct Case {
        const char *text;
        const char *reason;
    };
    const Case cases[] = {
        {"", "falha no envio"},
        {"Something odd", "falha no envio"},
        {"Connection TIMED OUT", "tempo esgotado ao conectar"},
        {"Error opening output ... Broken pipe", "a plataforma recusou a conexão (chave em uso por outro emissor?)"},
        {"Server returned 403 Forbidden", "chave de transmissão recusada"},
        {"A placa de rede “eth1” não pode ser usada por este ffmpeg.",
         "a placa de rede deste stream não está conectada"},
        {"Failed to resolve hostname x", "sem internet / servidor não encontrado"},
        {"Peer certificate failed verification", "certificado do servidor inválido (confira o endereço)"},
        {"NetStream.Publish.BadName", "chave de transmissão recusada"},
        {"End of file", "o servidor encerrou a conexão: confira a chave (cada stream precisa da sua)"},
        {"Connection reset by peer", "a plataforma encerrou a conexão"},
        {"HTTP error 403 Forbidden", "chave de transmissão recusada"},
        {"Server returned 403", "chave de transmissão recusada"},
        // 403 as digits of a port, a memory address, a path segment or a longer number is no status code.
        {"Error writing trailer of rtmp://127.0.0.1:14030/live/****: Broken pipe", "a plataforma encerrou a conexão"},
        {"rtmp://127.0.0.1:403/live/****: Broken pipe", "a plataforma encerrou a conexão"},
        {"[flv @ 0x5640312ab403] Failed to update header\nEnd of file",
         "o servidor encerrou a conexão: confira a chave (cada stream precisa da sua)"},
        {"rtmp://h/403/****: Broken pipe", "a plataforma encerrou a conexão"},
        {"frame=14030 size=4403kB", "falha no envio"},
        {"frame=  403 fps= 30 q=28.0 size=     512kB time=00:00:13.43 bitrate= 312.2kbits/s\n"
         "rtmp://127.0.0.1:1935/live/****: Broken pipe",
         "a plataforma encerrou a conexão"},
        // What ffmpeg says when the server refuses, cannot be reached, or closes right after the handshake.
        {"[tcp @ 0x55d4031f2c40] Connection to tcp://127.0.0.1:1?tcp_nodelay=0 failed: Connection refused\n"
         "rtmp://127.0.0.1:1/live/****: Connection refused",
         "o servidor recusou a conexão (confira o endereço e a porta)"},
        {"Error opening output file rtmp://h/live/****: Connection refused",
         "o servidor recusou a conexão (confira o endereço e a porta)"},
        {"rtmp://h/live/****: Network is unreachable", "rede inalcançável: confira a internet deste computador"},
        {"rtmp://127.0.0.1:14030/live/****: Input/output error", "o servidor recusou a transmissão: confira a chave"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StreamLog::hint(c.text), c.reason) << c.text;
    // noAnswerLine is used rather than a literal, so the line that reports the timeout and the
    // pattern that recognises it stay in step.
    EXPECT_EQ(StreamLog::hint("O FFmpeg não conseguiu iniciar a codificação.\n\n" + StreamLog::noAnswerLine()),
              "o servidor não respondeu em 10 s (confira o endereço e a porta)");
}

TEST(StreamLogTest, DailyFileName) {
    std::string name = StreamLog::fileName();
    // Only the shape is checked, since the middle part changes every day: a seven-character
    // prefix, eight characters as in the sample, then .log from index 15.
    ASSERT_EQ(name.size(), std::string("stream-20261213.log").size());
    EXPECT_EQ(name.substr(0, 7), "stream-");
    EXPECT_EQ(name.substr(15), ".log");
}

} // namespace
} // namespace dorv
