#pragma once
// The decks row of the switcher-mode main window: the PREVIEW deck, the transitions panel and the PROGRAM
// deck, and the blinking band the PROGRAM deck shows while nothing is being recorded. The decks follow
// the switcher's slots (a take exchanges the slot objects) and the controller's show settings.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/switcher/views/DeckHooks.h"
#include "SarvondelStudio/switcher/views/DeckParts.h"

#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace dorv {

class DeckHeader;
class DeckPicture;
class DVButton;
class LiveText;
class PlayerSlot;
class SeekBar;
class TransitionsPanel;

// "NÃO ESTÁ GRAVANDO" on the program colour, at full strength on even half seconds and at 0.35 on odd
// ones: a 1 Hz blink. Takes no mouse events.
class NotRecordingBand : public QWidget {
public:
    explicit NotRecordingBand(QWidget *parent = nullptr);

    // Seconds since 1 January 2001 UTC (replaced by tests).
    std::function<double()> clock;
    // The background opacity at a time: the half-second count decides.
    static double opacityAt(double seconds);
    double opacity() const { return opacityAt(clock()); }
    const QTimer &timer() const { return timer_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer timer_;
};

// What both decks share: the frame, the header, the picture with its overlays, the optional bar.
class DeckView : public QWidget {
public:
    ~DeckView() override;

    DeckHeader *header() const { return header_; }
    DeckPicture *picture() const { return picture_; }
    QWidget *bar() const { return bar_; }
    SeekBar *seekBar() const { return seekBar_; }
    LiveText *positionText() const { return position_; }
    QLabel *errorLabel() const { return error_; }
    PlayerSlot *slot() const { return slot_; }
    // The 3D monitor shown in place of the picture while the deck's 3D switch is on, else null.
    Led3DMonitor *monitor() const { return monitor_; }
    // The deck's 3D switch (the controller's preview3D or program3D).
    bool threeD() const;

protected:
    DeckView(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, bool program, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    // Called after the deck's slot or any value it shows changed.
    virtual void refresh();
    // Puts the error text where it covers no control: the bottom of the flat picture, the top in 3D.
    void placeError(bool threeD);
    // Puts `pieces` (buttons, the clock) together at the end of the bar's row. While the deck is too narrow
    // for them beside the seek bar they move under it, at the right, on as many lines as they need there,
    // so that each keeps its whole size.
    void wrapBarGroup(const std::vector<QWidget *> &pieces);
    void resizeEvent(QResizeEvent *event) override;

    DeckParts parts_;
    std::shared_ptr<const DeckHooks> hooks_;
    QWidget *stage_;      // the picture area
    QWidget *overlay_;    // texts over the picture
    QHBoxLayout *barRow_; // the bar's row, filled by the deck
    QPointer<PlayerSlot> slot_;
    std::vector<SignalToken> tokens_;
    // Follows the switcher's slot for this deck; each deck calls it once it is complete.
    void bindSlot();
    // Puts the bar's group beside the seek bar or under it, as the deck's width allows.
    void placeBarGroup();

private:
    bool program_;
    DeckHeader *header_;
    DeckPicture *picture_;
    // Lays the group's pieces on lines no wider than `width` (none: on one line).
    void arrangeBarGroup(std::optional<int> width);

    QWidget *bar_;
    QHBoxLayout *barBelow_; // the bar's second line
    QWidget *barGroup_ = nullptr;
    std::vector<QWidget *> groupPieces_;
    std::vector<int> groupBreaks_; // the index of the first piece of every line of the group
    SeekBar *seekBar_;
    LiveText *position_;
    QLabel *error_;
    QPointer<Led3DMonitor> monitor_;
    std::vector<SignalToken> slotTokens_;
};

class PreviewDeck : public DeckView {
public:
    PreviewDeck(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent = nullptr);

    QLabel *placeholder() const { return placeholder_; }
    DVButton *playButton() const { return play_; }

protected:
    void refresh() override;

private:
    QLabel *placeholder_;
    DVButton *play_;
};

class ProgramDeck : public DeckView {
public:
    ProgramDeck(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent = nullptr);
    ~ProgramDeck() override;

    NotRecordingBand *band() const { return band_; }
    QLabel *pausedLabel() const { return paused_; }
    DVButton *pauseButton() const { return pause_; }
    LiveText *remainingText() const { return remaining_; }
    // Not playing, something on air and seekable.
    bool isPaused() const;

protected:
    void refresh() override;

private:
    NotRecordingBand *band_;
    QLabel *paused_;
    DVButton *pause_;
    LiveText *remaining_;
    SignalToken recordingToken_;
};

// PREVIEW, the 150 pt transitions panel (6 pt either side), PROGRAM; the decks share the rest equally.
class DecksRow : public QWidget {
public:
    DecksRow(const DeckParts &parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent = nullptr);

    PreviewDeck *previewDeck() const { return preview_; }
    TransitionsPanel *transitions() const { return transitions_; }
    ProgramDeck *programDeck() const { return program_; }

private:
    PreviewDeck *preview_;
    TransitionsPanel *transitions_;
    ProgramDeck *program_;
};

} // namespace dorv
