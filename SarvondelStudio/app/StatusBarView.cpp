/*
 * Builds the strip along the bottom of the main window: a row of labels filled from the main view
 * model, plus the load meter and the test-card badge. The constructor creates every widget once
 * and then ties refresh to five change signals, so any one of them rewrites all the label texts
 * together. refresh keeps no state of its own and only reads the current values. The GPU name is
 * looked up once per process and reused. paintEvent only draws the panel background and a top
 * border line.
 */
#include "SarvondelStudio/app/StatusBarView.h"

#include "SarvondelStudio/app/LoadMeterView.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/SystemLoad.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/GpuContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

namespace dorv {

// The lambda runs only on the first call because it initialises a function-local static, so every
// later call and every later status bar gets the same string. It makes a separate GL context
// current and reads GL_RENDERER from it. If the context is invalid or cannot be made current, the
// result is a dash.
QString StatusBarView::gpuName() {
    static const QString name = [] {
        // The scope object is declared first, so it is destroyed last, after the temporary context
        // below has been released.
        GpuCurrentScope restore;
        GpuThreadContext context;
        if (!context.valid() || !context.makeCurrent())
            return QString("–");
        const auto *renderer = context.gl()->glGetString(GL_RENDERER);
        // glGetString may return null, and then the same dash used for a failed context is shown.
        QString text = renderer ? QString::fromLatin1(reinterpret_cast<const char *>(renderer)) : QString("–");
        context.context()->doneCurrent();
        return text;
    }();
    return name;
}

StatusBarView::StatusBarView(MainViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(14);
    // Makes the three muted labels (status, GPU, engine): PlainLabel at size 11 in the muted
    // style.
    auto mutedLabel = [this] {
        auto *label = new PlainLabel(this);
        muted(label, 11);
        return label;
    };
    status_ = mutedLabel();
    // The Ignored horizontal policy lets the label shrink below its text width. A long message is
    // therefore cut instead of widening the bar, and the stretch factor 1 gives this label all the
    // spare width.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(status_, 1);
    row->addSpacing(8);
    gpu_ = mutedLabel();
    QString name = gpuName();
    gpu_->setText("Vídeo: GPU " + name);
    gpu_->setToolTip("O vídeo é montado na placa de vídeo " + name +
                     " (OpenGL): as camadas do PGM, PVW, saídas auxiliares, monitor de input e miniaturas, e o HAP "
                     "é decodificado nela. H.264 e HEVC são decodificados no hardware onde o driver oferece "
                     "(VA-API).");
    row->addWidget(gpu_);
    meter_ = new LoadMeterView(vm.load.get(), {}, this);
    row->addWidget(meter_);
    testCard_ = new PlainLabel("CARTÃO DE TESTE NO AR", this);
    testCard_->setFont(Theme::systemFont(12, QFont::Bold));
    testCard_->setStyleSheet(
        QString("QLabel{color:white;background:%1;border-radius:3px;padding:2px 10px;}").arg(Theme::program().name()));
    testCard_->setToolTip("Um cartão de teste está no ar: o do programa (desligue em Config › Cartão de teste), o de "
                          "uma saída ou Identificar saídas (Saída avançada)");
    row->addWidget(testCard_);
    output_ = new PlainLabel(this);
    output_->setFont(Theme::systemFont(11, QFont::DemiBold));
    row->addWidget(output_);
    engine_ = mutedLabel();
    row->addWidget(engine_);
    // refresh rewrites every label, so one handler serves all five signals whichever of them
    // fired.
    for (Signal<> *signal :
         {&vm_.statusText.changed, &vm_.outputs().testCardOnAir.changed, &vm_.outputs().outputStatusText.changed,
          &vm_.outputs().isOutputActive.changed, &vm_.audio().engineInfo.changed})
        watch(this, *signal, [this] { refresh(); });
    // Fills the labels before any signal has fired.
    refresh();
}

void StatusBarView::setProgramFps(std::function<double()> fps) {
    meter_->setFps(std::move(fps));
}

void StatusBarView::refresh() {
    QString text = QString::fromStdString(vm_.statusText());
    status_->setToolTip(plainToolTip(text));
    status_->setText(text); // cut at the label's end when longer than the bar
    testCard_->setVisible(vm_.outputs().testCardOnAir());
    output_->setText(QString::fromStdString(vm_.outputs().outputStatusText()));
    // The output label takes the program colour while the output is active and the muted colour
    // otherwise.
    setForeground(output_, vm_.outputs().isOutputActive() ? Theme::program() : Theme::muted());
    engine_->setText(QString::fromStdString(vm_.audio().engineInfo()));
}

void StatusBarView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel());
    // A one-pixel line across the top edge separates the bar from the content above it.
    painter.fillRect(QRect(0, 0, width(), 1), Theme::border());
}

} // namespace dorv
