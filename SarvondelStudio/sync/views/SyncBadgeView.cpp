/*
 * Shows the sync badge as a button whose text, fill and label colour come from the sync view
 * model. The badge is hidden while there is no badge text. A click raises showTabRequest by one.
 * Every sync change runs refresh, which skips restyling while the same text and colours are
 * already visible.
 */
#include "SarvondelStudio/sync/views/SyncBadgeView.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

namespace dorv {

SyncBadgeView::SyncBadgeView(SyncViewModel &sync, QWidget *parent) : DVButton(QString(), parent), sync_(sync) {
    setToolTip("Sincronia master/slave: clique para ver os detalhes");
    // The counter grows on each click, so repeated clicks always give a new value.
    connect(this, &QPushButton::clicked, this, [this] { sync_.showTabRequest.set(sync_.showTabRequest() + 1); });
    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

void SyncBadgeView::refresh() {
    std::optional<std::string> text = sync_.badgeText();
    if (!text) {
        // Forgetting the shown tuple makes the next visible badge restyle in full.
        shown_.reset();
        setVisible(false);
        return;
    }
    QColor fill = Theme::streaming();
    QColor label = Qt::white;
    switch (sync_.badgeStyle()) {
    case SyncBadgeStyle::error:
        fill = Theme::program();
        break;
    case SyncBadgeStyle::warning:
        fill = Theme::warn();
        label = Qt::black;
        break;
    case SyncBadgeStyle::info:
        // Info badges keep the streaming colour, or use accent2 on a slave.
        if (sync_.status().role == SyncRole::slave)
            fill = Theme::accent2();
        break;
    }
    auto shown = std::make_tuple(*text, fill.rgba(), label.rgba());
    // Same text and colours while visible means there is nothing to redo.
    if (shown_ == shown && !isHidden())
        return;
    shown_ = shown;
    setVisible(true);
    DVButtonStyle style{fill, fill, label, QMargins(10, 2, 10, 2), 26, Theme::systemFont(12, QFont::Bold)};
    setButtonStyle(style);
    // A button's label is never rich text; the partner's name is shown as it came.
    setText(QString::fromStdString(*text));
}

} // namespace dorv
