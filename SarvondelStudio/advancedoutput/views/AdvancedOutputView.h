#pragma once
// The whole content of the "Saída avançada" window: the test-card and slave banners, the screens column,
// the stage column (tab switch, stage, caption and zoom bar) and the inspector, and the footer with the
// mode switch, the status line and "Fechar", "Cancelar" and "Aplicar". It edits nothing itself: every
// control calls the model, and every text and enabled state follows the model. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace dorv {

class AdvancedOutputModel;
class DVButton;
class InspectorColumn;
class RectStageView;
class ScreensColumn;
class StageViewport;
class StageZoomBar;

class AdvancedOutputView : public QWidget {
    Q_OBJECT
public:
    AdvancedOutputView(std::shared_ptr<AdvancedOutputModel> model, std::function<void()> close,
                       QWidget *parent = nullptr);
    ~AdvancedOutputView() override;

    // The viewport of the tab shown: each tab keeps its own zoom and pan.
    const std::shared_ptr<StageViewport> &viewport() const;
    // The line under the stage.
    QString stageCaption() const;
    void sync();

    QLabel *testCardBanner() const { return cardBanner_; }
    QLabel *slaveBanner() const { return slaveBanner_; }
    ScreensColumn *screensColumn() const { return screens_; }
    InspectorColumn *inspector() const { return inspector_; }
    RectStageView *stageView() const { return stage_; }
    StageZoomBar *zoomBar() const { return zoomBar_; }
    QPushButton *tabButton(bool output) const;
    QLabel *captionLabel() const { return caption_; }
    QCheckBox *modeSwitch() const { return mode_; }
    QLabel *statusLabel() const { return status_; }
    DVButton *closeButton() const { return close_; }
    DVButton *cancelButton() const { return cancel_; }
    DVButton *applyButton() const { return apply_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showCaption();

    std::weak_ptr<AdvancedOutputModel> model_;
    std::function<void()> closeWindow_;
    SignalToken token_;
    std::shared_ptr<StageViewport> inputViewport_;
    std::shared_ptr<StageViewport> outputViewport_;
    QLabel *cardBanner_, *slaveBanner_;
    ScreensColumn *screens_;
    InspectorColumn *inspector_;
    RectStageView *stage_;
    StageZoomBar *zoomBar_;
    QButtonGroup *tabs_;
    QLabel *caption_;
    QCheckBox *mode_;
    QLabel *status_;
    DVButton *close_, *cancel_, *apply_;
};

} // namespace dorv
