/*
 * Puts a RectStage inside a widget with a 1-pixel rounded border and links it to an
 * AdvancedOutputModel held by a weak pointer. Stage callbacks become model calls and do nothing
 * once the model is gone. update pulls the model's state for the output or the input tab into the
 * stage: the space size, the rectangles, the dimming, the screen layout, the presenter and the
 * selection.
 */
#include "SarvondelStudio/advancedoutput/views/RectStageView.h"

#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/advancedoutput/views/RectStage.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/render/FrameView.h"

#include <QPainter>
#include <QVBoxLayout>

namespace dorv {

RectStageView::RectStageView(std::shared_ptr<AdvancedOutputModel> model, QWidget *parent)
    : QWidget(parent), model_(model) {
    auto *layout = new QVBoxLayout(this);
    // The 1-pixel margin keeps the stage off the border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    stage_ = new RectStage(this);
    layout->addWidget(stage_);
    std::weak_ptr<AdvancedOutputModel> weak = model;
    // The final flag is not used: every drag step and the end go to setSliceRect, together with
    // whether the model's tab is the output one.
    stage_->onRectEdited = [weak, this](int index, const PixelRect &rect, bool) {
        if (auto m = weak.lock())
            m->setSliceRect(index, rect, m->tab() == AdvancedOutputModel::Tab::output);
    };
    stage_->onSelect = [weak](int index) {
        if (auto m = weak.lock())
            m->selectSlice(static_cast<std::int64_t>(index));
    };
    stage_->onDelete = [weak] {
        if (auto m = weak.lock())
            m->removeSlice();
    };
    stage_->onDuplicate = [weak] {
        if (auto m = weak.lock())
            m->duplicateSlice();
    };
}

void RectStageView::update(bool output, const std::shared_ptr<StageViewport> &viewport) {
    auto m = model_.lock();
    if (!m)
        return;
    stage_->setViewport(viewport);
    auto host = m->host();
    std::shared_ptr<FramePresenter> program = host ? host->programFrames() : nullptr;
    FrameView *picture = stage_->picture();
    if (output) {
        stage_->setSpaceSize(static_cast<int>(m->outputSpaceWidth()), static_cast<int>(m->outputSpaceHeight()));
        stage_->setRects(m->outputRects());
        stage_->setDimOutside(false);
        // The layout is handed to the picture only when it changed.
        if (m->previewLayout() != shownLayout_) {
            shownLayout_ = m->previewLayout();
            picture->setScreenLayout(shownLayout_);
        }
        const auto &screen = m->selectedScreen();
        // The program picture shows in the output view only for a selected screen that is LED or
        // has a program; otherwise the presenter is cleared.
        if (!(screen && (screen->id().isLed || screen->program())))
            program = nullptr;
    } else {
        stage_->setSpaceSize(static_cast<int>(m->canvasWidth()), static_cast<int>(m->canvasHeight()));
        stage_->setRects(m->inputRects());
        stage_->setDimOutside(true);
        // Entering the input view clears a screen layout left from the output view, once.
        if (shownLayout_) {
            shownLayout_ = nullptr;
            picture->setScreenLayout(nullptr);
        }
    }
    // Another presenter clears the last picture and redraws; the same one again changes nothing.
    if (picture->presenter() != program)
        picture->setPresenter(program);
    // The index is set after the rectangles, so selectedValid checks it against the new list.
    // setSelectionId comes next because revealSelected reads both.
    stage_->setSelectedIndex(static_cast<int>(m->selectedSliceIndex()));
    stage_->setReadOnly(m->isReadOnly());
    stage_->setSelectionId(m->selectedSlice() ? std::optional<Uuid>(m->selectedSlice()->id()) : std::nullopt);
    // Places the picture and the overlay for the new space size and viewport.
    stage_->layoutStage();
}

void RectStageView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::border(), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

} // namespace dorv
