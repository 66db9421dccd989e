#pragma once
// The 3D monitor of a deck: the LED screens of the project in real size with the deck's picture on them,
// the camera's mode buttons, its reset, the reference person switch, the button that opens the LED screens
// editor and the mouse hint. It owns its camera state (a fresh camera each time a deck switches to 3D) and
// builds its scene again only when the LED revision, the canvas size or the person switch changed, at most
// once per turn of the event loop. A small stage is built at once; a large one on a worker thread, at most
// one build started per UI-clock tick, while the view keeps showing the previous scene. A stage too large
// for the 3D view is not built; a note says why. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;
class FramePresenter;
class Led3DScene;
class Led3DSceneBuilder;
class Led3DView;
class Led3DViewState;
class OutputsController;
class ProjectController;

// What a 3D monitor reads of the show. Every part outlives the monitor.
struct Led3DMonitorParts {
    // The person switch and the LED revision; through its host the open project's screens and the slave
    // gate (a slave edits no screens).
    OutputsController &outputs;
    // The canvas the automatic screen takes.
    ProjectController &document;
    // Emitted when the sync role may have changed.
    Signal<> &slaveChanged;
};

class Led3DMonitor : public QWidget {
public:
    // `openEditor` shows the LED screens editor; none leaves the button without effect.
    Led3DMonitor(std::shared_ptr<FramePresenter> presenter, Led3DMonitorParts parts, std::function<void()> openEditor,
                 QWidget *parent = nullptr);
    ~Led3DMonitor() override;

    Led3DView *view() const { return view_; }
    const std::shared_ptr<Led3DViewState> &state() const { return state_; }
    DVButton *orbitButton() const { return orbit_; }
    DVButton *lookButton() const { return look_; }
    DVButton *eyesButton() const { return eyes_; }
    DVButton *resetButton() const { return reset_; }
    DVButton *personButton() const { return person_; }
    DVButton *editorButton() const { return editor_; }
    QLabel *autoNote() const { return autoNote_; }
    QLabel *hintLabel() const { return hint_; }
    // The note shown instead of a scene too large to build; hidden otherwise.
    QLabel *tooLargeNote() const { return tooLarge_; }
    // Scenes built or refused as too large so far, here and on the worker (tests and diagnostics).
    int sceneBuilds() const;
    // True while a scene is being built on the worker thread.
    bool buildingScene() const;

    // Stages of up to this many vertices (a quarter of a 60 fps interval or less to build and upload) are
    // built on the main thread at once; larger ones on the worker.
    static constexpr std::int64_t buildHereVertices = 50'000;

    // The button style of the mode buttons and the person switch.
    static void small(DVButton *button, bool selected);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScene();
    void showScene(std::shared_ptr<const Led3DScene> scene, std::int64_t vertices);
    void refresh();
    void refreshHint();
    void place();
    void cameraAction(const std::function<void()> &change);

    Led3DMonitorParts parts_;
    std::shared_ptr<Led3DViewState> state_;
    Led3DView *view_;
    QWidget *panel_;
    QVBoxLayout *column_;
    QHBoxLayout *row_;
    QLabel *autoNote_;
    QLabel *tooLarge_;
    QLabel *hint_;
    bool hintBeside_ = true;
    DVButton *orbit_, *look_, *eyes_, *reset_, *person_, *editor_;
    std::vector<std::int64_t> key_;
    int builds_ = 0; // on the main thread
    std::int64_t requestedVertices_ = 0;
    std::unique_ptr<Led3DSceneBuilder> builder_;
    bool scenePending_ = false;
    std::vector<SignalToken> tokens_;
};

// Shows a 3D monitor in place of `flat` while `on`: made by `make` (a fresh camera each time 3D comes on) in
// cell (0, 0) of `stage`'s grid layout, under the cell's other layers; off removes it and shows `flat` again.
void showLed3DMonitor(bool on, QPointer<Led3DMonitor> &monitor, QWidget *stage, QWidget *flat,
                      const std::function<Led3DMonitor *(QWidget *parent)> &make);

} // namespace dorv
