/*
 * Shows the update offer as a strip driven entirely by UpdateController's observable values.
 * refresh reads the offer text, notes, busy flag, progress, status text and availability, and it
 * runs on every change of any of them. The install button hands off to the controller's
 * installUpdate, the notes button opens an informational alert, and ✕ sets updateAvailable to
 * false, which refresh turns into hiding the banner. RunsLine draws the message as runs of
 * differing weight and colour in one line.
 */
#include "SarvondelStudio/service/views/UpdateBanner.h"

#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/service/UpdateController.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <vector>

namespace dorv {

namespace {

// One line of text runs, each with its own weight and colour, drawn as plain text and cut with an
// ellipsis at its end when the line is too narrow.
class RunsLine : public QWidget {
public:
    struct Run {
        QString text;
        bool bold;
        QColor color;
    };

    // The Ignored horizontal policy with minimum 0 lets the line take whatever width the row
    // leaves, so a long message never widens the banner.
    explicit RunsLine(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }
    void setRuns(std::vector<Run> runs) {
        runs_ = std::move(runs);
        // updateGeometry is needed because sizeHint depends on the runs.
        updateGeometry();
        update();
    }
    // The whole line as one text (what is drawn when there is room).
    QString text() const {
        QString all;
        for (const auto &run : runs_)
            all += run.text;
        return all;
    }
    QSize sizeHint() const override {
        int width = 0;
        for (const auto &run : runs_)
            width += QFontMetrics(fontOf(run)).horizontalAdvance(run.text);
        // The height comes from the bold font; the runs differ only in boldness, so one height
        // fits every run.
        return {width, QFontMetrics(fontOf({{}, true, {}})).height()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        int x = 0;
        const int room = width();
        for (const auto &run : runs_) {
            QFont font = fontOf(run);
            QFontMetrics metrics(font);
            int advance = metrics.horizontalAdvance(run.text);
            QString shown = run.text;
            bool last = false;
            // Example: with room 300 and a first run of 20 px, a second run of 400 px is elided to
            // 280 px and no later run is drawn.
            if (x + advance > room) {
                shown = metrics.elidedText(run.text, Qt::ElideRight, room - x);
                // When not even part of the text fits, an ellipsis is still drawn so the cut
                // shows.
                if (shown.isEmpty())
                    shown = QStringLiteral("…");
                last = true;
            }
            painter.setFont(font);
            painter.setPen(run.color);
            painter.drawText(QRect(x, 0, room - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             shown);
            x += metrics.horizontalAdvance(shown);
            if (last)
                break;
        }
    }

private:
    // A copy of the widget's font with only the weight changed, so runs follow any font set on the
    // line.
    QFont fontOf(const Run &run) const {
        QFont f = font();
        f.setBold(run.bold);
        return f;
    }
    std::vector<Run> runs_;
};

DVButtonStyle bannerStyle(const QColor &background, const QColor &border, const QColor &foreground, QMargins padding,
                          int minHeight) {
    DVButtonStyle style;
    style.background = background;
    style.border = border;
    style.foreground = foreground;
    style.padding = padding;
    style.minHeight = minHeight;
    return style;
}

} // namespace

UpdateBanner::UpdateBanner(UpdateController &updates, QWidget *parent) : QWidget(parent), updates_(updates) {
    setObjectName("updateBanner");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    message_ = new RunsLine(this);
    row->addWidget(message_, 1, Qt::AlignVCenter);

    progress_ = new QProgressBar(this);
    // The range is in thousandths: refresh turns a progress fraction of 0.4235 into 423.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    row->addSpacing(12);
    row->addWidget(progress_, 0, Qt::AlignVCenter);

    install_ = new DVButton("⬇ Baixar e instalar",
                            bannerStyle(Theme::accent(), Theme::accent(), Qt::white, QMargins(12, 2, 12, 2), 26), this);
    QFont bold = install_->font();
    bold.setBold(true);
    install_->setFont(bold);
    row->addSpacing(12);
    row->addWidget(install_, 0, Qt::AlignVCenter);
    // The flow runs in the controller; the click only starts it and returns.
    connect(install_, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { updates_.installUpdate(); }); });

    notes_ = new DVButton(
        "Novidades", bannerStyle(Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 2, 10, 2), 26), this);
    row->addWidget(notes_, 0, Qt::AlignVCenter);
    connect(notes_, &QPushButton::clicked, this, &UpdateBanner::showNotes);

    dismiss_ =
        new DVButton("✕", bannerStyle(Theme::panel2(), Theme::border(), Theme::text(), QMargins(6, 1, 6, 1), 20), this);
    dismiss_->setToolTip("Lembrar na próxima vez que abrir o Sarvondel Studio");
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    // This hides the banner only through updateAvailable; refresh does the hiding.
    connect(dismiss_, &QPushButton::clicked, this, [this] { updates_.updateAvailable.set(false); });

    for (Signal<> *signal :
         {&updates_.updateText.changed, &updates_.updateNotes.changed, &updates_.updateBusy.changed,
          &updates_.updateProgress.changed, &updates_.updateStatusText.changed, &updates_.updateAvailable.changed})
        watch(this, *signal, [this] { refresh(); });
    // The first call makes the banner match the controller before any change arrives.
    refresh();
}

// Rebuilds every part from the controller on each call, so it can run any number of times and in
// any state.
void UpdateBanner::refresh() {
    static_cast<RunsLine *>(message_)->setRuns({
        {"⬆ ", true, Qt::white},
        {QString::fromStdString(updates_.updateText()), true, Qt::white},
        {"  O Sarvondel Studio fecha, instala e abre de novo; faça isso fora do evento.", false, QColor(184, 194, 224)},
    });
    const bool busy = updates_.updateBusy();
    progress_->setVisible(busy);
    // Clamped before scaling: 1.2 shows 1000 and -0.1 shows 0.
    progress_->setValue(int(std::clamp(updates_.updateProgress(), 0.0, 1.0) * 1000));
    // While busy, the install button shows the controller's status text and is disabled, so the
    // flow cannot be started twice from here.
    install_->setText(busy ? QString::fromStdString(updates_.updateStatusText()) : QString("⬇ Baixar e instalar"));
    install_->setEnabled(!busy);
    notes_->setToolTip(plainToolTip(QString::fromStdString(updates_.updateNotes())));
    setVisible(updates_.updateAvailable());
}

void UpdateBanner::showNotes() {
    // Empty notes show a fixed line instead of an empty alert.
    const std::string &notes = updates_.updateNotes();
    Alerts::ask(Alerts::Style::informational,
                QString::fromStdString(notes.empty() ? std::string("Sem notas para esta versão.") : notes), {"OK"}, 0,
                QString::fromStdString("Novidades · " + updates_.updateText()));
}

// Paints the banner colour behind the row and a 1-px accent line along its bottom edge.
void UpdateBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::updateBanner());
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::accent());
}

} // namespace dorv
