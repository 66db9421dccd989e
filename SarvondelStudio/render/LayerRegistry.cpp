/*
 * Guards the kind-to-factory table and the provider set with one lock, returning copies so callers
 * run factories and providers after the lock is released.
 */
#include "SarvondelStudio/render/LayerRegistry.h"

#include <mutex>

namespace dorv {

LayerRegistry::LayerRegistry() : factories_(LayerKinds::builtIn()) {}

LayerFactory LayerRegistry::factory(LayerSourceKind kind) const {
    std::lock_guard guard(lock_);
    auto found = factories_.find(kind);
    // A kind with no entry yields an empty LayerFactory, which callers must test before calling.
    return found == factories_.end() ? LayerFactory() : found->second;
}

void LayerRegistry::add(LayerSourceKind kind, LayerFactory factory) {
    std::lock_guard guard(lock_);
    // operator[] inserts a new kind or overwrites the existing factory.
    factories_[kind] = std::move(factory);
}

LayerSourceProviders LayerRegistry::providers() const {
    std::lock_guard guard(lock_);
    return providers_;
}

void LayerRegistry::provide(const std::function<void(LayerSourceProviders &)> &change) {
    std::lock_guard guard(lock_);
    // `change` runs while the lock is held, so calling back into the registry from it would
    // deadlock.
    change(providers_);
}

} // namespace dorv
