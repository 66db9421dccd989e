/*
 * Lays out the editor page: a fixed-width screens column beside a scrolling field column, then a
 * one-pixel divider, then a footer with a note and the close button. Both columns and this view
 * share one model. The model's `changed` signal syncs both columns again. The host's LED 3D
 * revision signal is passed on to the model's `externalChange`. Construction ends with `sync` so
 * the starting state shows before any signal fires.
 */
#include "SarvondelStudio/led3dview/views/Led3DEditorView.h"

#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorStyle.h"
#include "SarvondelStudio/led3dview/views/Led3DFieldColumn.h"
#include "SarvondelStudio/led3dview/views/Led3DScreensColumn.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dorv {

Led3DEditorView::Led3DEditorView(std::shared_ptr<Led3DEditorModel> model, std::function<void()> close, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(14, 14, 14, 14);
    columns->setSpacing(16);
    screens_ = new Led3DScreensColumn(model_, this);
    columns->addWidget(screens_, 0, Qt::AlignTop);
    // Fixed horizontally, so the field column, with stretch 1, takes all the extra width.
    screens_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    fieldScroll_ = new QScrollArea(this);
    // The field column is sized to the viewport, but not below its minimum size; a horizontal
    // scroll bar appears only when the window is narrower than the fields.
    fieldScroll_->setWidgetResizable(true);
    fieldScroll_->setFrameShape(QFrame::NoFrame);
    fieldScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fields_ = new Led3DFieldColumn(model_, fieldScroll_);
    fieldScroll_->setWidget(fields_);
    columns->addWidget(fieldScroll_, 1);
    page->addLayout(columns, 1);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, Theme::border());
    divider->setPalette(pal);
    page->addWidget(divider);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(14, 10, 14, 10);
    footer->setSpacing(8);
    // Ctrl+Z in this window undoes the project: the main window controller runs it.
    footer_ = Led3DEditorStyle::label(
        QStringLiteral("Cada mudança vale na hora (Ctrl+Z desfaz). As telas são do projeto e vão para o slave; a "
                       "pessoa de referência e a câmera são deste computador."),
        Theme::systemFont(11), Theme::muted(), this);
    footer_->setWordWrap(true);
    // Limits the note to two lines of its own font, so wrapped text never takes more footer height
    // than that.
    footer_->setMaximumHeight(2 * QFontMetrics(footer_->font()).lineSpacing());
    footer->addWidget(footer_, 1);
    footer->addStretch(0);
    close_ = Led3DEditorStyle::button(QStringLiteral("Fechar"), this);
    footer->addWidget(close_);
    page->addLayout(footer);

    connect(close_, &QPushButton::clicked, this, [close] {
        if (close)
            close();
    });
    watch(this, model_->changed, [this] { sync(); });
    // The lambda captures the raw model pointer, and `model_` keeps the model alive for as long as
    // this view exists.
    Led3DEditorModel *m = model_.get();
    watch(this, model_->host()->led3DRevisionChanged(), [m] { m->externalChange(); });
    sync();
}

void Led3DEditorView::sync() {
    screens_->sync();
    fields_->sync();
    // Disables the whole field column while no screen is current, so typing cannot reach a screen
    // that doesn't exist.
    fieldScroll_->setEnabled(model_->current() != nullptr);
}

} // namespace dorv
