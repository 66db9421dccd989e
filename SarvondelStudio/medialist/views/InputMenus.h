#pragma once
// The commands at the operator's hand for inputs: the context menu of one input, the context menu of
// the list, and the strip of play, audio, overlay and monitor controls of every row and tile. Menus are
// built when they open and read the input's state at that moment. Main thread only.
#include <QMenu>
#include <QWidget>

#include <memory>

namespace dorv {

class DVButton;
class DVToggleButton;
class MediaItemViewModel;
class MediaListActions;

// The input's menu: PREVIEW, TAKE, clip and placement editors, conversion, frame picture, rename,
// minimise, order and removal.
class ItemContextMenu : public QMenu {
public:
    ItemContextMenu(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent = nullptr);
};

// The list's menu: add media through the open dialog, minimise or expand every input.
class ListContextMenu : public QMenu {
public:
    explicit ListContextMenu(MediaListActions &actions, QWidget *parent = nullptr);
};

// Minimises (true) or expands every input, then marks the project changed even when nothing changed.
void setAllCollapsed(MediaListActions &actions, bool collapsed);
// "Direto pro ar (TAKE)": PREVIEW unless it holds the input already, then TAKE; nothing for a missing file.
void takeDirect(MediaListActions &actions, const std::shared_ptr<MediaItemViewModel> &item);

// Play ("❚❚"/"▶"), audio to program ("🔊", only while the input has a sound to send), overlay ("OVL") and
// monitor ("🔍").
class ItemControls : public QWidget {
public:
    ItemControls(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent = nullptr);

    DVToggleButton *playButton() const { return play_; }
    DVToggleButton *audioButton() const { return audio_; }
    DVToggleButton *overlayButton() const { return overlay_; }
    DVButton *monitorButton() const { return monitor_; }
    // Re-reads the input: states, labels, whether the audio control shows.
    void refresh();

private:
    std::shared_ptr<MediaItemViewModel> item_;
    MediaListActions &actions_;
    DVToggleButton *play_;
    DVToggleButton *audio_;
    DVToggleButton *overlay_;
    DVButton *monitor_;
};

} // namespace dorv
