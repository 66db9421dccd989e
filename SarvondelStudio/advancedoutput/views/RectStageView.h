#pragma once
// Places the rectangle stage in the editor: copies the model's space, rectangles, selection, read-only
// flag and picture into the stage whenever the model changes, and turns the stage's edits into model
// operations. The stage acts on the viewport of the tab it shows. Main thread only.
#include <QWidget>

#include <memory>

namespace dorv {

class AdvancedOutputModel;
class RectStage;
class ScreenLayout;
class StageViewport;

class RectStageView : public QWidget {
    Q_OBJECT
public:
    explicit RectStageView(std::shared_ptr<AdvancedOutputModel> model, QWidget *parent = nullptr);

    RectStage *stage() const { return stage_; }
    // Copies the model's state for the given tab and viewport into the stage.
    void update(bool output, const std::shared_ptr<StageViewport> &viewport);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::weak_ptr<AdvancedOutputModel> model_;
    RectStage *stage_;
    std::shared_ptr<const ScreenLayout> shownLayout_;
};

} // namespace dorv
