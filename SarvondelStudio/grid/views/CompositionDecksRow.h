#pragma once
// The grid mode's decks row under the clip grid: the selected clip (the preview compositor's cue of the
// selected cell or whole column), the master panel with the fire buttons and the master fader, and the
// composition monitor (the program picture with the on-air line and the headline clock). Main thread only.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"
#include "SarvondelStudio/switcher/views/DeckParts.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace dorv {

class CompositionViewModel;
class DeckHeader;
class DeckPicture;
class DVButton;
class DVToggleButton;
class ElidedLabel;
class GradientButton;
class MediaItemViewModel;
class NotRecordingBand;
struct DeckHooks;

// "Duração · Loop · H.264"-style line of the selected cell's clip.
QString selectedClipInfo(const CompositionViewModel &grid);

class MasterFader : public QWidget {
public:
    MasterFader(CompositionViewModel &grid, QWidget *parent = nullptr);
    QSlider *slider() const { return slider_; }
    QLabel *label() const { return label_; }
    QLabel *value() const { return value_; }
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CompositionViewModel &grid_;
    QLabel *label_;
    QSlider *slider_;
    QLabel *value_;
};

class CompositionMasterPanel : public QWidget {
public:
    CompositionMasterPanel(const DeckParts &parts, CompositionViewModel &grid, std::shared_ptr<const DeckHooks> hooks,
                           QWidget *parent = nullptr);
    DVButton *previousColumn() const { return previous_; }
    DVButton *nextColumn() const { return next_; }
    GradientButton *fireCell() const { return fireCell_; }
    DVButton *fireColumn() const { return fireColumn_; }
    DVButton *ejectAll() const { return eject_; }
    DVToggleButton *fadeToBlack() const { return ftb_; }
    MasterFader *fader() const { return fader_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DVButton *previous_;
    DVButton *next_;
    GradientButton *fireCell_;
    DVButton *fireColumn_;
    DVButton *eject_;
    DVToggleButton *ftb_;
    MasterFader *fader_;
};

// What both grid decks share: the frame and header in the deck's colour (the preview's or the program's),
// the switcher's picture of that side and the bar under it.
class GridDeck : public QWidget {
public:
    DeckHeader *header() const { return header_; }
    // Shows the grid's and the show's current values.
    virtual void refresh() = 0;

protected:
    GridDeck(DeckParts parts, CompositionViewModel &grid, const QString &title, bool program,
             const QMargins &barMargins, int barSpacing, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    // Refreshes on every change of the grid, the canvas or the deck settings, and now; each deck calls it
    // once complete.
    void follow();

    DeckParts parts_;
    CompositionViewModel &grid_;
    DeckHeader *header_;
    QWidget *stage_; // the picture area: the picture, or the 3D monitor, under the deck's texts
    DeckPicture *picture_;
    QWidget *bar_;
    QHBoxLayout *barRow_; // the bar's row, filled by the deck

private:
    bool program_;
};

class SelectedClipDeck : public GridDeck {
public:
    SelectedClipDeck(DeckParts parts, CompositionViewModel &grid, std::shared_ptr<const DeckHooks> hooks,
                     QWidget *parent = nullptr);
    ~SelectedClipDeck() override;
    QLabel *overlay() const { return overlay_; }
    ElidedLabel *info() const { return info_; }
    DVButton *clipButton() const { return clip_; }
    DVButton *adjustButton() const { return adjust_; }
    void refresh() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Refreshes the deck when the input it shows changes (its probe, its error), which the grid does not tell.
    void followItem(const std::shared_ptr<MediaItemViewModel> &item);
    // The buttons keep the bar's line while a useful head of the information fits beside them; else they
    // take a line of their own under it.
    void placeButtons();

    QLabel *overlay_;
    ElidedLabel *info_;
    QWidget *buttons_;
    QHBoxLayout *firstLine_;
    QHBoxLayout *secondLine_;
    DVButton *clip_;
    DVButton *adjust_;
    std::weak_ptr<MediaItemViewModel> followed_;
    SignalToken followToken_;
};

class CompositionMonitorDeck : public GridDeck {
public:
    CompositionMonitorDeck(DeckParts parts, CompositionViewModel &grid, std::shared_ptr<const DeckHooks> hooks,
                           QWidget *parent = nullptr);
    ~CompositionMonitorDeck() override;
    ElidedLabel *onAirLine() const { return onAir_; }
    ElidedLabel *headlineName() const { return headName_; }
    QLabel *headlineTime() const { return headTime_; }
    QLabel *emptyText() const { return empty_; }
    NotRecordingBand *band() const { return band_; }
    // The 3D monitor shown in place of the picture while the controller's program3D is on, else null.
    Led3DMonitor *led3DMonitor() const { return led3D_; }
    void refresh() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The headline keeps the bar's line while the whole on-air line fits beside it; else it takes a line of
    // its own under it.
    void placeHeadline();

    std::shared_ptr<const DeckHooks> hooks_;
    QLabel *empty_;
    NotRecordingBand *band_;
    ElidedLabel *onAir_;
    QWidget *headline_; // the headline's name and time
    QHBoxLayout *firstLine_;
    QHBoxLayout *secondLine_;
    ElidedLabel *headName_;
    QLabel *headTime_;
    QPointer<Led3DMonitor> led3D_;
    SignalToken recordingToken_;
};

class CompositionDecksRow : public QWidget {
public:
    CompositionDecksRow(const DeckParts &parts, CompositionViewModel &grid, std::shared_ptr<const DeckHooks> hooks,
                        QWidget *parent = nullptr);
    SelectedClipDeck *selectedDeck() const { return selected_; }
    CompositionMasterPanel *masterPanel() const { return master_; }
    CompositionMonitorDeck *monitorDeck() const { return monitor_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    CompositionViewModel &grid_;
    SelectedClipDeck *selected_;
    CompositionMasterPanel *master_;
    CompositionMonitorDeck *monitor_;
};

} // namespace dorv
