/*
 * Builds a line edit with a borderless menu button beside it. Each menu action goes through
 * choose, which sets the field's text and raises the edit signal, so a picked option reaches
 * listeners the same way typing does.
 */
#include "SarvondelStudio/foundation/widgets/ComboField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace dorv {

ComboField::ComboField(const QStringList &options, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    field_ = new QLineEdit(this);
    row->addWidget(field_);
    menu_ = new QToolButton(this);
    menu_->setText("▾");
    menu_->setAutoRaise(true);
    menu_->setPopupMode(QToolButton::InstantPopup);
    // Hides the drop-down arrow Qt draws for a button with a menu, because the "▾" text already
    // shows one.
    menu_->setStyleSheet("QToolButton{border:none;margin-left:4px;}QToolButton::menu-indicator{image:none;width:0;}");
    auto *menu = new QMenu(menu_);
    for (const QString &option : options)
        menu->addAction(option, this, [this, option] { choose(option); });
    menu_->setMenu(menu);
    row->addWidget(menu_);
}

void ComboField::choose(const QString &option) {
    field_->setText(option);
    // A programmatic change is an edit like a typed one.
    Q_EMIT field_->textEdited(option);
}

} // namespace dorv
