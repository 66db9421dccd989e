#pragma once
// Helpers for the controller's tests: answering the modal alerts and file choosers it raises (the
// answerers live with the shared test support), and a fresh data folder state per test.
#include "../foundation/TestDataHome.h"

#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"

#include "studio/DialogAnswer.h"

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

// No settings file and no recovery copy left from an earlier test.
inline void freshDataFolder() {
    std::error_code ignored;
    std::filesystem::remove(SettingsService::path(), ignored);
    ProjectController::deleteRecovery();
}

} // namespace dorv::test
