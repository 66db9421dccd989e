/*
 * Keeps one process-wide LayerSourceProviders set behind a lock; install replaces the whole set
 * and current returns a copy.
 */
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include "DorvCore/util/UnfairLock.h"

namespace dorv {
namespace {

Locked<LayerSourceProviders> &registered() {
    // The object is allocated once and never deleted, so it stays valid for callers even during
    // static destruction at exit.
    static Locked<LayerSourceProviders> *shared = new Locked<LayerSourceProviders>();
    return *shared;
}

} // namespace

LayerSourceProviders LayerSourceProviders::current() {
    return registered().wrapped();
}

void LayerSourceProviders::install(LayerSourceProviders providers) {
    registered().setWrapped(std::move(providers));
}

} // namespace dorv
