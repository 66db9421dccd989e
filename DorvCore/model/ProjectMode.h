#pragma once
// The mode a project is made in, which never changes afterwards: the switcher ("Dorv": a list of inputs
// feeding PREVIEW and PROGRAM) or the clip grid ("Glimora": a grid of layers by columns firing straight
// to air). Kept as text in the settings' `mode`; every comparison is exact and case-sensitive.
#include <array>
#include <string>
#include <string_view>

namespace dorv {

class ProjectSettings;

namespace ProjectMode {

inline constexpr std::string_view dorv = "Dorv";
inline constexpr std::string_view glimora = "Glimora";
inline constexpr std::array<std::string_view, 2> all{dorv, glimora};

// The project's mode: the stored text when it names a mode, else what its grid implies (an enabled grid
// means "Glimora"). Changes nothing.
std::string_view of(const ProjectSettings &settings);
bool isGlimora(const ProjectSettings &settings);
// Records a missing mode and brings the grid into line with it: a switcher project keeps a stored grid
// but disabled, a grid project always has an enabled grid. True when anything changed.
bool fix(ProjectSettings &settings);
// Sets up the chosen mode in a new project: any grid is dropped, and a grid project gets a fresh 3 x 8 one.
void start(ProjectSettings &settings, std::string_view mode);

} // namespace ProjectMode

// Every operator text about the modes.
namespace ProjectModeText {

inline constexpr std::string_view dorvName = "Modo Dorv";
inline constexpr std::string_view glimoraName = "Modo Glimora";
inline constexpr std::string_view dorvDetail = "PREVIEW e PROGRAMA com a lista de inputs: TAKE, CUT e transições.";
inline constexpr std::string_view glimoraDetail =
    "Grade de clipes (camadas × colunas) no lugar da lista: disparar vai direto ao ar.";
inline constexpr std::string_view newTitle = "Novo projeto";
inline constexpr std::string_view newPrompt =
    "Em qual modo? O modo fica gravado no projeto e não muda depois: para usar o outro, crie outro projeto.";
inline constexpr std::string_view newSection = "NOVO PROJETO";
inline constexpr std::string_view cancel = "Cancelar";
inline constexpr std::string_view glimoraTag = "▦ Modo Glimora";
inline constexpr std::string_view glimoraTagHelp =
    "Este projeto é do Modo Glimora: a grade de clipes comanda o programa. O modo é escolhido ao criar o "
    "projeto e não muda depois.";
inline constexpr std::string_view configGlimora =
    "Este projeto é do Modo Glimora. O modo é escolhido ao criar o projeto (Novo projeto) e não muda depois.";
inline constexpr std::string_view configStoredGrid =
    "Este projeto é do Modo Dorv: a grade do Modo Glimora guardada nele não é usada.";

std::string_view name(std::string_view mode);
std::string_view detail(std::string_view mode);
// "Novo projeto no Modo Glimora." and the like, for the status line.
std::string created(std::string_view mode);

} // namespace ProjectModeText

} // namespace dorv
