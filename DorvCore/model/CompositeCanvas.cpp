/*
 * Keeps one canvas size for the whole process in a static record guarded by its own mutex, and
 * keeps observer handlers in a separate registry with a second mutex. Readers copy the stored size
 * under the lock. `set` normalises the request, stores it only when it differs, bumps the version,
 * releases the lock and then calls every handler. Validation, normalisation and fitting only
 * compute from their arguments and touch no shared state.
 */
#include "DorvCore/model/CompositeCanvas.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace dorv::CompositeCanvas {

namespace {

// The stored size starts at the `Size` defaults, 1920 × 1080 with version 0.
struct State {
    std::mutex lock;
    Size stored;
};

// As a function-local static it is built on first use, exactly once even with several threads.
State &state() {
    static State instance;
    return instance;
}

struct Observers {
    std::mutex lock;
    // Identifiers start at 1 and only grow, so an id handed out earlier is not given to a later
    // observer.
    ObserverId nextId = 1;
    std::vector<std::pair<ObserverId, std::function<void()>>> handlers;
};

Observers &observers() {
    static Observers instance;
    return instance;
}

// Examples: 100 becomes 256, 20000 becomes 16384, and 1921 becomes 1920. Both limits are even, so
// a clamped side is already even.
std::int64_t normalizeSide(std::int64_t side) {
    if (side <= minSide)
        return minSide;
    if (side > maxSide)
        return maxSide;
    return side & ~std::int64_t(1);
}

std::int64_t evenAtLeastTwo(std::int64_t side) {
    // Zero, negative sides and 3 become 2; 5 becomes 4.
    return side < 3 ? 2 : (side & ~std::int64_t(1));
}

void announceChange() {
    // The handlers are copied under the lock and called after it is released, so a handler that
    // adds or removes observers does not deadlock. A handler removed meanwhile still runs this
    // time.
    std::vector<std::function<void()>> handlers;
    {
        auto &registry = observers();
        std::lock_guard guard(registry.lock);
        handlers.reserve(registry.handlers.size());
        for (const auto &entry : registry.handlers)
            handlers.push_back(entry.second);
    }
    for (const auto &handler : handlers)
        handler();
}

} // namespace

Size current() {
    auto &s = state();
    std::lock_guard guard(s.lock);
    return s.stored;
}

double width() {
    auto &s = state();
    std::lock_guard guard(s.lock);
    return double(s.stored.width);
}

double height() {
    auto &s = state();
    std::lock_guard guard(s.lock);
    return double(s.stored.height);
}

std::pair<std::int64_t, std::int64_t> normalize(std::int64_t width, std::int64_t height) {
    return {normalizeSide(width), normalizeSide(height)};
}

std::optional<std::string> validate(std::int64_t width, std::int64_t height) {
    // A side of 0 or below passes here; `normalize` raises it later. For example, 16384 × 2048
    // equals maxPixels exactly and is accepted, while 16384 × 2050 is refused.
    if (width > maxSide || height > maxSide)
        return "Máximo de " + std::to_string(maxSide) + " px por lado.";
    // Both sides are at most 16384 here, so the product cannot overflow.
    if (width >= 1 && height >= 1 && width * height > maxPixels)
        return "Resolução grande demais: no máximo 33,5 megapixels (ex.: " + std::to_string(maxSide) + " × " +
               std::to_string(2048) + ").";
    return std::nullopt;
}

bool needsGpuCheck(std::int64_t width, std::int64_t height) {
    return width > legacyMaxSide || height > legacyMaxSide;
}

bool set(std::int64_t width, std::int64_t height) {
    // The comparison uses the normalised size, so asking for 1921 × 1081 while 1920 × 1080 is
    // stored returns false and notifies nobody.
    auto [w, h] = normalize(width, height);
    {
        auto &s = state();
        std::lock_guard guard(s.lock);
        if (s.stored.width == w && s.stored.height == h)
            return false;
        s.stored.width = w;
        s.stored.height = h;
        s.stored.version += 1;
    }
    // This runs outside the canvas lock, so a handler may call `current` without blocking.
    announceChange();
    return true;
}

std::pair<std::int64_t, std::int64_t> fitInto(std::int64_t boxW, std::int64_t boxH, std::int64_t canvasW,
                                              std::int64_t canvasH) {
    // The smaller ratio makes both sides fit. For a 1000 × 1000 box and a 1920 × 1080 canvas the
    // scale is 0.5208, giving 1000 × 563, which becomes 1000 × 562.
    double scale = std::min(double(boxH) / double(canvasH), double(boxW) / double(canvasW));
    auto w = static_cast<std::int64_t>(std::llround(scale * double(canvasW)));
    auto h = static_cast<std::int64_t>(std::llround(scale * double(canvasH)));
    return {evenAtLeastTwo(w), evenAtLeastTwo(h)};
}

ObserverId addObserver(std::function<void()> handler) {
    auto &registry = observers();
    std::lock_guard guard(registry.lock);
    ObserverId id = registry.nextId++;
    registry.handlers.emplace_back(id, std::move(handler));
    return id;
}

void removeObserver(ObserverId id) {
    auto &registry = observers();
    std::lock_guard guard(registry.lock);
    // An unknown id removes nothing.
    std::erase_if(registry.handlers, [id](const auto &entry) { return entry.first == id; });
}

} // namespace dorv::CompositeCanvas
