#pragma once
// One layer of an input: what it shows, where it sits on the canvas, how it is cropped, faded, keyed
// and styled. `LayerData` is the plain record; `CompositeLayer` owns one behind its own lock so that the
// editor (main thread), renderers and painters (their own threads) can share it.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dorv {

// The placement and crop (`x`, `y`, `width`, `height` and the four crops) are the layer's geometry.
struct LayerData : InputGeometry {
    Uuid id;
    std::string name;
    LayerSourceKind kind = LayerSourceKind::file;
    // A media path (file, image, audio), an NDI source name, a capture address, a colour text, a pattern
    // name ("card" is the test card) or the text to show, by kind.
    std::string source;
    double opacity = 1;
    bool visible = true;
    bool loop = true;
    bool isAudioSource = false;
    TimerMode timerMode = TimerMode::countdown;
    std::int64_t timerSeconds = 300;
    std::optional<Uuid> timerLinkId;
    std::string fontFamily = "Segoe UI";
    std::string color = "#FFFFFFFF";
    bool showBackground = true;
    std::string backgroundColor = "#99000000";
    bool blinkAtZero = true;
    bool showHours = false;
    // "Left" and "Right" align so; anything else centres.
    std::string textAlign = "Center";
    bool bold = true;
    double borderWidth = 0;
    std::string borderColor = "#FFFFFFFF";
    bool chromaKey = false;
    std::string chromaColor = "#FF00FF00";
    double chromaSimilarity = 0.25;
    double chromaSmoothness = 0.08;
    bool chromaSpill = true;

    // A new identifier and the canvas size of this moment; every other field at its default.
    LayerData();

    bool hasBorder() const { return borderWidth > 0; }
    bool canChromaKey() const {
        return kind == LayerSourceKind::file || kind == LayerSourceKind::image || kind == LayerSourceKind::ndi ||
               kind == LayerSourceKind::capture;
    }
    bool isVideo() const { return kind == LayerSourceKind::file || kind == LayerSourceKind::capture; }
    bool isTimer() const { return kind == LayerSourceKind::timer; }
    bool isText() const { return kind == LayerSourceKind::text; }
    bool isTextLike() const { return isTimer() || isText(); }

    // Brings size, crops, opacity, border and key values into range; a position or size that is not a
    // finite number is replaced too, so nothing downstream sees NaN or infinity. Position may still lie
    // outside the canvas.
    void clamp();

    bool operator==(const LayerData &) const = default;

    // Tolerant reading of one layer object: unreadable fields keep their defaults, nothing is clamped.
    // Throws JsonDecodeError only when `value` is not an object.
    static LayerData fromJson(const Json &value);
    // Writes the stored fields and the derived flags.
    void toJson(JsonWriter &out) const;
};

// `LayerData` or the geometry it is built on: a field of either is a field of the record.
template <typename Record>
concept LayerDataPart = std::derived_from<LayerData, Record>;

// A layer shared between threads. Every access holds the layer's lock for a copy in or out only.
// The lock is not recursive: a function given to `update` must not touch the same layer again.
class CompositeLayer {
public:
    explicit CompositeLayer(LayerData data = LayerData()) : data_(std::move(data)) {}
    // A default record changed by `configure` before the layer exists.
    template <typename Configure>
    requires std::invocable<Configure, LayerData &>
    explicit CompositeLayer(Configure &&configure) { std::forward<Configure>(configure)(data_); }
    CompositeLayer(const CompositeLayer &) = delete;
    CompositeLayer &operator=(const CompositeLayer &) = delete;

    // One field copied out under the lock: `layer.get(&LayerData::x)`.
    template <typename T, LayerDataPart Record> T get(T Record::*field) const {
        std::lock_guard guard(lock_);
        return data_.*field;
    }
    // One field stored under the lock. A read, change and `set` is two lockings and not atomic: use
    // `update` for that.
    template <typename T, LayerDataPart Record, typename V> void set(T Record::*field, V &&value) {
        std::lock_guard guard(lock_);
        data_.*field = std::forward<V>(value);
    }

    // The whole record, copied under the lock.
    LayerData snapshot() const {
        std::lock_guard guard(lock_);
        return data_;
    }
    // Runs `change` on the record in place while holding the lock, and returns what it returns.
    template <typename Change> decltype(auto) update(Change &&change) {
        std::lock_guard guard(lock_);
        return std::forward<Change>(change)(data_);
    }
    void clamp() {
        std::lock_guard guard(lock_);
        data_.clamp();
    }
    // A new layer with its own lock and a copy of this record, identifier included.
    std::shared_ptr<CompositeLayer> clone() const { return std::make_shared<CompositeLayer>(snapshot()); }

    // Reads one layer object (see LayerData::fromJson).
    static std::shared_ptr<CompositeLayer> fromJson(const Json &value);
    // Writes a snapshot of the layer.
    void toJson(JsonWriter &out) const;

private:
    mutable UnfairLock lock_;
    LayerData data_;
};

} // namespace dorv
