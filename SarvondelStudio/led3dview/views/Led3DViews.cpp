/*
 * A process-wide list of guarded view pointers: a view that is destroyed reads as null in its
 * entry, so `add` prunes such entries and `all` skips them.
 */
#include "SarvondelStudio/led3dview/views/Led3DViews.h"

#include "SarvondelStudio/led3dview/views/Led3DView.h"

#include <QPointer>

#include <algorithm>

namespace dorv::Led3DViews {

namespace {
// A function-local static, so the list is built on first use and shared by `add` and `all`.
std::vector<QPointer<Led3DView>> &registry() {
    static std::vector<QPointer<Led3DView>> views;
    return views;
}
} // namespace

void add(Led3DView *view) {
    auto &views = registry();
    std::erase_if(views, [view](const QPointer<Led3DView> &entry) { return !entry || entry == view; });
    views.emplace_back(view);
}

std::vector<Led3DView *> all() {
    std::vector<Led3DView *> out;
    for (const auto &entry : registry())
        if (entry)
            out.push_back(entry.data());
    return out;
}

} // namespace dorv::Led3DViews
