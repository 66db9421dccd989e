// Quitting: every engine and timer the controller owns stops in a fixed order, and the project's
// settings become the template of new projects.
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/encoding/ConversionController.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/SystemLoad.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QPointer>
#include <QTimer>

namespace dorv {

namespace {

void stopTimer(std::unique_ptr<QTimer> &timer) {
    if (timer)
        timer->stop();
    timer.reset();
}

} // namespace

void MainViewModel::shutdown(std::function<void()> done) {
    // Sync first: the partner is told, a pending project copy is saved, the engine stops.
    sync_->shutdown();
    // No remote request may reach the show while it winds down.
    remote_->stopRemote();
    // Nothing may save, record or check behind the quit.
    if (document_->autoSaveTimer)
        document_->autoSaveTimer->stop();
    if (document_->historyTimer)
        document_->historyTimer->stop();

    // The update check.
    stopTimer(updates_->updateTimer);
    // The meter tick.
    audio_->stopMeters();
    // The load sampler (its destructor stops and joins its thread).
    load.reset();
    // The overlay fade.
    stopTimer(inputs().overlayFade);
    // The live thumbnails (the destructor ends and joins their thread).
    inputs().thumbnails.reset();
    // The grid engine: live values committed, players cleared, its runtimes disposed of.
    composition->shutdown();
    // Every input lets go of its runtime without a new one.
    for (const auto &row : inputs().items())
        row->resetRuntime(false);

    // Recording and streaming stop (ffmpeg finishes its files) before the rest goes.
    if (encoding) {
        QPointer<MainViewModel> self(this);
        encoding->shutdown([self, done = std::move(done)]() mutable {
            if (self)
                self->finishShutdown(std::move(done));
            else if (done)
                done();
        });
        return;
    }
    finishShutdown(std::move(done));
}

void MainViewModel::finishShutdown(std::function<void()> done) {
    // The mixer stops after the encoders, which read its taps, have stopped.
    if (AudioMixerViewModel *mixer = audio_->mixer())
        mixer->dispose();
    // The live state into the project, and the project's settings as the template of new projects,
    // also when that project was not saved.
    document_->collectSettings();
    try {
        appSettings.defaults = ProjectDefaults::templateFrom(*project()->settings);
    } catch (const std::exception &) {
        // The previous template stays.
    }
    SettingsService::save(appSettings);

    // Outputs and identification timers.
    outputs().shutdown();
    stopTimer(audio_->soloVolumeSave);
    stopTimer(conversion().pendingConversionTimer);
    // The switcher: its timers, presenters and compositor threads stop and both decks unload.
    stopSwitcher();
    if (done)
        done();
}

void MainViewModel::stopSwitcher() {
    if (!switcher)
        return;
    switcher->shutdown();
    // The compositor threads draw with the application's GL context: they must have ended before the
    // application closes it.
    constexpr double compositorGraceSeconds = 10;
    switcher->programCompositor()->waitUntilStopped(compositorGraceSeconds);
    switcher->previewCompositor()->waitUntilStopped(compositorGraceSeconds);
}

} // namespace dorv
