/*
 * Derives from project settings the feature names a partner must support, compares such name
 * lists, and builds the Portuguese messages shown when one side lacks some. label and describe
 * turn names into readable text, and the ...Text functions embed that text with machine and
 * version strings.
 */
#include "DorvCore/sync/SyncFeatures.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/AuxOutputSettings.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/ProjectSettings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dorv::SyncFeatures {

namespace {

// Display texts for the five known names. label falls back to the raw name for any name not listed
// here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> labels{{
    {composition, "Modo Glimora"},
    {outputSlices, "Saída avançada"},
    {ndiOutput, "Saída por NDI"},
    {canvas16384, "Resolução acima de 8192"},
    {compositionTabs, "abas no Modo Glimora"},
}};

bool contains(const Names &names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

Names supported() {
    return {std::string(composition), std::string(outputSlices), std::string(ndiOutput), std::string(canvas16384),
            std::string(compositionTabs)};
}

Names required(const ProjectSettings &settings) {
    // Points into settings rather than copying the slice vectors, so outputs must not outlive
    // settings.
    struct Output {
        const std::optional<std::vector<OutputSlice>> *slices;
        std::optional<bool> ndi;
    };
    std::vector<Output> outputs;
    // The main output, the aux output and each non-null extraAux entry all count for slices and
    // NDI. Only the main output counts for canvas size.
    if (settings.output)
        outputs.push_back({&settings.output->slices, settings.output->ndi});
    if (settings.aux)
        outputs.push_back({&settings.aux->slices, settings.aux->ndi});
    if (settings.extraAux)
        for (const auto &aux : *settings.extraAux)
            if (aux)
                outputs.push_back({&aux->slices, aux->ndi});

    Names result;
    if (settings.composition)
        result.emplace_back(composition);
    // True when any output has a present, non-empty slice list; an empty list counts as no slices.
    if (std::any_of(outputs.begin(), outputs.end(), [](const Output &o) { return *o.slices && !(*o.slices)->empty(); }))
        result.emplace_back(outputSlices);
    if (std::any_of(outputs.begin(), outputs.end(), [](const Output &o) { return o.ndi.value_or(false); }))
        result.emplace_back(ndiOutput);
    // Either dimension above 8192 on the main output needs it; exactly 8192 does not.
    if (settings.output && ((settings.output->canvasWidth && *settings.output->canvasWidth > 8192) ||
                            (settings.output->canvasHeight && *settings.output->canvasHeight > 8192)))
        result.emplace_back(canvas16384);
    // A single tab needs nothing; only two or more tabs need the tabs feature.
    if (settings.composition && settings.composition->tabs && settings.composition->tabs->size() >= 2)
        result.emplace_back(compositionTabs);
    return result;
}

Names missing(const std::optional<Names> &needed, const std::optional<Names> &available) {
    Names result;
    if (!needed)
        return result;
    for (const auto &name : *needed) {
        // An absent available list makes every needed name missing. A name repeated in needed is
        // reported once, at its first position.
        if (available && contains(*available, name))
            continue;
        if (!contains(result, name))
            result.push_back(name);
    }
    return result;
}

std::optional<std::string> peerLacks(const Names &needed, const std::optional<Names> &available) {
    Names lacking = missing(needed, available);
    if (lacking.empty())
        return std::nullopt;
    return "sem " + describe(lacking);
}

std::string label(std::string_view name) {
    for (const auto &[known, text] : labels)
        if (known == name)
            return std::string(text);
    return std::string(name);
}

std::string describe(const Names &names) {
    if (names.empty())
        return {};
    std::string text = label(names.front());
    for (std::size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? " e " : ", ") + label(names[i]);
    return text;
}

std::string updateTarget(const Names &names, bool brief) {
    // An empty list counts as only old features, because all_of is true on an empty range, and
    // gives "a 1.5". compositionTabs or any unknown name asks for the newest version.
    bool onlyOld = std::all_of(names.begin(), names.end(), [](const std::string &name) {
        return name == composition || name == outputSlices || name == ndiOutput || name == canvas16384;
    });
    if (!onlyOld)
        return "a versão mais nova";
    return brief ? "a 1.5" : "a 1.5 (ou mais nova)";
}

std::string partnerLacksText(const std::string &machine, const std::string &version, const Names &names) {
    return machine + " usa a versão " + version + ", sem " + describe(names) + ". Atualize os dois computadores para " +
           updateTarget(names, false) + " para usar a sincronia com este projeto.";
}

std::string thisLacksText(const std::string &machine, const std::string &version, const Names &names,
                          const std::string &ownVersion) {
    return machine + " (versão " + version + ") usa " + describe(names) + ", que esta versão (" + ownVersion +
           ") não tem. Atualize este computador.";
}

std::string unlinkedText(const std::string &machine, const std::string &version, const Names &names) {
    return "Sincronia desligada: " + machine + " (versão " + version + ") não tem " + describe(names) + ".";
}

std::string openUnlinksText(const std::string &machine, const std::string &version, const Names &names) {
    return machine + " (versão " + version + ") não tem " + describe(names) +
           ": abrir este projeto desliga a sincronia. Abrir mesmo assim?";
}

} // namespace dorv::SyncFeatures
