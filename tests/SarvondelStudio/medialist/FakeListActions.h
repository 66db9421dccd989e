/*
 * Implements MediaListActions over plain public fields, so a test sets what the views read and
 * then inspects what they did. Reads come straight from the fields. Commands append a "verb:name"
 * string to calls, addPaths keeps each batch in added, and markDirty only counts. Only add,
 * moveItem and setSelectedItem change what the views watch, and they emit itemsChanged or
 * selectionChanged so the views refresh as they would against the real controller.
 */
#pragma once
// A controller stand-in for the list views: a real list of inputs, a selection, and a log of the calls
// the views make.
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/MediaListActions.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace dorv::test {

class FakeListActions : public MediaListActions {
public:
    std::vector<std::shared_ptr<MediaItemViewModel>> list;
    std::shared_ptr<MediaItemViewModel> selected;
    bool tiles = false;
    bool locked = false;
    bool discardAnswer = true;
    VideoFormat program{1920, 1080, 25};
    // Set only by loadPreview. previewHolds compares addresses, so a different view model with the
    // same name is not held.
    MediaItemViewModel *onPreview = nullptr;
    // Returned for whatever item deckPositionMs is asked about; gridPosition works the same way
    // for gridPositionMs.
    std::optional<std::int64_t> deckPosition;
    std::optional<double> gridPosition;
    std::vector<std::string> calls; // "preview:<name>", "take", ...
    std::vector<std::vector<std::string>> added;
    int dirty = 0;

    void add(std::shared_ptr<MediaItemViewModel> item) {
        list.push_back(std::move(item));
        itemsChanged.emit();
    }

    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return list; }
    std::shared_ptr<MediaItemViewModel> selectedItem() const override { return selected; }
    void setSelectedItem(const std::shared_ptr<MediaItemViewModel> &item) override {
        // Selecting the same pointer again emits no signal, so a view that re-selects the current
        // row does not refresh twice.
        if (item == selected)
            return;
        selected = item;
        selectionChanged.emit();
    }
    bool gridView() const override { return tiles; }
    bool isSlaveLocked() const override { return locked; }
    VideoFormat programFormat() const override { return program; }

    void previewItem(const std::shared_ptr<MediaItemViewModel> &item) override { log("preview", *item); }
    void directTake(const std::shared_ptr<MediaItemViewModel> &item) override { log("directTake", *item); }
    void moveItem(const std::shared_ptr<MediaItemViewModel> &item, int index) override {
        // The item is looked up by pointer. An item that is not in the list is ignored, with no
        // log entry and no signal.
        auto at = std::find(list.begin(), list.end(), item);
        if (at == list.end())
            return;
        // Clamping is valid here because a found item means the list holds at least one row. With
        // three rows, index 7 becomes 2, and the log records the clamped value.
        index = std::clamp(index, 0, int(list.size()) - 1);
        // The item is copied out before erase invalidates the iterator. The index then applies to
        // the shortened list, so moving the first of a, b, c to 2 gives b, c, a.
        auto keep = *at;
        list.erase(at);
        list.insert(list.begin() + index, keep);
        calls.push_back("move:" + keep->name() + ":" + std::to_string(index));
        itemsChanged.emit();
    }
    void moveSelected(int offset) override { calls.push_back("moveSelected:" + std::to_string(offset)); }
    void removeSelected() override { calls.push_back("removeSelected"); }
    void addPaths(const std::vector<std::string> &paths) override { added.push_back(paths); }
    bool confirmDiscard() override {
        calls.push_back("confirmDiscard");
        return discardAnswer;
    }
    void openProjectFile(const std::string &path) override { calls.push_back("open:" + path); }
    void createImage(const std::shared_ptr<MediaItemViewModel> &item) override { log("createImage", *item); }
    void cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) override { log("cancel", *item); }
    void markDirty() override { ++dirty; }
    void loadPreview(const std::shared_ptr<MediaItemViewModel> &item) override {
        onPreview = item.get();
        log("loadPreview", *item);
    }
    bool previewHolds(const MediaItemViewModel &item) const override { return onPreview == &item; }
    void take() override { calls.push_back("take"); }
    std::optional<std::int64_t> deckPositionMs(const MediaItemViewModel &) const override { return deckPosition; }
    std::optional<double> gridPositionMs(const MediaItemViewModel &) const override { return gridPosition; }
    void editClipFor(const std::shared_ptr<MediaItemViewModel> &item) override { log("editClip", *item); }
    void adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item) override { log("adjust", *item); }
    void convert(const std::shared_ptr<MediaItemViewModel> &item) override { log("convert", *item); }
    void rename(const std::shared_ptr<MediaItemViewModel> &item) override { log("rename", *item); }
    void showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item) override { log("monitor", *item); }

private:
    // The item is dereferenced here, so every command that logs through this method needs a
    // non-null item.
    void log(const std::string &what, const MediaItemViewModel &item) { calls.push_back(what + ":" + item.name()); }
};

} // namespace dorv::test
