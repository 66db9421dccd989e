/*
 * Keeps one process-wide table, guarded by a single lock, that maps the lower-cased source text to
 * a shared live source and its count of users. acquire makes the source on first use and counts
 * each caller. release uncounts, and the caller that brings the count to zero removes the entry
 * and disposes the source after the lock is let go.
 */
#include "SarvondelStudio/render/LiveSources.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <map>

namespace dorv::LiveSources {
namespace {

struct Entry {
    std::shared_ptr<LayerVideoSource> decoder;
    // Number of acquire calls not yet matched by a release; the entry is erased when it falls to
    // zero.
    int refs = 0;
};

struct Registry {
    UnfairLock lock;
    std::map<std::string, Entry> map;
};

Registry &registry() {
    static Registry *shared = new Registry; // never destroyed: sources may be released during exit
    return *shared;
}

} // namespace

std::shared_ptr<LayerVideoSource> acquire(const std::string &source, const CaptureDeviceFactory &make) {
    std::string key = TextTrim::lowercased(source);
    Registry &r = registry();
    return r.lock.withLock([&]() -> std::shared_ptr<LayerVideoSource> {
        auto found = r.map.find(key);
        if (found == r.map.end()) {
            // The factory runs while the lock is held, so a concurrent acquire of any key waits
            // for it; a null result stores nothing and counts no user.
            std::shared_ptr<LayerVideoSource> made = make ? make(source) : nullptr;
            if (!made)
                return nullptr;
            found = r.map.emplace(key, Entry{std::move(made), 0}).first;
        }
        ++found->second.refs;
        return found->second.decoder;
    });
}

void release(const std::string &source, const std::shared_ptr<LayerVideoSource> &decoder) {
    if (!decoder)
        return;
    std::string key = TextTrim::lowercased(source);
    Registry &r = registry();
    std::shared_ptr<LayerVideoSource> toClose = r.lock.withLock([&]() -> std::shared_ptr<LayerVideoSource> {
        auto found = r.map.find(key);
        if (found == r.map.end() || found->second.decoder != decoder)
            return decoder;
        if (--found->second.refs > 0)
            return nullptr;
        auto closing = std::move(found->second.decoder);
        r.map.erase(found);
        return closing;
    });
    if (toClose)
        toClose->dispose();
}

} // namespace dorv::LiveSources
