/*
 * Builds the text section as one column and ties each control to a model field. The text box both
 * follows m.text and writes back to it. bindIndex and bindCheck tie the alignment menu and the
 * bold box to their fields. Every user edit is followed by changed, which calls textPropChanged on
 * the model.
 */
#include "SarvondelStudio/compositeeditor/views/TextPropsPanel.h"

#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dorv {

TextPropsPanel::TextPropsPanel(std::shared_ptr<CompositeEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    // The lambdas capture this reference. They stay valid because model_ keeps the model alive for
    // as long as the panel exists.
    CompositeEditorModel &m = *model_;
    EditorHook changed = modelCall(model_, &CompositeEditorModel::textPropChanged);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sectionHeading("TEXTO", 8, 2, this));

    text_ = new QPlainTextEdit(this);
    text_->setFont(Theme::systemFont(13));
    text_->setToolTip("Enter quebra linha");
    text_->setMinimumHeight(48);
    text_->setMaximumHeight(120);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:3px;}")
                             .arg(Theme::bg().name(), Theme::text().name(), Theme::border().name()));
    // The box is rewritten only when its text differs from the model's, and signals are blocked
    // while it is. Without the block, a model update would come back through textChanged as a
    // fresh edit and another textPropChanged.
    auto showText = [this, &m] {
        QString now = QString::fromStdString(m.text());
        if (text_->toPlainText() != now) {
            QSignalBlocker quiet(text_);
            text_->setPlainText(now);
        }
    };
    showText();
    watch(text_, m.text.changed, showText);
    // Each keystroke stores the whole text and fires changed. A Return becomes part of the stored
    // text as a line break.
    connect(text_, &QPlainTextEdit::textChanged, this, [this, &m, changed] {
        m.text.set(text_->toPlainText().toStdString());
        changed();
    });
    column->addWidget(text_);
    column->addSpacing(4);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new PlainLabel("Alinhar", this));
    align_ = new QComboBox(this);
    align_->addItems({"Esquerda", "Centro", "Direita"});
    align_->setFixedWidth(110);
    bindIndex(align_, m.textAlign, changed);
    row->addWidget(align_);
    bold_ = new QCheckBox("Negrito", this);
    bindCheck(bold_, m.bold, changed);
    row->addWidget(bold_);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace dorv
