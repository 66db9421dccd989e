// The program's entry: the process is prepared (malloc arenas, broken pipes ignored, shared GL contexts), a
// start that meets an update says so on the splash, waits for it and holds its folder against the next one,
// a start while the program runs hands its files to it, and the delegate runs the start-up.
#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/app/AppDelegate.h"
#include "SarvondelStudio/app/QtTranslations.h"
#include "SarvondelStudio/app/SplashWindow.h"
#include "SarvondelStudio/app/StartupServices.h"
#include "SarvondelStudio/app/WheelGuard.h"
#include "SarvondelStudio/cards/CardSources.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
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
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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
    // Qt takes its own options out of the list it is given: the gate starts the program again with all.
    std::vector<char *> qtArguments(argv, argv + argc + 1);
    int qtCount = argc;
    std::unique_ptr<QApplication> app;
    auto makeApp = [&] {
        app = std::make_unique<QApplication>(qtCount, qtArguments.data());
        std::setlocale(LC_NUMERIC, "C");
        QCoreApplication::setApplicationName("Sarvondel Studio");
        QCoreApplication::setApplicationVersion(DORV_APP_VERSION);
        QApplication::setQuitOnLastWindowClosed(false);
    };

    // Before the start goes on: this process may be replaced by a start from the same path. A minute
    // covers an update that copies a large folder to a busy disk; past it the update is left for later.
    // Meanwhile the splash says why nothing else opens yet.
    std::unique_ptr<dorv::SplashWindow> updating;
    dorv::StartGate::Waiting waiting;
    waiting.step = [&] {
        if (!app) {
            makeApp();
            updating = std::make_unique<dorv::SplashWindow>();
            updating->showSplash();
            updating->report(QString::fromUtf8(dorv::InstallRecord::installingText));
        }
        QCoreApplication::processEvents();
    };
    // The window goes with the connection to the display before the program is replaced.
    waiting.beforeStartAgain = [&] {
        updating.reset();
        app.reset();
    };
    dorv::StartGate::enter(argv, dorv::InstallRecord::lockPath(), std::chrono::minutes(1), waiting);
    updating.reset();
    if (!app)
        makeApp();

    QStringList files;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        if (!argument.startsWith('-') || QFileInfo::exists(argument))
            files << QFileInfo(argument).absoluteFilePath();
    // One program per user: a program already running takes the files (or just comes to the front). One
    // that does not answer within a few seconds (it hangs, or is ending) is said, with what was not opened;
    // past two seconds of waiting the splash says what the start is doing.
    std::unique_ptr<dorv::SplashWindow> handing;
    auto meanwhile = [&](int waitedMs) {
        if (waitedMs < 2000)
            return;
        if (handing) {
            QCoreApplication::processEvents();
            return;
        }
        handing = std::make_unique<dorv::SplashWindow>();
        handing->showSplash();
        handing->report(files.isEmpty() ? "Chamando o programa aberto…" : "Entregando os arquivos ao programa aberto…");
    };
    const auto started = dorv::OpenForwarding::claimOrHandOver(files, 6000, meanwhile);
    handing.reset();
    switch (started) {
    case dorv::OpenForwarding::Start::handedOver:
        return 0;
    case dorv::OpenForwarding::Start::unanswered: {
        QString said = "O " + dorv::qs(dorv::Branding::productName) + " já está aberto, mas não responde.";
        if (!files.isEmpty())
            said += (files.size() == 1 ? " Este arquivo não foi aberto:\n" : " Estes arquivos não foram abertos:\n") +
                    files.join('\n');
        std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
        dorv::Alerts::error(said);
        return 1;
    }
    case dorv::OpenForwarding::Start::run:
        break;
    }

    applyDarkLook(*app);
    dorv::installQtTranslations(*app);
    dorv::WheelGuard::install(*app);
    // What the parts share, made once here and handed down: the layers play images, the cards' painters
    // and the live sources.
    dorv::StudioServices services;
    dorv::CardSources::install(*services.layers);
    dorv::sources::installProviders(*services.layers);
    dorv::AppDelegate delegate(services);
    delegate.start(files);
    return app->exec();
}
