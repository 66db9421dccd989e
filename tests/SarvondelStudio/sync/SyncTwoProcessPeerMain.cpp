// The whole program, started as the real one starts, with a command line on stdin for the two-process
// sync tests and benchmarks: each line is one command, each command is answered by one line on stdout.
// The data folder, the home and the runtime folder come from the environment the caller sets up.
//   SyncTwoProcessPeer --name <machine name> --pin <pin> [--media <folder>] [--record <folder>]
//                      [--handover-timeout-ms <ms>] <project>
// Before the program starts, its settings get the sync section (any free port, no transfer cap), no
// control API, no OSC and no update check. Every link question is answered yes; alerts are remembered.
// Commands: port, role, text, texts (every status line so far, each between "|"), connect <address>,
// disconnect, takestream, take <input name> (answers the monotonic time of the TAKE in ns), add <file>,
// inputs, program and programname (the time of the last program change and its input), programs (every
// program change so far: "<ns> <input>", each followed by "|"), fire <column> (fires the grid's column,
// counted from 1; answers the monotonic time in ns), columns (each grid layer's column on air, counted
// from 1, "-" for none, joined by ","), columnhistory (every change of that so far, "<ns> <columns>|"),
// roles (every change of the role answer so far, "<ns> <role>|"), record <folder>,
// stoprecord, recording, stream, streaming, banner, alert, question, window, hold (answered once the
// next line has arrived, the main thread doing nothing until then), open <path>|<path>… (the paths handed
// to the program as a second start hands them; answers the status line then), project (the open project's name and
// path). After the event loop has ended, the threads still running are written as "THREADS <name>|<name>|…".
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncSettings.h"
#include "SarvondelStudio/app/AppDelegate.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace dorv;

namespace {

struct Options {
    std::string name = "Peer";
    std::string pin;
    std::string media;
    std::string record;
    QStringList files;
};

Options parse(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (argument == "--name")
            options.name = next();
        else if (argument == "--pin")
            options.pin = next();
        else if (argument == "--media")
            options.media = next();
        else if (argument == "--record")
            options.record = next();
        else if (argument == "--handover-timeout-ms")
            SyncViewModel::engineTimings.handoverTimeoutMs = std::stod(next());
        else
            options.files << QString::fromStdString(std::filesystem::absolute(argument).string());
    }
    return options;
}

void prepareSettings(const Options &options) {
    AppPaths::ensureCreated();
    AppSettings settings = SettingsService::load();
    SyncSettings sync;
    sync.machineName = options.name;
    sync.pin = options.pin;
    sync.port = 0;
    sync.discoveryPort = 0;
    sync.mediaFolder = options.media;
    sync.recordFolder = options.record;
    sync.transferLimitOnAirMBps = 0;
    settings.sync = SyncJson::string(sync);
    settings.apiEnabled = false;
    settings.oscEnabled = false;
    settings.checkForUpdates = false;
    settings.autoSave = false;
    SettingsService::save(settings);
}

std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string roleName(SyncRole role) {
    switch (role) {
    case SyncRole::master:
        return "master";
    case SyncRole::slave:
        return "slave";
    case SyncRole::standalone:
        break;
    }
    return "standalone";
}

std::string threadNames() {
    std::string out;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        out += (out.empty() ? "" : "|") + name;
    }
    return out;
}

// What the commands read and change of the running program.
class Peer {
public:
    explicit Peer(AppDelegate &app) : app_(app) {}

    // Called once the program is up: answers the link questions and remembers the alerts and when the
    // program's input changed.
    void install() {
        MainViewModel &vm = *app_.vm();
        vm.sync().asker.confirm = [this](const QString &title, const QString &, const QString &, const QString &,
                                         const QString &, const QColor &, std::function<void(bool)> answer) {
            lastQuestion_ = title.toStdString();
            answer(true);
        };
        vm.sync().asker.alert = [this](const QString &title, const QString &text) {
            lastAlert_ = title.toStdString() + "|" + text.toStdString();
        };
        texts_ = "|" + vm.statusText() + "|";
        vm.statusText.changed.add([this] { texts_ += app_.vm()->statusText() + "|"; });
        vm.switcher->programChanged.add([this] {
            const auto item = app_.vm()->switcher->program()->item();
            const std::string path = item ? item->model->path : std::string();
            const std::string name = item ? item->name() : std::string();
            if (path != programPath_ || name != programName_) {
                programPath_ = path;
                programName_ = name;
                programChangedAt_ = monotonicNs();
                programs_ += std::to_string(programChangedAt_) + " " + (name.empty() ? "-" : name) + "|";
            }
        });
        vm.sync().status.changed.add([this] {
            const SyncStatus status = app_.vm()->sync().status();
            const std::string role =
                roleName(status.role) + (status.connected ? " linked " : " alone ") + status.partnerName;
            if (role != role_) {
                role_ = role;
                roles_ += std::to_string(monotonicNs()) + " " + role + "|";
            }
        });
        vm.composition->stateChanged.add([this] {
            const std::string now = onAirColumns();
            if (now != columns_) {
                columns_ = now;
                columnHistory_ += std::to_string(monotonicNs()) + " " + now + "|";
            }
        });
    }

    // Each grid layer's column on air, counted from 1 ("-" for none), joined by ",".
    std::string onAirColumns() const {
        const CompositionEngine &engine = *app_.vm()->composition;
        const auto grid = engine.model();
        std::string out;
        for (const LocalLayerState &layer : engine.localLayers()) {
            std::string column = "-";
            if (grid && layer.columnId)
                for (std::size_t i = 0; i < grid->columns.size(); ++i)
                    if (grid->columns[i]->id == *layer.columnId)
                        column = std::to_string(i + 1);
            out += (out.empty() ? "" : ",") + column;
        }
        return out.empty() ? "-" : out;
    }

    std::string run(const std::string &line) {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        MainViewModel &vm = *app_.vm();
        SyncViewModel &sync = vm.sync();
        if (command == "port")
            return std::to_string(sync.engine() ? sync.engine()->listeningPort() : 0);
        if (command == "role") {
            const SyncStatus status = sync.status();
            return roleName(status.role) + (status.connected ? " linked " : " alone ") + status.partnerName;
        }
        if (command == "text")
            return vm.statusText();
        if (command == "texts")
            return texts_;
        if (command == "connect") {
            sync.connect(argument);
            return "ok";
        }
        if (command == "disconnect") {
            sync.disconnect();
            return "ok";
        }
        if (command == "takestream") {
            sync.takeStream();
            return "ok";
        }
        if (command == "take") {
            for (const auto &row : vm.inputs().items())
                if (row->name() == argument) {
                    vm.switcher->loadPreview(row);
                    const std::int64_t at = monotonicNs();
                    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
                    return "ok " + std::to_string(at);
                }
            return "no input " + argument;
        }
        if (command == "add") {
            vm.inputs().addPaths({argument});
            return "ok";
        }
        if (command == "inputs") {
            std::string out;
            for (const auto &row : vm.inputs().items())
                out += (out.empty() ? "" : "|") + row->model->path;
            return out.empty() ? "-" : out;
        }
        if (command == "program")
            return programPath_.empty() ? "-" : std::to_string(programChangedAt_) + " " + programPath_;
        if (command == "programname")
            return programName_.empty() ? "-" : std::to_string(programChangedAt_) + " " + programName_;
        if (command == "roles")
            return roles_.empty() ? "-" : roles_;
        if (command == "programs")
            return programs_.empty() ? "-" : programs_;
        if (command == "fire") {
            const auto grid = vm.composition->model();
            const int column = std::atoi(argument.c_str());
            if (!grid || column < 1 || std::size_t(column) > grid->columns.size())
                return "no column " + argument;
            const std::int64_t at = monotonicNs();
            auto refusal =
                vm.composition->triggerColumn(grid->columns[std::size_t(column - 1)]->id, SyncEventCause::operator_);
            return refusal ? *refusal : "ok " + std::to_string(at);
        }
        if (command == "columns")
            return onAirColumns();
        if (command == "columnhistory")
            return columnHistory_.empty() ? "-" : columnHistory_;
        if (command == "record") {
            auto refusal = vm.encoding->startRecord(false, argument, "");
            return refusal ? *refusal : "ok";
        }
        if (command == "stoprecord") {
            vm.encoding->stopRecord();
            return "ok";
        }
        if (command == "recording")
            return vm.encoding->isRecording() && vm.encoding->recordFile() ? *vm.encoding->recordFile() : "-";
        if (command == "stream") {
            auto refusal = vm.encoding->startStreams(false);
            return refusal ? *refusal : "ok";
        }
        if (command == "streaming")
            return vm.encoding->isStreaming() ? "yes" : "no";
        if (command == "banner")
            return sync.takeoverNotice().value_or("-");
        if (command == "alert")
            return lastAlert_.empty() ? "-" : lastAlert_;
        if (command == "question")
            return lastQuestion_.empty() ? "-" : lastQuestion_;
        if (command == "hold") {
            // The main thread does nothing until the next line arrives, as when it is busy: the engine
            // goes on, and what it posts to the application waits.
            for (char c = 0; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) {
            }
            return "ok";
        }
        if (command == "open") {
            QStringList paths;
            std::stringstream list(argument);
            for (std::string path; std::getline(list, path, '|');)
                paths << QString::fromStdString(path);
            app_.openFiles(paths);
            return vm.statusText();
        }
        if (command == "project")
            return vm.project()->name + " " + vm.projectPath().value_or("-");
        if (command == "window")
            return std::to_string(app_.main()->window()->winId());
        return "unknown " + command;
    }

private:
    AppDelegate &app_;
    std::string lastQuestion_;
    std::string lastAlert_;
    // Every status line shown since start, each followed by "|".
    std::string texts_;
    std::string programPath_;
    std::string programName_;
    std::int64_t programChangedAt_ = 0;
    std::string programs_;
    std::string role_;
    std::string roles_;
    std::string columns_;
    std::string columnHistory_;
};

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const Options options = parse(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName("Sarvondel Studio");
    QApplication::setQuitOnLastWindowClosed(false);
    prepareSettings(options);

    AppDelegate delegate;
    delegate.start(options.files);
    Peer peer(delegate);
    peer.install();

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // The caller went away: the program ends as on a signal.
            input.setEnabled(false);
            ::raise(SIGTERM);
            return;
        }
        pending.append(chunk, std::size_t(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string answer = peer.run(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::replace(answer.begin(), answer.end(), '\n', ' ');
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
        }
    });

    const int result = app.exec();
    std::printf("THREADS %s\n", threadNames().c_str());
    std::fflush(stdout);
    return result;
}
