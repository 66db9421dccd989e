#pragma once
// Every operator text of the clip-grid mode (Brazilian Portuguese): titles, refusals that grid
// operations return, badges, headlines, tooltips, confirmations, placement notes and load warnings.
// Immutable texts and pure functions: any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::CompositionText {

// Refusals and notices.
inline constexpr std::string_view modeOff = "Modo Glimora desligado.";
inline constexpr std::string_view layerLocked = "Camada bloqueada.";
inline constexpr std::string_view noLayer = "Essa camada não existe mais.";
inline constexpr std::string_view minLayers = "A grade precisa de pelo menos uma camada.";
inline constexpr std::string_view noColumn = "Essa coluna não existe mais.";
inline constexpr std::string_view minColumns = "A grade precisa de pelo menos uma coluna.";
inline constexpr std::string_view noTab = "Essa aba não existe mais.";
inline constexpr std::string_view minTabs = "A grade precisa de pelo menos uma aba.";
inline constexpr std::string_view emptyCell = "Célula vazia.";
inline constexpr std::string_view noClips = "Nenhuma coluna da grade tem clipes.";
inline constexpr std::string_view selectCell = "Selecione uma célula.";
inline constexpr std::string_view selectColumn = "Selecione uma coluna.";
inline constexpr std::string_view selectLayer = "Selecione uma camada.";
inline constexpr std::string_view selectionOutOfGrid = "A seleção não cabe ali: parte dela sairia da grade.";
inline constexpr std::string_view pauseRefused = "Modo Glimora: não há pausa geral. Use X para ejetar uma camada.";
inline constexpr std::string_view loopRefused = "Modo Glimora: o loop é de cada clipe (botão direito → Modo).";
inline constexpr std::string_view gridViewRefused = "Modo Glimora: a lista de inputs está escondida.";
inline constexpr std::string_view onAirOtherLayer =
    "O clipe está no ar nesta camada: ejete (X) antes de movê-lo para outra camada.";
inline constexpr std::string_view copyReplaced = "A cópia substituiu o clipe que estava na célula.";
inline constexpr std::string_view removeOnAir = "O clipe está no ar: tirá-lo da célula ejeta a camada.";
inline constexpr std::string_view dropOnCell = "Solte os arquivos numa célula da grade.";
// The three texts that state the grid limits, built once from them.
const std::string &maxLayers();  // "No máximo 16 camadas."
const std::string &maxColumns(); // "No máximo 100 colunas."
const std::string &maxTabs();    // "No máximo 20 abas."

// Labels, badges and tooltips.
inline constexpr std::string_view trimNote = "vale para todas as células com este input";
inline constexpr std::string_view selectedClip = "CLIPE SELECIONADO";
inline constexpr std::string_view wholeColumn = "COLUNA SELECIONADA";
inline constexpr std::string_view monitor = "COMPOSIÇÃO · LED";
inline constexpr std::string_view emptyComposition = "COMPOSIÇÃO VAZIA";
inline constexpr std::string_view noSelection = "Selecione uma célula da grade";
inline constexpr std::string_view emptySelection =
    "Célula vazia: solte um arquivo nela ou use o botão direito › Escolher input…";
inline constexpr std::string_view emptyColumnTip = "Coluna vazia: disparar limpa as camadas";
inline constexpr std::string_view lastColumnTip = "Última coluna disparada";
inline constexpr std::string_view missingFile = "SEM ARQUIVO";
inline constexpr std::string_view mediaCopying = "mídia ainda copiando";
inline constexpr std::string_view endedBadge = "FIM";
inline constexpr std::string_view liveBadge = "AO VIVO";
inline constexpr std::string_view imageBadge = "IMAGEM";
inline constexpr std::string_view tabOnAirTip = "Um clipe desta aba está no ar";
inline constexpr std::string_view tabTip =
    "Clique: mostra esta aba (o que está no ar continua) · duplo-clique: renomeia · botão direito: mais opções";
inline constexpr std::string_view addTabTip =
    "Uma aba nova, com colunas vazias (as camadas são as mesmas em todas as abas)";

// Confirmations.
inline constexpr std::string_view clearGridTitle = "APAGAR A GRADE?";
inline constexpr std::string_view clearGridDetail =
    "As camadas, as colunas e as células do Modo Glimora saem deste projeto. Os inputs continuam na lista.";
inline constexpr std::string_view clearGridNote =
    "Projetos com grade, mesmo desligada, só sincronizam com computadores na 1.5+";
inline constexpr std::string_view removeTabTitle = "REMOVER A ABA?";
inline constexpr std::string_view removeTabConfirm = "Remover";

// `text` without Unicode white space and line breaks at either end (the rule every title uses).
std::string_view trimmed(std::string_view text);

// The trimmed name when it is not empty, else the word, a blank and the number.
std::string layerTitle(std::optional<std::string_view> name, std::int64_t number);
std::string columnTitle(std::optional<std::string_view> name, std::int64_t number);
std::string tabTitle(std::optional<std::string_view> name, std::int64_t number);
// The trimmed cell name when it is not empty, else the item name unchanged.
std::string cellTitle(std::optional<std::string_view> cellName, std::string_view itemName);

std::string fileNotFound(std::string_view path);
std::string noColumnNumber(std::int64_t number);
std::string placed(std::int64_t count, std::int64_t layerNumber, std::int64_t firstColumn, std::int64_t lastColumn);
std::string notPlaced(std::int64_t count);
std::string removeUsedInput(std::int64_t count);
std::string columnPreview(std::int64_t clips);
std::string onAir(std::int64_t layers);
std::string removeTabDetail(std::string_view tabTitle, std::int64_t clips, std::int64_t onAirLayers);
std::string onAirInTab(std::string_view tabTitle, std::string_view columnTitle);

// Load warnings.
std::string loadLayers(std::int64_t count);
std::string loadHeavy(std::int64_t count);
std::string loadHap(std::int64_t megabytesPerSecond);
std::string loadIntegratedGpu(std::string_view megapixels);
std::string loadHeavyCells(std::int64_t count);

} // namespace dorv::CompositionText
