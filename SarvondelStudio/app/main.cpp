// The program's entry: a start that meets an update waits for it and holds its folder against the next
// one, the process is prepared (broken pipes ignored, shared GL contexts, locale-free numbers), a second
// start hands its files to the running program, and the delegate runs the start-up.
#include "SarvondelStudio/app/AppDelegate.h"
#include "SarvondelStudio/app/QtTranslations.h"
#include "SarvondelStudio/app/StartupServices.h"
#include "SarvondelStudio/app/WheelGuard.h"
#include "SarvondelStudio/cards/CardSources.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/StudioServices.h"
#include "SarvondelStudio/service/InstallRecord.h"
#include "SarvondelStudio/service/StartGate.h"
#include "SarvondelStudio/sources/LiveSourceProviders.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QStyleFactory>

#include <malloc.h>
#include <openssl/crypto.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>

namespace {
// The one dark look of every window.
void applyDarkLook(QApplication &app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, dorv::Theme::bg());
    palette.setColor(QPalette::WindowText, dorv::Theme::text());
    palette.setColor(QPalette::Base, dorv::Theme::panel());
    palette.setColor(QPalette::AlternateBase, dorv::Theme::panel2());
    palette.setColor(QPalette::Text, dorv::Theme::text());
    palette.setColor(QPalette::Button, dorv::Theme::panel2());
    palette.setColor(QPalette::ButtonText, dorv::Theme::text());
    palette.setColor(QPalette::Highlight, dorv::Theme::selection());
    palette.setColor(QPalette::HighlightedText, dorv::Theme::text());
    palette.setColor(QPalette::ToolTipBase, dorv::Theme::panel2());
    palette.setColor(QPalette::ToolTipText, dorv::Theme::text());
    palette.setColor(QPalette::PlaceholderText, dorv::Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::Text, dorv::Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dorv::Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dorv::Theme::muted());
    app.setPalette(palette);
}
} // namespace

int main(int argc, char **argv) {
    // Before anything else: this process may be replaced by a start from the same path. A minute covers
    // an update that copies a large folder to a busy disk; past it the update is left for later.
    dorv::StartGate::enter(argv, dorv::InstallRecord::lockPath(), std::chrono::minutes(1));
    // Each decoding, compositing and output thread would otherwise get a malloc arena of its own (up to
    // eight per core), and the frame-sized blocks they free fragment every arena apart: a long show's
    // memory then creeps up with each TAKE. Four shared arenas keep it flat. Set before the first thread
    // starts; MALLOC_ARENA_MAX in the environment still decides when it is given.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 4);
    // OpenSSL frees its shared state from an exit handler. When the program ends by exit() with worker
    // threads still hashing (the X server went away, a fatal error), those threads would take locks that
    // are already gone and crash the exit; the process's end returns that memory anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Decoders and compositors run user-interactive; so does the thread that paints the windows and ticks
    // the engines, or a busy show's decoders would starve it where the system lets them be raised.
    dorv::setCurrentThreadQos(dorv::ThreadQos::userInteractive);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("Sarvondel Studio");
    QCoreApplication::setApplicationVersion(DORV_APP_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList files;
    for (const QString &argument : app.arguments().mid(1))
        if (!argument.startsWith('-') || QFileInfo::exists(argument))
            files << QFileInfo(argument).absoluteFilePath();
    // A program already running takes the files (or just comes to the front).
    if (dorv::OpenForwarding::forward(files, 500))
        return 0;

    applyDarkLook(app);
    dorv::installQtTranslations(app);
    dorv::WheelGuard::install(app);
    // What the parts share, made once here and handed down: the layers play images, the cards' painters
    // and the live sources.
    dorv::StudioServices services;
    dorv::CardSources::install(*services.layers);
    dorv::sources::installProviders(*services.layers);
    dorv::AppDelegate delegate(services);
    delegate.start(files);
    return app.exec();
}
