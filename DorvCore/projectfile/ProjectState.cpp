/*
 * Captures the open project as an immutable snapshot, turns a snapshot back into inputs and
 * settings, and labels the change between two snapshots. capture copies each non-null input into a
 * sync record and builds the comparison key. Each record's compact JSON, with probed facts
 * blanked, goes into the key first. Then comes every shared settings section, written after
 * neutralize has set the live values to neutral, and keepLive then puts the capture's live values
 * back into the stored settings. restore merges the stored settings over the current ones and
 * brings back the current live values and probed facts. describe compares the per-input and
 * per-section texts of two snapshots and reports the first kind of difference it finds, in a fixed
 * priority.
 */
#include "DorvCore/projectfile/ProjectState.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/syncdoc/ProjectionResult.h"
#include "DorvCore/syncdoc/SyncFieldPolicy.h"
#include "DorvCore/util/TextTrim.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace dorv {

namespace {

// Name under which the place preset list enters the key and sectionKeys_, and the single name
// otherSections returns. It is appended after the loop over the policy's sections.
constexpr std::string_view placePresetsSection = "PlacePresets";

// The compact text with nulls left out that snapshots compare; empty when writing fails.
template <typename T> std::string compactText(const T &value) {
    // Any exception while encoding becomes the empty text, so two values that both fail to encode
    // compare as equal.
    try {
        Json node;
        JsonCodec<T>::write(node, value, true);
        return DotNetJson::write(node, false);
    } catch (const std::exception &) {
        return {};
    }
}

// The record with the probed media facts blanked: filling them in by probing is no change.
SyncItem withoutProbedFacts(SyncItem record) {
    // The record is taken by value, so only the copy used for the key is blanked and the stored
    // record keeps its probed facts.
    record.duration = 0;
    record.sizeBytes = 0;
    record.width = 0;
    record.height = 0;
    record.fps = 0;
    record.codec.clear();
    return record;
}

// A deep copy of a grid through its compact JSON form; the object itself when the round trip fails.
std::shared_ptr<CompositionSettings> gridCopy(const std::shared_ptr<CompositionSettings> &grid) {
    try {
        // The JSON round trip yields a grid that shares no layers or cells with the source, so a
        // later change to either leaves the other alone. If the round trip throws, the returned
        // pointer is the source grid itself, shared.
        Json node = DotNetJson::parse(compactText(grid));
        return std::make_shared<CompositionSettings>(CompositionSettings::fromJson(node));
    } catch (const std::exception &) {
        return grid;
    }
}

// Counts grapheme clusters by walking the iterator's boundaries. After setText, each next()
// returns the end of one more cluster, so the count equals the number of clusters. When cluster
// number cutCount ends, its end offset in UTF-16 units goes to *cutAt, which stays untouched for
// shorter text. Example: "ab" with cutCount 1 returns 2 and sets *cutAt to 1.
std::size_t graphemeCount(const icu::UnicodeString &text, icu::BreakIterator &breaks, int32_t *cutAt,
                          std::size_t cutCount) {
    breaks.setText(text);
    std::size_t count = 0;
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; end = breaks.next()) {
        ++count;
        if (count == cutCount)
            *cutAt = end;
    }
    return count;
}

} // namespace

std::shared_ptr<const ProjectState> ProjectState::capture(const std::vector<std::shared_ptr<MediaItem>> &items,
                                                          const ProjectSettings &settings) {
    // Built with new rather than make_shared because the constructor is private.
    std::shared_ptr<ProjectState> state(new ProjectState());
    auto shared = SyncFieldPolicy::shared(settings, nullptr);
    for (const auto &item : items)
        if (item)
            state->items_.push_back(SyncItem::from(*item));

    // The first loop has finished all push_backs before this loop takes references into items_, so
    // no reallocation can invalidate `record`.
    std::string &key = state->key_;
    std::size_t index = 0;
    for (const auto &item : items) {
        if (!item)
            continue;
        // index advances only past non-null items, exactly as the first loop skipped them, so
        // `record` is the copy of `item`.
        const SyncItem &record = state->items_[index++];
        if (item->thumbnailPath)
            state->thumbnails_.try_emplace(item->id, *item->thumbnailPath);
        std::string text = compactText(withoutProbedFacts(record));
        state->itemKeys_.try_emplace(item->id, text);
        // With two inputs the key starts "textA\ntextB\n", followed by one "Name=json\n" line per
        // section.
        key += text;
        key += '\n';
    }

    // Neutralizing before the section texts are written keeps levels, mutes and switches out of
    // the key. The keepLive call after them gives the stored settings the live values of the
    // capture moment.
    neutralize(*shared);
    for (std::string_view name : SyncFieldPolicy::sections) {
        std::string text = SyncFieldPolicy::sectionJson(*shared, name);
        key.append(name).append("=").append(text).append("\n");
        state->sectionKeys_.emplace(std::string(name), std::move(text));
    }
    keepLive(*shared, settings);
    // Neither neutralize nor keepLive touches placePresets, so writing them after keepLive still
    // leaves live values out of this text.
    std::string presets = compactText(shared->placePresets);
    key.append(placePresetsSection).append("=").append(presets).append("\n");
    state->sectionKeys_.emplace(std::string(placePresetsSection), std::move(presets));
    state->settings_ = std::move(shared);
    return state;
}

std::shared_ptr<ProjectionResult> ProjectState::restore(const std::vector<std::shared_ptr<MediaItem>> &currentItems,
                                                        const ProjectSettings &currentSettings) const {
    // With duplicate ids among the current inputs, the first one is the one matched.
    std::unordered_map<Uuid, const MediaItem *> current;
    for (const auto &item : currentItems)
        if (item)
            current.try_emplace(item->id, item.get());

    auto result = std::make_shared<ProjectionResult>();
    result->settings = SyncFieldPolicy::merge(currentSettings, *settings_, false);
    // Live values come from the current settings, not from the capture, so undoing never moves a
    // fader or mute.
    keepLive(*result->settings, currentSettings);
    for (const SyncItem &record : items_) {
        auto item = record.toMediaItem();
        auto now = current.find(record.id);
        // The probed facts are reused only for the same id, kind and path, since they describe the
        // file at that path.
        if (now != current.end() && now->second->kind == record.kind && now->second->path == record.path) {
            // The facts probed since the snapshot are the better ones.
            const MediaItem &probed = *now->second;
            item->duration = probed.duration;
            item->sizeBytes = probed.sizeBytes;
            item->width = probed.width;
            item->height = probed.height;
            item->fps = probed.fps;
            item->codec = probed.codec;
            // The current thumbnail is taken even when it is empty, replacing the snapshot's.
            item->thumbnailPath = probed.thumbnailPath;
        } else if (auto thumbnail = thumbnails_.find(record.id); thumbnail != thumbnails_.end()) {
            item->thumbnailPath = thumbnail->second;
        }
        result->items.push_back(std::move(item));
    }
    return result;
}

std::vector<std::string> ProjectState::otherSections(const ProjectSettings &a, const ProjectSettings &b) {
    // Compares the compact JSON texts, the same form capture stores under placePresetsSection.
    if (compactText(a.placePresets) != compactText(b.placePresets))
        return {std::string(placePresetsSection)};
    return {};
}

std::string ProjectState::describe(const ProjectState &earlier, const ProjectState &later) {
    std::vector<const SyncItem *> removed, added, changed;
    // Inputs are matched by id through itemKeys_; an id present on only one side counts as removed
    // or added.
    for (const SyncItem &item : earlier.items_)
        if (!later.itemKeys_.contains(item.id))
            removed.push_back(&item);
    for (const SyncItem &item : later.items_)
        if (!earlier.itemKeys_.contains(item.id))
            added.push_back(&item);
    // Removals and additions together get one generic label instead of a count.
    if (!removed.empty() && !added.empty())
        return "mudança na lista de inputs";
    if (!removed.empty() || !added.empty()) {
        const auto &list = removed.empty() ? added : removed;
        std::string prefix = removed.empty() ? "inclusão de " : "remoção de ";
        if (list.size() == 1)
            return prefix + quoted(list.front()->name);
        return prefix + std::to_string(list.size()) + " inputs";
    }

    // Only inputs whose key texts differ count as changed. A difference in probed facts alone was
    // blanked from the keys and never shows here.
    for (const SyncItem &item : later.items_) {
        auto before = earlier.itemKeys_.find(item.id);
        auto after = later.itemKeys_.find(item.id);
        if (before != earlier.itemKeys_.end() && after != later.itemKeys_.end() && before->second != after->second)
            changed.push_back(&item);
    }
    if (changed.size() == 1) {
        const SyncItem &now = *changed.front();
        for (const SyncItem &old : earlier.items_) {
            if (old.id != now.id)
                continue;
            // A renamed input is labelled a rename even when other fields changed too, and the
            // label uses its old name.
            if (old.name == now.name)
                return "alteração em " + quoted(now.name);
            return "renomeação de " + quoted(old.name);
        }
    }
    if (changed.size() > 1)
        return "alteração em " + std::to_string(changed.size()) + " inputs";

    // Reached only when both sides hold the same ids, so a positional comparison finds pure
    // reordering. For example, [A,B] to [B,A] gives "mudança na ordem da lista".
    bool sameOrder = earlier.items_.size() == later.items_.size();
    for (std::size_t i = 0; sameOrder && i < earlier.items_.size(); ++i)
        sameOrder = earlier.items_[i].id == later.items_[i].id;
    if (!sameOrder)
        return "mudança na ordem da lista";

    // A section present on only one side counts as differing.
    const auto differs = [&](std::string_view name) {
        auto a = earlier.sectionKeys_.find(name);
        auto b = later.sectionKeys_.find(name);
        bool hasA = a != earlier.sectionKeys_.end(), hasB = b != later.sectionKeys_.end();
        return hasA != hasB || (hasA && a->second != b->second);
    };
    // Only the first differing section in this order is named: grid, outputs, transition,
    // encoding, audio, presets.
    if (differs("Composition"))
        return "alteração na grade";
    if (differs("Output") || differs("Aux") || differs("ExtraAux"))
        return "alteração nas saídas";
    if (differs("Transition"))
        return "alteração na transição";
    if (differs("Encoding"))
        return "alteração na gravação e no streaming";
    if (differs("Audio") || differs("Mixer"))
        return "alteração no áudio";
    if (differs(placePresetsSection))
        return "alteração nos presets de posição";
    return "alteração no projeto";
}

std::string ProjectState::quoted(std::string_view text) {
    std::string_view trimmed = TextTrim::whitespace(text);
    if (trimmed.empty())
        return "um input";
    std::string shown(trimmed);
    // ICU works in UTF-16, and the iterator's offsets are UTF-16 indexes, which is the unit
    // tempSubString expects.
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), int32_t(trimmed.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If the iterator cannot be created, the trimmed text is shown whole and uncut.
    if (U_SUCCESS(status)) {
        int32_t cut = 0;
        // For a 40-cluster name, graphemeCount returns 40 and cut is the end of cluster 31, so 31
        // clusters plus "…" are shown. A name of exactly 32 clusters is kept whole.
        if (graphemeCount(unicode, *breaks, &cut, 31) > 32) {
            shown.clear();
            unicode.tempSubString(0, cut).toUTF8String(shown);
            shown += "…";
        }
    }
    return "“" + shown + "”";
}

void ProjectState::neutralize(ProjectSettings &settings) {
    // The neutral values are the unity levels used throughout: master audio at 100, mixer and grid
    // levels at 1.0, every mute and switch off, and every send disabled.
    settings.gridView = false;
    settings.audio->volume = 100;
    settings.audio->mute = false;
    for (auto &bus : settings.mixer->buses) {
        bus.volume = 1.0;
        bus.mute = false;
    }
    for (auto &input : settings.mixer->inputs) {
        input.volume = 1.0;
        input.mute = false;
        for (auto &send : input.sends) {
            send.enabled = false;
            send.volume = 1.0;
        }
    }
    // The composition may be absent; only a present grid is neutralized.
    if (auto &grid = settings.composition) {
        grid->enabled = false;
        grid->master = 1.0;
        for (auto &layer : grid->layers) {
            if (!layer)
                continue;
            layer->opacity = 1.0;
            layer->volume = 1.0;
            layer->bypass = false;
            layer->solo = false;
            for (auto &cell : layer->cells) {
                if (!cell)
                    continue;
                // Per-cell level and mute overrides are cleared rather than set, so a cell without
                // overrides writes the same text as a neutralized one.
                cell->volume.reset();
                cell->mute.reset();
            }
        }
    }
}

void ProjectState::keepLive(ProjectSettings &target, const ProjectSettings &live) {
    target.gridView = live.gridView;
    target.audio->volume = live.audio->volume;
    target.audio->mute = live.audio->mute;
    // Buses, inputs, sends, layers and cells are matched by id, bus or column. Entries in `target`
    // with no live counterpart keep whatever value they hold.
    for (auto &bus : target.mixer->buses) {
        for (const auto &source : live.mixer->buses)
            if (source.id == bus.id) {
                bus.volume = source.volume;
                bus.mute = source.mute;
                break;
            }
    }
    for (auto &input : target.mixer->inputs) {
        const AudioInputSettings *source = nullptr;
        for (const auto &candidate : live.mixer->inputs)
            if (candidate.id == input.id) {
                source = &candidate;
                break;
            }
        if (!source)
            continue;
        input.volume = source->volume;
        input.mute = source->mute;
        for (auto &send : input.sends)
            for (const auto &liveSend : source->sends)
                if (liveSend.bus == send.bus) {
                    send.enabled = liveSend.enabled;
                    send.volume = liveSend.volume;
                    break;
                }
    }

    auto &grid = target.composition;
    const auto &liveGrid = live.composition;
    // Both grids present: copy the live switches, master level and per-layer and per-cell values
    // across.
    if (grid && liveGrid) {
        grid->enabled = liveGrid->enabled;
        grid->master = liveGrid->master;
        for (auto &layer : grid->layers) {
            if (!layer)
                continue;
            const CompositionLayer *source = nullptr;
            for (const auto &candidate : liveGrid->layers)
                if (candidate && candidate->id == layer->id) {
                    source = candidate.get();
                    break;
                }
            if (!source)
                continue;
            layer->opacity = source->opacity;
            layer->volume = source->volume;
            layer->bypass = source->bypass;
            layer->solo = source->solo;
            for (auto &cell : layer->cells) {
                if (!cell)
                    continue;
                for (const auto &liveCell : source->cells)
                    if (liveCell && liveCell->columnId == cell->columnId) {
                        cell->volume = liveCell->volume;
                        cell->mute = liveCell->mute;
                        break;
                    }
            }
        }
    } else if (grid) {
        // The target has a grid but the live settings have none, so the grid is switched off.
        grid->enabled = false;
    } else if (liveGrid && liveGrid->enabled) {
        // Only the live settings have a grid, and it is enabled, so the target gets its own deep
        // copy rather than a shared pointer.
        grid = gridCopy(liveGrid);
    }
}

} // namespace dorv
