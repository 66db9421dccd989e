#pragma once
// The logic and texts of the clip-time panel ("TEMPO DO CLIPE"): which clip it follows (the selected one,
// the one on PROGRAM or the one on a grid layer), its labels, the large clock text to the hundredth, the
// progress, the playable length of a clip and the warning of its last 10 seconds. Stateless; the chosen
// source is stored in the application settings as one of the identifier texts below.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::ClipTime {

// Source identifiers, stored and compared exactly.
inline constexpr std::string_view selected = "Selected";
inline constexpr std::string_view program = "Program";
inline constexpr std::string_view layerPrefix = "Layer:";

inline constexpr std::string_view title = "TEMPO DO CLIPE";
inline constexpr std::string_view selectedLabel = "Clipe selecionado";
inline constexpr std::string_view programLabel = "Programa";
inline constexpr std::string_view onAirBadge = "NO AR";
inline constexpr std::string_view previewBadge = "PREVIEW";
inline constexpr std::string_view noTime = "--:--:--.--";
inline constexpr std::string_view nothingSelected = "nenhum";
inline constexpr std::string_view emptyCell = "célula vazia";
inline constexpr std::string_view nothingOnAir = "nada no ar";
inline constexpr std::string_view countdown = "Regressivo (tempo que falta)";
inline constexpr std::string_view countUp = "Progressivo (tempo decorrido)";
inline constexpr std::string_view clickTip = "Clique para alternar regressivo / progressivo";
inline constexpr std::string_view hide = "Esconder o tempo do clipe";
inline constexpr std::string_view show = "Mostrar o tempo do clipe";
inline constexpr std::string_view toggleTip = "Mostrar / esconder o TEMPO DO CLIPE junto deste painel";

// The warning starts this many milliseconds before the end.
inline constexpr double warnMs = 10000;

// "Layer:" and n in decimal (grid layers are counted from 1).
std::string layer(std::int64_t n);
// The layer number of a "Layer:<digits>" identifier (ASCII digits only, at least 1, within 64 bits).
std::optional<std::int64_t> layerOf(std::optional<std::string_view> source);
// The source that applies: "Program" only outside grid mode, a layer only in grid mode and within
// `layerCount`, else "Selected".
std::string effective(std::optional<std::string_view> source, bool composition, std::int64_t layerCount);
// "Programa", "Camada n" or "Clipe selecionado".
std::string sourceLabel(std::optional<std::string_view> source);
std::string_view modeLabel(bool countingUp);
// The present parts, trimmed of white space and line breaks, empty ones dropped, joined with " · ".
std::string heading(std::initializer_list<std::optional<std::string_view>> parts);

// All times are milliseconds.
// "HH:MM:SS.hh" counting up, "-HH:MM:SS.hh" counting down (hours unbounded); `noTime` without a length.
std::string clock(double elapsedMs, double lengthMs, bool countingUp);
// elapsed / length within 0...1; 0 without a length or with a non-finite elapsed time.
double progress(double elapsedMs, double lengthMs);
// The playable length of a clip from its duration, in point and out point (seconds), in milliseconds;
// 0 when the in point lies at or past the end.
double lengthMs(double duration, double inPoint, double outPoint, bool hasOutPoint);
// True in the last 10 s of a clip that is on air and does not loop.
bool warns(double elapsedMs, double lengthMs, bool onAir, bool loops);

} // namespace dorv::ClipTime
