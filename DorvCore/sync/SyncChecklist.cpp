/*
 * Builds the operator's pre-event checklist as keyed items, each with a state and a Portuguese
 * text. local checks a snapshot of this computer's outputs, audio, disk, encoder and role, and
 * link checks the master/slave connection from a SyncStatus. On the master, link also appends the
 * checklist the slave reported, prefixing each key with "slave." so it cannot collide with the
 * master's own keys. summary counts what needs attention, and mark turns a state into the symbol
 * shown beside each item. The functions keep no state; each call rebuilds the list from its
 * arguments.
 */
#include "DorvCore/sync/SyncChecklist.h"

#include "DorvCore/model/OutputFit.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/util/TextTrim.h"

#include <charconv>
#include <cmath>

namespace dorv::SyncChecklist {

namespace {

ChecklistItem item(std::string key, ChecklistState state, std::string text) {
    return ChecklistItem{std::move(key), state, std::move(text)};
}

// For example, 1920 and 1080 give "1920 × 1080".
std::string dims(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// One decimal with a decimal comma, whatever the process locale.
std::string oneDecimal(double value) {
    // std::to_chars ignores the locale, so 0.84 always becomes "0.8" and then "0,8".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    std::string out(text, result.ptr);
    for (auto &c : out)
        if (c == '.')
            c = ',';
    return out;
}

// Halves away from zero, as the operator reads sizes.
std::int64_t rounded(double value) {
    // For example, 2.5 becomes 3 and -2.5 becomes -3.
    return std::int64_t(std::round(value));
}

ChecklistItem fitItem(std::string key, std::int64_t canvasWidth, std::int64_t canvasHeight, const ScreenLayout &layout,
                      std::int64_t monitorWidth, std::int64_t monitorHeight, std::string_view label) {
    const auto fit = OutputFit::describe(canvasWidth, canvasHeight, &layout, monitorWidth, monitorHeight, label);
    // The text comes from OutputFit; only its mismatch flag decides between warning and ok.
    return item(std::move(key), fit.mismatch ? ChecklistState::warning : ChecklistState::ok, fit.text);
}

} // namespace

std::string mark(ChecklistState state) {
    switch (state) {
    case ChecklistState::ok:
        return "✓";
    case ChecklistState::warning:
        return "⚠";
    case ChecklistState::error:
        return "✗";
    case ChecklistState::info:
        // info, and any value outside the enum, fall through to the info symbol.
        break;
    }
    return "ℹ";
}

std::vector<ChecklistItem> local(const ChecklistLocal &f) {
    std::vector<ChecklistItem> items;
    items.push_back(f.outputActive ? item("output", ChecklistState::ok, "Saída do LED ligada")
                                   : item("output", ChecklistState::warning, "Saída do LED desligada"));

    // The LED fit is judged only for a monitor output, so an LED sent by NDI gets no item with key
    // fit. A width below 1 means no monitor was chosen. Without a layout, only an exact match with
    // the canvas is ok; any other size warns that the image is letterboxed.
    if (!f.ledNdi) {
        if (f.monitorWidth < 1)
            items.push_back(item("fit", ChecklistState::warning, "Nenhum monitor de LED escolhido"));
        else if (f.ledLayout)
            items.push_back(fitItem("fit", f.canvasWidth, f.canvasHeight, *f.ledLayout, f.monitorWidth, f.monitorHeight,
                                    OutputFit::ledMonitor));
        else if (f.monitorWidth == f.canvasWidth && f.monitorHeight == f.canvasHeight)
            items.push_back(
                item("fit", ChecklistState::ok,
                     "Monitor do LED na resolução do projeto (" + dims(f.canvasWidth, f.canvasHeight) + ")"));
        else
            items.push_back(item("fit", ChecklistState::warning,
                                 "Monitor do LED " + dims(f.monitorWidth, f.monitorHeight) + " e projeto " +
                                     dims(f.canvasWidth, f.canvasHeight) + ": imagem encaixada (faixas pretas)"));
    }

    // A missing output list adds no items here. For NDI outputs, a non-empty error wins over the
    // active state, and an active output also gets a load warning when ndiWarning returns one. A
    // monitor output without a layout or a monitor width gets no item at all.
    for (const auto &out : f.outputs.value_or(std::vector<ChecklistOutput>{})) {
        if (out.ndi) {
            if (out.ndiError && !out.ndiError->empty()) {
                items.push_back(
                    item("ndi." + out.key, ChecklistState::error, out.title + " por NDI: " + *out.ndiError));
            } else if (out.active) {
                items.push_back(item("ndi." + out.key, ChecklistState::ok,
                                     out.title + " por NDI '" + out.ndiName + "' · " + dims(out.width, out.height) +
                                         " · " + OutputScreenKeys::connections(out.connections)));
                if (auto warning = OutputScreenKeys::ndiWarning(out.width, out.height, out.fps))
                    items.push_back(item("ndiLoad." + out.key, ChecklistState::warning, out.title + ": " + *warning));
            } else {
                items.push_back(item("ndi." + out.key, ChecklistState::info,
                                     out.title + " por NDI '" + out.ndiName + "' (desligada)"));
            }
        } else if (out.layout && out.monitorWidth >= 1) {
            const std::string label = out.monitorLabel.empty() ? "Monitor da " + out.title : out.monitorLabel;
            items.push_back(fitItem("fit." + out.key, f.canvasWidth, f.canvasHeight, *out.layout, out.monitorWidth,
                                    out.monitorHeight, label));
        }
    }

    // A device name made only of blanks counts as no device.
    if (f.audioDevice && !TextTrim::ascii(*f.audioDevice, TextTrim::asciiBlanks).empty())
        items.push_back(item("audio", ChecklistState::ok, "Saída de áudio: " + *f.audioDevice));
    else
        items.push_back(item("audio", ChecklistState::error, "Nenhuma saída de áudio selecionada"));

    // The item is skipped when free space is unknown (negative) or the bitrate is below 1, which
    // also avoids dividing by zero. Seconds are bits over bits per second: 100,000,000,000 bytes
    // at 20,000 kbps give 8e11 / 2e7 = 40,000 s, about 11 hours, which is then compared with
    // minRecordHours.
    if (f.freeDiskBytes >= 0 && f.recordKbps >= 1) {
        const double seconds = double(f.freeDiskBytes) * 8 / (double(f.recordKbps) * 1000);
        const std::string size = SyncText::size(f.freeDiskBytes);
        if (seconds >= minRecordHours * 3600.0)
            items.push_back(item("disk", ChecklistState::ok,
                                 "Disco de gravação: " + size + " livres (~" + duration(seconds) + " de gravação)"));
        else
            items.push_back(item("disk", ChecklistState::warning,
                                 "Disco de gravação: só " + size + " livres (~" + duration(seconds) + " de gravação)"));
    }

    if (f.encodeAtProgramSize) {
        // Only canvases wider than 4096 or taller than 2304 are scaled, by the factor that fits
        // them into 3840 × 2160. Each side is rounded, kept at least 2 and made even. For example,
        // 5000 × 3000 gives min(0.768, 0.72) = 0.72, so 3600 × 2160.
        if (f.canvasWidth > 4096 || f.canvasHeight > 2304) {
            const double scale = std::min(3840.0 / double(f.canvasWidth), 2160.0 / double(f.canvasHeight));
            auto side = [&](std::int64_t length) {
                const std::int64_t scaled = std::max<std::int64_t>(2, rounded(double(length) * scale));
                return scaled / 2 * 2;
            };
            const std::int64_t width = side(f.canvasWidth);
            const std::int64_t height = side(f.canvasHeight);
            if (width != f.canvasWidth || height != f.canvasHeight)
                items.push_back(item("encoder", ChecklistState::info,
                                     "Gravação \"Igual ao programa\" sai em " + dims(width, height)));
        }
    } else if (f.hardwareEncoder && f.encodeWidth > 4096) {
        // The hardware width limit is checked only for a chosen encode size; at program size, the
        // scaling above already keeps the width within 4096.
        items.push_back(item("encoder", ChecklistState::warning,
                             "Gravação em " + dims(f.encodeWidth, f.encodeHeight) +
                                 ": o encoder de hardware não aceita mais de 4096 px de largura, escolha outro "
                                 "tamanho"));
    }

    // Standalone gets no role item.
    if (f.role == SyncRole::master) {
        if (f.streamsConfigured < 1)
            items.push_back(item("stream", ChecklistState::info, "Nenhum stream configurado"));
        else
            items.push_back(item("stream", ChecklistState::ok,
                                 "Stream configurado (" + std::to_string(f.streamsConfigured) +
                                     " destino(s)); o slave nunca transmite sozinho"));
    } else if (f.role == SyncRole::slave) {
        items.push_back(f.recordWithMaster
                            ? item("recordAlong", ChecklistState::ok, "Grava junto com o master (cópia de segurança)")
                            : item("recordAlong", ChecklistState::warning, "Gravação junto com o master desligada"));
    }
    return items;
}

std::vector<ChecklistItem> link(const SyncStatus &status, const std::string &appVersion,
                                std::int64_t compositionFilesPending) {
    const std::string name = status.partnerName.empty() ? "o outro computador" : status.partnerName;
    // Standalone and unconnected each return a single item, so no version, media or conflict items
    // appear in those cases.
    if (status.role == SyncRole::standalone)
        return {item("link", ChecklistState::info, "Sem ligação master/slave")};
    if (!status.connected)
        return {item("link", ChecklistState::error, "Sem ligação com " + name)};

    std::vector<ChecklistItem> items;
    // A non-finite round-trip time is shown as 0 and so counts as ok; anything above 5 ms warns.
    const double rtt = std::isfinite(status.rttMs) ? status.rttMs : 0;
    if (rtt > 5)
        items.push_back(item("link", ChecklistState::warning,
                             "Latência alta (" + oneDecimal(rtt) + " ms): use cabo de rede direto entre os dois"));
    else
        items.push_back(
            item("link", ChecklistState::ok,
                 "Ligado a " + name + " · latência " + oneDecimal(rtt) + " ms · relógio " + status.clockQuality));

    // An unknown partner version (empty) counts as the same version.
    if (status.partnerApp.empty() || status.partnerApp == appVersion)
        items.push_back(item("version", ChecklistState::ok, "Mesma versão nos dois (" + appVersion + ")"));
    else
        items.push_back(
            item("version", ChecklistState::warning,
                 "Versões diferentes: este " + appVersion + ", o outro " + status.partnerApp + " (atualize os dois)"));

    const auto missing = SyncFeatures::missing(status.requiredFeatures, status.partnerFeatures);
    if (!missing.empty())
        items.push_back(item("features", ChecklistState::error,
                             name + " (" + status.partnerApp + ") não tem " + SyncFeatures::describe(missing) +
                                 ": atualize os dois para " + SyncFeatures::updateTarget(missing, true)));

    const bool master = status.role == SyncRole::master;
    std::int64_t files = 0, bytes = 0, conflicts = 0, grid = 0;
    double rate = 0;
    // The master reads the counts the slave reported, which stay zero while no report exists. The
    // slave uses its own counts, with the composition count passed in by the caller.
    if (master) {
        if (status.slave) {
            files = status.slave->filesPending;
            bytes = status.slave->bytesPending;
            rate = status.slave->bytesPerSec;
            conflicts = status.slave->conflicts;
            grid = status.slave->compositionFilesPending.value_or(0);
        }
    } else {
        files = status.filesPending;
        bytes = status.bytesPending;
        rate = status.bytesPerSec;
        conflicts = status.blockingConflicts();
        grid = compositionFilesPending;
    }

    // When no file is missing, the item is ok whatever the composition count. Otherwise the speed
    // and remaining time appear only with a positive rate, and missing clips of the composition
    // grid turn the warning into an error.
    if (files == 0) {
        items.push_back(item("media", ChecklistState::ok, "Mídia toda copiada no slave"));
    } else {
        std::string text = "Faltam " + std::to_string(files) + " arquivo(s) no slave (" + SyncText::size(bytes);
        if (rate > 0)
            text += " a " + SyncText::speed(rate) + ", ~" + duration(double(bytes) / rate);
        text += ")";
        if (grid < 1)
            items.push_back(item("media", ChecklistState::warning, text));
        else
            items.push_back(item("media", ChecklistState::error,
                                 text + ": " + std::to_string(grid) +
                                     " clipe(s) da grade do Modo Glimora ainda sem mídia no slave"));
    }

    if (conflicts > 0)
        items.push_back(item("conflicts", ChecklistState::warning,
                             std::to_string(conflicts) + " entrada(s) sem equivalente no slave (SEM INPUT DEFINIDO)"));
    else
        items.push_back(item("conflicts", ChecklistState::ok, "Nenhum conflito de entrada"));

    // The slave's lines keep their own states, so their warnings and errors also count in summary.
    if (master && status.slave && status.slave->checklist)
        for (const auto &line : *status.slave->checklist)
            items.push_back(item("slave." + line.key, line.state, "Slave: " + line.text));
    return items;
}

std::string summary(const std::vector<ChecklistItem> &items) {
    std::int64_t count = 0;
    for (const auto &each : items)
        count += each.state == ChecklistState::warning || each.state == ChecklistState::error;
    return count == 0 ? "PRONTO PARA O EVENTO ✓" : std::to_string(count) + " ponto(s) para conferir";
}

} // namespace dorv::SyncChecklist
