#pragma once
// The one table of what layers can play: the factory of each layer kind and the providers of the live and
// generated sources that other parts build. The application makes one at start-up (`StudioServices`),
// the parts that provide sources complete it (`CardSources::install`, `sources::installProviders`) and
// every renderer is handed it; a test makes its own.
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/render/LayerKinds.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <functional>
#include <map>

namespace dorv {

// Safe on any thread: a factory or provider runs outside the registry's lock (callers get copies).
// Runtimes made after a change use the new entries.
class LayerRegistry {
public:
    // The built-in kinds (file, NDI, capture, colour, timer, pattern, text, audio) and no providers.
    LayerRegistry();
    LayerRegistry(const LayerRegistry &) = delete;
    LayerRegistry &operator=(const LayerRegistry &) = delete;

    // The factory registered for `kind`; an empty function (the layer gets no source) when there is none.
    LayerFactory factory(LayerSourceKind kind) const;
    // Registers `factory` for `kind`, in place of the one before.
    void add(LayerSourceKind kind, LayerFactory factory);

    // A copy of the registered providers.
    LayerSourceProviders providers() const;
    // Changes the providers in place under the lock (`change` must not call the registry); the ones it
    // leaves alone stay.
    void provide(const std::function<void(LayerSourceProviders &)> &change);

private:
    mutable UnfairLock lock_;
    std::map<LayerSourceKind, LayerFactory> factories_;
    LayerSourceProviders providers_;
};

} // namespace dorv
