// The outputs' share of the pre-event checklist: a line per output that matters and a warning for each
// output whose monitor is not shown pixel for pixel.
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"

#include "DorvCore/model/ChecklistOutput.h"
#include "DorvCore/sync/SlaveStatus.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"

namespace dorv {

namespace {

const char *const scaledText = "Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a resolução padrão "
                               "em configurações do sistema › Monitores.";

} // namespace

std::optional<std::vector<ChecklistOutput>> OutputsController::checklistOutputs() const {
    std::vector<ChecklistOutput> lines;
    if (ledNdi()) {
        ChecklistOutput led;
        led.key = "led";
        led.title = "Saída do LED";
        led.active = isOutputActive() && ledNdiScreen != nullptr;
        led.ndi = true;
        led.ndiName = ledNdiName();
        led.ndiError = ledNdiError;
        if (!led.ndiError && ledNdiScreen)
            led.ndiError = ledNdiScreen->error();
        auto [width, height] = ledNdiScreen ? ledNdiScreen->size() : ledNdiSize();
        led.width = width;
        led.height = height;
        led.fps = host_.outputFrameRate().fps();
        led.connections = ledNdiScreen ? ledNdiScreen->connections() : 0;
        lines.push_back(std::move(led));
    }
    for (const auto &aux : auxOutputs())
        if (aux)
            if (auto line = aux->checklistLine())
                lines.push_back(std::move(*line));
    if (lines.empty())
        return std::nullopt;
    return lines;
}

std::vector<ChecklistItem> OutputsController::scaledMonitorItems() const {
    std::vector<ChecklistItem> items;
    if (ledMonitorScaled())
        items.push_back({"scaled.led", ChecklistState::warning, std::string("Saída do LED · ") + scaledText});
    // Aux outputs only while on; an output sent over NDI has no monitor to warn about.
    for (const auto &aux : auxOutputs()) {
        if (aux && aux->isActive() && aux->monitorScaled())
            items.push_back({"scaled." + std::to_string(aux->number()), ChecklistState::warning,
                             aux->title() + " · " + scaledText});
    }
    return items;
}

} // namespace dorv
