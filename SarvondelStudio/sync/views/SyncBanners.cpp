/*
 * Builds three full-width banners stacked in a column with no margins or spacing, and `refresh()`
 * shows or hides each one from the view model's state. Their buttons call `SyncViewModel` actions
 * directly: answering consent, keeping this computer as master, taking the stream, and dismissing
 * the notice. The constructor subscribes `refresh()` to `sync_.changed` and then calls it once, so
 * the banners match the state before the first change arrives. Only the consent and takeover texts
 * are kept as members, because `refresh()` rewrites them.
 */
#include "SarvondelStudio/sync/views/SyncBanners.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/views/SyncViewParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dorv {

using namespace SyncViewParts;

namespace {

// One banner: a row 10 px apart, inset 10 px left and right and 6 px top and bottom, on `fill`.
FilledWidget *banner(const QColor &fill, QHBoxLayout *&row, QWidget *parent) {
    // The new row is handed back through `row` so the caller can fill it; the returned widget is
    // what goes into the column.
    auto *out = new FilledWidget(fill, parent);
    row = new QHBoxLayout(out);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    setForeground(out, Qt::white);
    out->setFont(Theme::systemFont(13));
    return out;
}

} // namespace

SyncBanners::SyncBanners(SyncViewModel &sync, QWidget *parent) : QWidget(parent), sync_(sync) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Each `banner()` call overwrites `row`, so each banner's contents must be added before the
    // next banner is built.
    QHBoxLayout *row = nullptr;
    consent_ = banner(Theme::accent2(), row, this);
    consentText_ = label("", 13, QFont::Bold, Qt::white);
    row->addWidget(consentText_);
    row->addWidget(label("O projeto dele será substituído por este e ele passa a espelhar tudo.", 13, QFont::Normal,
                         QColor(184, 194, 224)));
    row->addStretch(1);
    // The controller clears the request as it answers, so the banner leaves at the click whatever the
    // engine then does (also without an engine).
    auto answer = [this](bool allow) { sync_.answerConsent(allow); };
    row->addWidget(
        button("Permitir", Theme::preview(), Theme::preview(), Qt::black, 4, 10, 26, [answer] { answer(true); }));
    row->addWidget(
        button("Recusar", Theme::panel2(), Theme::border(), Theme::text(), 4, 10, 26, [answer] { answer(false); }));
    column->addWidget(consent_);

    dualMaster_ = banner(Theme::program(), row, this);
    row->addWidget(label("⚠ Os dois computadores estão como MASTER: a ligação entre eles caiu e os shows ficaram "
                         "diferentes.",
                         13, QFont::Bold, Qt::white));
    // The second sentence is the same white at 85% opacity, which sets it below the bold warning.
    QColor soft(Qt::white);
    soft.setAlphaF(0.85);
    row->addWidget(
        label("Troque o switcher para o computador que deve continuar e escolha-o aqui.", 13, QFont::Normal, soft));
    row->addStretch(1);
    row->addWidget(button("Manter ESTE como master", Qt::white, Qt::white, Theme::program(), 4, 10, 26,
                          [this] { sync_.keepThisAsMaster(); }));
    column->addWidget(dualMaster_);

    takeover_ = banner(Theme::warn(), row, this);
    takeoverText_ = label("", 13, QFont::Bold, Qt::black, true);
    // At most two lines of the notice.
    takeoverText_->setMaximumHeight(QFontMetrics(takeoverText_->font()).lineSpacing() * 2);
    // Stretch 1 lets the notice take the free width and pushes both buttons to the right edge.
    row->addWidget(takeoverText_, 1);
    takeStream_ = button("Assumir transmissão", Theme::program(), Theme::program(), Qt::white, 4, 10, 26,
                         [this] { sync_.takeStream(); });
    row->addWidget(takeStream_);
    row->addWidget(button("✕", Theme::panel2(), Theme::border(), Theme::text(), 1, 6, 20,
                          [this] { sync_.dismissTakeoverNotice(); }));
    column->addWidget(takeover_);

    // Any change in the view model re-runs `refresh()`, so each banner appears and leaves as its
    // condition does.
    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

void SyncBanners::refresh() {
    const auto &request = sync_.consentRequest();
    // Visibility follows the request exactly. The text is only rewritten while a request exists,
    // so a hidden banner keeps its last text.
    consent_->setVisible(request.has_value());
    if (request)
        consentText_->setText(
            qs("🔗 " + request->name + " (" + request->address + ") quer se conectar como SLAVE deste computador."));
    // This banner depends only on the phase and carries no changing text.
    dualMaster_->setVisible(sync_.status().phase == SyncPhase::dualMaster);
    const auto &notice = sync_.takeoverNotice();
    takeover_->setVisible(notice.has_value());
    if (notice)
        takeoverText_->setText(qs("⚠ " + *notice));
    // The button needs both the notice and `canTakeStream()`, so it can hide while the notice
    // stays.
    takeStream_->setVisible(notice && sync_.canTakeStream());
}

} // namespace dorv
