/*
 * Loads Qt's Brazilian Portuguese base translations from Qt's own translations folder and installs
 * them on the application, or logs and returns null when they cannot be loaded.
 */
#include "SarvondelStudio/app/QtTranslations.h"

#include "SarvondelStudio/foundation/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace dorv {

QTranslator *installQtTranslations(QCoreApplication &app) {
    // Owned by the application: translators must outlive every widget that asks them.
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load("qtbase_pt_BR", folder)) {
        // Deleting the failed translator also removes it from the application's children.
        delete translator;
        Log::write("app.log",
                   "Qt translations not found in " + folder.toStdString() + ": its dialogs stay in English.");
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace dorv
