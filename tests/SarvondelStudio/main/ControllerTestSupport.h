#pragma once
// Helpers for the controller's tests: answering the modal alerts and file choosers it raises, and a
// fresh data folder state per test.
#include "../foundation/TestDataHome.h"

#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace dorv::test {

// Answers the next modal alert with the button titled `button`, remembering what it said. Armed until
// destroyed; `shown` tells whether an alert came up.
class AlertAnswer {
public:
    explicit AlertAnswer(QString button) : button_(std::move(button)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            for (QAbstractButton *candidate : box->buttons()) {
                if (candidate->text() == button_) {
                    shown = true;
                    informative = box->informativeText().toStdString();
                    for (QAbstractButton *b : box->buttons())
                        buttons.push_back(b->text().toStdString());
                    timer_.stop();
                    candidate->click();
                    return;
                }
            }
        });
        timer_.start(20);
    }
    bool shown = false;
    std::string informative;
    std::vector<std::string> buttons;

private:
    QString button_;
    QTimer timer_;
};

// Runs `act` on the file chooser as soon as it is up; armed until destroyed.
class ChooserAnswer {
public:
    explicit ChooserAnswer(std::function<void(QFileDialog *)> act) : act_(std::move(act)) {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                dialog && dialog->isVisible()) {
                timer_.stop();
                shown = true;
                act_(dialog);
            }
        });
        timer_.start(20);
    }
    bool shown = false;

private:
    std::function<void(QFileDialog *)> act_;
    QTimer timer_;
};

// No settings file and no recovery copy left from an earlier test.
inline void freshDataFolder() {
    std::error_code ignored;
    std::filesystem::remove(SettingsService::path(), ignored);
    ProjectController::deleteRecovery();
}

} // namespace dorv::test
