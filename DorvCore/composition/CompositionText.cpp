/*
 * Builds the grid's user-facing texts: limit messages, default titles for layers, columns, tabs
 * and cells, placement and removal notices, on-air labels and load warnings. Default titles come
 * from one helper that falls back to a word and a number when a name is absent or blank. The three
 * limit messages are built once from CompositionOptions and returned by reference.
 */
#include "DorvCore/composition/CompositionText.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/util/TextTrim.h"

namespace dorv::CompositionText {

namespace {

std::string decimal(std::int64_t number) {
    return std::to_string(number);
}

// A present name is returned trimmed. For example, "  Intro " gives "Intro". An absent or blank
// name gives the word and the number, such as "Aba 2".
std::string titleOr(std::optional<std::string_view> name, std::string_view word, std::int64_t number) {
    if (name) {
        std::string_view kept = trimmed(*name);
        if (!kept.empty())
            return std::string(kept);
    }
    std::string text(word);
    text += ' ';
    text += decimal(number);
    return text;
}

} // namespace

// The string is built on the first call (function-local statics are initialised once, safely
// across threads). The returned reference stays valid for the rest of the program.
const std::string &maxLayers() {
    static const std::string text = "No máximo " + decimal(CompositionOptions::maxLayers) + " camadas.";
    return text;
}

const std::string &maxColumns() {
    static const std::string text = "No máximo " + decimal(CompositionOptions::maxColumns) + " colunas" + ".";
    return text;
}

const std::string &maxTabs() {
    static const std::string text = "No máximo " + decimal(CompositionOptions::maxTabs) + " abas.";
    return text;
}

std::string_view trimmed(std::string_view text) {
    return TextTrim::whitespace(text);
}

std::string layerTitle(std::optional<std::string_view> name, std::int64_t number) {
    return titleOr(name, "Camada", number);
}
std::string columnTitle(std::optional<std::string_view> name, std::int64_t number) {
    return titleOr(name, "Coluna", number);
}
std::string tabTitle(std::optional<std::string_view> name, std::int64_t number) {
    return titleOr(name, "Aba", number);
}

// A blank or absent cell name falls back to the item's name, which is returned untrimmed.
std::string cellTitle(std::optional<std::string_view> cellName, std::string_view itemName) {
    if (cellName) {
        std::string_view kept = trimmed(*cellName);
        if (!kept.empty())
            return std::string(kept);
    }
    return std::string(itemName);
}

std::string fileNotFound(std::string_view path) {
    return "Arquivo não encontrado: " + std::string(path);
}

std::string noColumnNumber(std::int64_t number) {
    return "A coluna " + decimal(number) + " não existe.";
}

// Equal first and last columns give the single-column form. Otherwise a range with an en dash is
// used; for example, (3, 2, 4, 6) gives "3 arquivo(s) na Camada 2, colunas 4–6".
std::string placed(std::int64_t count, std::int64_t layerNumber, std::int64_t firstColumn, std::int64_t lastColumn) {
    std::string text = decimal(count) + " arquivo(s) na Camada " + decimal(layerNumber);
    if (firstColumn == lastColumn)
        return text + ", coluna " + decimal(firstColumn);
    return text + ", colunas " + decimal(firstColumn) + "–" + decimal(lastColumn);
}

std::string notPlaced(std::int64_t count) {
    return decimal(count) + " arquivo(s) não couberam na grade (no máximo " + decimal(CompositionOptions::maxColumns) +
           " colunas).";
}

std::string removeUsedInput(std::int64_t count) {
    return "Este input está em " + decimal(count) + " célula(s) da grade do Modo Glimora; remover tira o input delas.";
}

// Counts of 0 and 1 have their own wording. Every other count, negative ones included, uses the
// plural with the number.
std::string columnPreview(std::int64_t clips) {
    std::string text = "Como fica no ar ao disparar a coluna · ";
    if (clips == 0)
        return text + "sem clipes";
    if (clips == 1)
        return text + "1 clipe";
    return text + decimal(clips) + " clipes";
}

// Only 1 takes the singular. 0 uses the plural form.
std::string onAir(std::int64_t layers) {
    if (layers == 1)
        return "1 camada no ar";
    return decimal(layers) + " camadas no ar";
}

// The first sentence depends on the clip count. A second sentence is added only when some layer is
// on air, with its own wording for a single layer.
std::string removeTabDetail(std::string_view tabTitle, std::int64_t clips, std::int64_t onAirLayers) {
    std::string text = "A aba “" + std::string(tabTitle);
    if (clips == 0)
        text += "” e as colunas dela saem da grade.";
    else if (clips == 1)
        text += "” sai da grade com as colunas e o clipe dela.";
    else
        text += "” sai da grade com as colunas e os " + decimal(clips) + " clipes dela.";
    if (onAirLayers == 1)
        text += " A camada que toca um clipe dela sai do ar (corte).";
    else if (onAirLayers != 0)
        text += " As " + decimal(onAirLayers) + " camadas que tocam clipes dela saem do ar (corte).";
    return text;
}

std::string onAirInTab(std::string_view tabTitle, std::string_view columnTitle) {
    return "no ar: " + std::string(tabTitle) + " · " + std::string(columnTitle);
}

std::string loadLayers(std::int64_t count) {
    return decimal(count) + " camadas tocando: pode faltar desempenho";
}

std::string loadHeavy(std::int64_t count) {
    return decimal(count) + " clipes pesados ou 4K sem HAP tocando: pode faltar desempenho (converta para HAP)";
}

// The 400 MB/s in the text is fixed wording. This function does not compare the rate with it.
std::string loadHap(std::int64_t megabytesPerSecond) {
    return "Clipes HAP lendo " + decimal(megabytesPerSecond) +
           " MB/s do disco: acima de 400 MB/s a leitura pode não acompanhar (use um SSD rápido)";
}

// The megapixel figure arrives already formatted, so the caller chooses how many decimals to show.
std::string loadIntegratedGpu(std::string_view megapixels) {
    return "Canvas de " + std::string(megapixels) +
           " MP numa GPU integrada: pode faltar desempenho (use 30 fps ou uma GPU dedicada)";
}

std::string loadHeavyCells(std::int64_t count) {
    const char *rest = " com codec pesado: converta para HAP (botão direito → Converter para o formato do projeto…)";
    // Only a count of 1 uses the singular noun. Both forms share the same advice text.
    if (count == 1)
        return std::string("1 célula") + rest;
    return decimal(count) + " células" + rest;
}

} // namespace dorv::CompositionText
