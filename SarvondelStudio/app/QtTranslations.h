#pragma once
// Qt's own texts (file dialogs, message boxes, standard buttons) in the operator's language.
class QCoreApplication;
class QTranslator;

namespace dorv {

// Loads Qt's Portuguese (Brazil) translations from Qt's translations folder and installs them on `app`,
// which owns the translator returned. Returns nothing, leaving Qt's English in place (and a line in the
// log), when the files are not installed. Main thread, once.
QTranslator *installQtTranslations(QCoreApplication &app);

} // namespace dorv
