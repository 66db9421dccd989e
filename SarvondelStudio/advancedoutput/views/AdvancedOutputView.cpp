/*
 * Builds the advanced output editor window: banners on top, the screens column, a stage with input
 * and output tabs above a caption and zoom bar, a scrolling inspector, and a footer with the mode
 * switch, status text and Close, Cancel and Apply. The view holds the model weakly and reaches it
 * only through a lock, so each handler does nothing once the model is gone. Widgets pass user
 * actions to the model, and the model's `changed` calls sync, which pushes the model's state back
 * into every widget. Each tab has its own StageViewport, and sync hands the current one to the
 * stage and the zoom bar.
 */
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputView.h"

#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/advancedoutput/views/InspectorColumn.h"
#include "SarvondelStudio/advancedoutput/views/RectStageView.h"
#include "SarvondelStudio/advancedoutput/views/ScreensColumn.h"
#include "SarvondelStudio/compositeeditor/StageViewport.h"
#include "SarvondelStudio/compositeeditor/views/StageZoomBar.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace dorv {

namespace {

// Calls `fit` each time the watched widget's layout is asked to lay out again (its content changed).
class LayoutWatcher : public QObject {
public:
    // Parented to the watched widget, so it is deleted along with it.
    LayoutWatcher(QWidget *watched, std::function<void()> fit) : QObject(watched), fit_(std::move(fit)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest)
            fit_();
        // Returning false lets the layout request reach the widget as usual.
        return false;
    }

private:
    std::function<void()> fit_;
};

QFrame *rule(bool vertical, QWidget *parent) {
    auto *line = new QFrame(parent);
    // The colour goes through the palette's Window role, which is painted only with autofill on.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::border());
    line->setPalette(pal);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// Shown or hidden by sync; word wrap lets a long text take more lines in a narrow window.
QLabel *banner(const QString &text, const QFont &font, const QColor &fg, const QColor &bg, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(0, 4, 0, 4);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, bg);
    pal.setColor(QPalette::WindowText, fg);
    label->setPalette(pal);
    return label;
}

void footerButton(DVButton *b, bool accent) {
    // The accent colours are used for Apply when sync finds it usable; the other case gets the
    // panel look.
    dvButton(b, accent ? Theme::accent2() : Theme::panel2(), accent ? Theme::accent() : Theme::border(), Theme::text(),
             QMargins(10, 4, 10, 4), 26);
}

} // namespace

AdvancedOutputView::AdvancedOutputView(std::shared_ptr<AdvancedOutputModel> model, std::function<void()> close,
                                       QWidget *parent)
    : QWidget(parent), model_(model), closeWindow_(std::move(close)), inputViewport_(std::make_shared<StageViewport>()),
      outputViewport_(std::make_shared<StageViewport>()) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    setPalette(pal);
    setForeground(this, Theme::text());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    cardBanner_ = banner(QStringLiteral("CARTÃO DE TESTE NO AR"), Theme::systemFont(13, QFont::Bold), Qt::white,
                         Theme::program(), this);
    cardBanner_->setToolTip(QStringLiteral("Desligue o cartão de teste ou Identificar saídas (ou feche a Saída "
                                           "avançada) para a saída voltar ao programa; o cartão do programa se "
                                           "desliga em Config"));
    slaveBanner_ = banner(QStringLiteral("SLAVE: o master define as fatias e os tamanhos; aqui você escolhe o monitor "
                                         "de cada saída deste computador"),
                          Theme::systemFont(12, QFont::DemiBold), Theme::text(), Theme::updateBanner(), this);
    root->addWidget(cardBanner_);
    root->addWidget(slaveBanner_);

    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    screens_ = new ScreensColumn(model, this);
    screens_->setFixedWidth(300);
    columns->addWidget(screens_);
    columns->addWidget(rule(true, this));

    auto *stageColumn = new QVBoxLayout;
    stageColumn->setContentsMargins(8, 8, 8, 8);
    stageColumn->setSpacing(6);
    {
        auto *tabRow = new QHBoxLayout;
        tabRow->setSpacing(0);
        tabs_ = new QButtonGroup(this);
        tabs_->setExclusive(true);
        tabRow->addStretch(1);
        // Ids 0 and 1 are what the click handler and tabButton map to input and output.
        int id = 0;
        for (const char *text : {"Seleção de entrada", "Transformação de saída"}) {
            auto *b = new QPushButton(QString::fromUtf8(text), this);
            b->setCheckable(true);
            b->setMaximumWidth(220);
            tabs_->addButton(b, id++);
            tabRow->addWidget(b);
        }
        tabRow->addStretch(1);
        stageColumn->addLayout(tabRow);
        // The click only changes the model's tab; the checked button is set again by sync from the
        // model.
        connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) {
            if (auto m = model_.lock())
                m->setTab(id == 1 ? AdvancedOutputModel::Tab::output : AdvancedOutputModel::Tab::input);
        });
    }
    stage_ = new RectStageView(model, this);
    stageColumn->addWidget(stage_, 1);
    {
        auto *captionRow = new QHBoxLayout;
        captionRow->setSpacing(8);
        caption_ = new PlainLabel(this);
        muted(caption_, 11);
        caption_->setMinimumWidth(40);
        // The ignored horizontal policy keeps a long caption from widening the stage column;
        // showCaption elides it to fit instead.
        caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        captionRow->addWidget(caption_, 1);
        captionRow->addSpacing(8);
        zoomBar_ = new StageZoomBar(this);
        captionRow->addWidget(zoomBar_);
        stageColumn->addLayout(captionRow);
    }
    columns->addLayout(stageColumn, 1);
    columns->addWidget(rule(true, this));

    auto *inspectorScroll = new QScrollArea(this);
    inspectorScroll->setWidgetResizable(true);
    inspectorScroll->setFrameShape(QFrame::NoFrame);
    // Always on, so the bar width that fitInspector adds is always taken by a real bar.
    inspectorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    inspectorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inspectorHolder = new QWidget;
    auto *inspectorLayout = new QVBoxLayout(inspectorHolder);
    inspectorLayout->setContentsMargins(10, 10, 10, 10);
    inspector_ = new InspectorColumn(model, inspectorHolder);
    inspectorLayout->addWidget(inspector_, 0, Qt::AlignTop);
    inspectorLayout->addStretch(1);
    inspectorScroll->setWidget(inspectorHolder);
    inspectorScroll->viewport()->setAutoFillBackground(false);
    inspectorHolder->setAutoFillBackground(false);
    columns->addWidget(inspectorScroll);
    root->addLayout(columns, 1);
    // The inspector is 340 wide; its scroll bar takes room of its own here, and where the fonts make a row
    // wider than the column the column grows with it, so no field or button is cut at its right edge.
    auto fitInspector = [inspectorScroll, inspectorHolder] {
        // Example: a minimum hint of 360 and a 12-pixel bar give a fixed width of 372; a hint
        // below 340 still gives 340 plus the bar.
        const int content = std::max(340, inspectorHolder->minimumSizeHint().width());
        inspectorScroll->setFixedWidth(content + inspectorScroll->verticalScrollBar()->sizeHint().width());
    };
    fitInspector();
    // Refits whenever the inspector's content asks for a new layout.
    new LayoutWatcher(inspectorHolder, fitInspector);
    root->addWidget(rule(false, this));

    auto *footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    QPalette footerPal = footer->palette();
    footerPal.setColor(QPalette::Window, Theme::panel());
    footer->setPalette(footerPal);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    mode_ = new QCheckBox(QStringLiteral("Usar a Saída avançada (um botão liga todas as telas)"), footer);
    mode_->setToolTip(QStringLiteral("A Saída (LED) e as saídas em Programa ligam e desligam juntas pelo botão "
                                     "LIGAR SAÍDA AVANÇADA da barra (e por Shift+F); os botões de cada uma saem da "
                                     "barra"));
    connect(mode_, &QCheckBox::clicked, this, [this](bool on) {
        if (auto m = model_.lock())
            m->setUseAdvancedOutput(on);
        // sync sets the box back from the model, so a click the model does not take is undone at
        // once.
        sync();
    });
    row->addWidget(mode_);
    status_ = new PlainLabel(footer);
    muted(status_, 12);
    status_->setWordWrap(true);
    // At most two lines high, plus 2 pixels.
    status_->setMaximumHeight(QFontMetrics(status_->font()).lineSpacing() * 2 + 2);
    row->addWidget(status_, 1);
    row->addSpacing(8);
    close_ = new DVButton(QStringLiteral("Fechar"), footer);
    cancel_ = new DVButton(QStringLiteral("Cancelar"), footer);
    cancel_->setToolTip(QStringLiteral("Descarta o que foi mudado aqui e volta ao que o projeto tem"));
    apply_ = new DVButton(QStringLiteral("Aplicar"), footer);
    apply_->setToolTip(
        QStringLiteral("Grava as fatias, os tamanhos e os destinos no projeto (um slave ligado recebe na hora)"));
    // Apply is styled in sync instead, since its accent follows whether it can be used.
    footerButton(close_, false);
    footerButton(cancel_, false);
    row->addWidget(close_);
    row->addWidget(cancel_);
    row->addWidget(apply_);
    connect(close_, &QPushButton::clicked, this, [this] {
        // With no close callback the button does nothing.
        if (closeWindow_)
            closeWindow_();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (auto m = model_.lock())
            m->discard();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (auto m = model_.lock())
            m->apply();
    });
    root->addWidget(footer);

    // The QPointer keeps the callback from touching a view destroyed before its token was
    // cancelled.
    QPointer<AdvancedOutputView> self(this);
    token_ = model->changed.add([self] {
        if (self)
            self->sync();
    });
    sync();
}

AdvancedOutputView::~AdvancedOutputView() {
    // Stops the model from calling sync on a view being torn down.
    token_.cancel();
}

const std::shared_ptr<StageViewport> &AdvancedOutputView::viewport() const {
    auto m = model_.lock();
    // Falls back to the input viewport when the model is gone.
    return m && m->tab() == AdvancedOutputModel::Tab::output ? outputViewport_ : inputViewport_;
}

QPushButton *AdvancedOutputView::tabButton(bool output) const {
    // The cast holds because every button added to the group is a QPushButton.
    return static_cast<QPushButton *>(tabs_->button(output ? 1 : 0));
}

QString AdvancedOutputView::stageCaption() const {
    auto m = model_.lock();
    if (!m)
        return {};
    // Input tab: the project canvas size; output tab: the selected screen, or nothing without one.
    if (m->tab() == AdvancedOutputModel::Tab::input)
        return QStringLiteral("Projeto %1 × %2 · o programa ao vivo atrás das fatias; fora delas fica escurecido")
            .arg(m->canvasWidth())
            .arg(m->canvasHeight());
    const auto &screen = m->selectedScreen();
    if (!screen)
        return {};
    // Outputs that are neither LED nor program show notProgramText instead of a size.
    if (!screen->id().isLed && !screen->program()) {
        auto text = screen->notProgramText();
        return text ? qs(*text) : QString();
    }
    return QStringLiteral("%1 · tela de %2 × %3 · o resultado de verdade, como a saída mostra")
        .arg(qs(screen->title()))
        .arg(m->outputSpaceWidth())
        .arg(m->outputSpaceHeight());
}

void AdvancedOutputView::showCaption() {
    // One line, cut at the end with an ellipsis when the stage column is too narrow.
    QString caption = stageCaption();
    caption_->setToolTip(plainToolTip(caption));
    // The full text goes to the tooltip; the elide width is at least 40 even before the label has
    // a real width.
    caption_->setText(caption_->fontMetrics().elidedText(caption, Qt::ElideRight, std::max(caption_->width(), 40)));
}

void AdvancedOutputView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The caption's width is known once the columns are laid out.
    QMetaObject::invokeMethod(
        this, [this] { showCaption(); }, Qt::QueuedConnection);
}

void AdvancedOutputView::sync() {
    auto m = model_.lock();
    if (!m)
        return;
    bool readOnly = m->isReadOnly();
    // The card banner follows testCardOnAir, the slave banner the read-only state.
    cardBanner_->setVisible(m->testCardOnAir());
    slaveBanner_->setVisible(readOnly);
    bool output = m->tab() == AdvancedOutputModel::Tab::output;
    tabButton(output)->setChecked(true);
    // The stage and the zoom bar both get the viewport of the current tab.
    stage_->update(output, viewport());
    zoomBar_->setViewport(viewport());
    showCaption();
    mode_->setChecked(m->useAdvancedOutput());
    mode_->setEnabled(!readOnly);
    status_->setText(qs(m->status()));
    // Cancel and Apply need unsaved changes and a writable model; only then does Apply take the
    // accent look.
    bool canEdit = m->isDirty() && !readOnly;
    cancel_->setEnabled(canEdit);
    apply_->setEnabled(canEdit);
    footerButton(apply_, canEdit);
}

} // namespace dorv
