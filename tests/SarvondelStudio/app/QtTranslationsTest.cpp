/*
 * Installs Qt's own translations on the running application and checks that standard dialog
 * buttons and Qt's widget-based file dialog show Portuguese text. The translator is removed at the
 * end, so later tests in the same process see Qt's default wording again.
 */
#include "SarvondelStudio/app/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

using namespace dorv;

namespace {

// Qt's own dialogs and buttons, which the program does not word itself, speak the operator's language.
TEST(QtTranslations, StandardButtonsAndTheFileDialogSpeakPortuguese) {
    std::unique_ptr<QTranslator> translator(installQtTranslations(*qApp));
    ASSERT_NE(translator, nullptr) << "Qt's pt_BR translations are part of the set-up";

    QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), "Salvar");
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Cancelar");
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), "Abrir");

    QFileDialog dialog;
    // A native dialog has no Qt child widgets; only Qt's own widget-based dialog has the label
    // looked up by name below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *lookIn = dialog.findChild<QLabel *>("lookInLabel");
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text(), "Look in:");
    EXPECT_FALSE(lookIn->text().isEmpty());

    QCoreApplication::removeTranslator(translator.get());
}

} // namespace
