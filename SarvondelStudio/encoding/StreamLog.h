#pragma once
// What the encoders leave for the operator and support: the daily "stream-yyyyMMdd.log" with ffmpeg's
// command line and error output, every stream key masked, and the short Portuguese reason shown for an
// ffmpeg error.
#include <string>
#include <string_view>

namespace dorv::StreamLog {

// "stream-" + today's local date as yyyyMMdd + ".log".
std::string fileName();

// Every rtmp:// or rtmps:// address in the text (any letter case) loses its secrets: its last non-empty
// path segment becomes "****", as does a query and the user information before the host. Texts of no
// other kind are left alone. A plain scanner: it cannot fail, so a text is never written unmasked.
std::string mask(std::string_view text);

// How long a start waits for ffmpeg's first encoded pictures before giving up.
inline constexpr int startDeadlineSeconds = 10;

// The line added to a stream's error output when its server stayed silent past the start deadline.
std::string noAnswerLine();

// How long a running encode may leave its input waiting and show no progress (no more pictures, no more
// bytes) before it counts as stopped.
inline constexpr int stallSeconds = 6;

// The line added to an encode's error output when it stood still that long: "A transmissão parou: …" for
// a stream, "A gravação parou: …" for a recording.
std::string stallLine(bool stream);
// What the operator reads about such a stop: "nada foi enviado em 6 s" for a stream, "nada foi gravado em
// 6 s" for a recording.
std::string stallReason(bool stream);

// The first matching reason of the hint table; "falha no envio" when nothing matches. "403" counts only
// as a status code of its own, never as digits inside a port, an address, a path or a hex value.
std::string hint(std::string_view text);

// Appends title, masked command line and masked error tail as one entry of the day's stream log.
void write(const std::string &title, const std::string &commandLine, const std::string &stderrTail);

} // namespace dorv::StreamLog
