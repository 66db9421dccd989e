/*
 * Runs recording and streaming for the interface. It gathers the program source, bus taps and
 * encoding settings from the host into an `EncodeJob`, starts ffmpeg sessions on detached threads
 * and applies their results, progress and failures back on the main thread. A recording session is
 * held in `pendingRecord_` while it starts and in `record_` while it runs, and `recordBusy_` turns
 * away other starts and stops in between. Streams are handled by slot view models, which are
 * started one after another and stopped in order. State changes end in `notify()`, and callbacks
 * hold weak pointers so they do nothing once the view model is gone.
 */
#include "SarvondelStudio/encoding/EncodingViewModel.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/encoding/BusFeeder.h"
#include "SarvondelStudio/encoding/EncoderFrameSource.h"
#include "SarvondelStudio/encoding/FfmpegCommand.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "SarvondelStudio/encoding/RecordingRepair.h"
#include "SarvondelStudio/encoding/StreamLog.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace dorv {

namespace {

// Returns the text after the last '/', or the whole path when there is none: "/a/b.mp4" gives
// "b.mp4".
std::string lastComponent(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text for the status line: its line breaks become " · ".
std::string oneLine(const std::string &text) {
    std::string out;
    // A run of line breaks becomes one separator, so "a\n\nb" gives "a · b", and a trailing break
    // leaves a trailing " · ".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            out += text[i];
            continue;
        }
        while (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += " · ";
    }
    return out;
}

} // namespace

// `work` runs on a detached thread, and `then` is posted to the main thread once `work` has
// returned, so main-thread state is touched only in `then`.
void runOffMain(const char *name, std::function<void()> work, std::function<void()> then) {
    Thread t = startThread(name, ThreadQos::userInitiated, [work = std::move(work), then = std::move(then)]() mutable {
        work();
        postToMain(std::move(then));
    });
    t.detach();
}

// ---- Creation and shared state -------------------------------------------------------------------------

EncodingViewModel::EncodingViewModel(std::shared_ptr<EncodingHost> host, std::shared_ptr<EncodingPrompts> prompts)
    : host_(std::move(host)), prompts_(std::move(prompts)), scaler_(SharedEncoderScaler::create()) {}

EncodingViewModel::~EncodingViewModel() = default;

std::shared_ptr<EncodingViewModel> EncodingViewModel::create(std::shared_ptr<EncodingHost> host,
                                                             std::shared_ptr<EncodingPrompts> prompts) {
    // Settings are normalized before anything reads them. Slots are built with an empty owner and
    // given `vm` afterwards, once `vm` is held by a `shared_ptr`.
    std::shared_ptr<EncodingViewModel> vm(new EncodingViewModel(host, std::move(prompts)));
    if (auto settings = host->encodingSettings())
        settings->normalize();
    for (int i = 0; i < int(EncodingSettings::maxStreams); ++i)
        vm->streams_.push_back(std::make_shared<StreamSlotViewModel>(std::weak_ptr<EncodingViewModel>(), i));
    for (const auto &slot : vm->streams_)
        slot->setOwner(vm);
    // Recordings a previous run left in mid-fragment are trimmed so every player reads them.
    std::vector<std::string> trimmed = RecordingRepair::repairUnfinished();
    // The status line names only the repaired files, while the log keeps their full paths.
    // `repairNotice_` keeps the text after the status line changes.
    if (!trimmed.empty()) {
        std::string names, paths;
        for (const auto &path : trimmed) {
            names += (names.empty() ? "" : ", ") + lastComponent(path);
            paths += (paths.empty() ? "" : ", ") + path;
        }
        vm->statusText_ = "Gravação interrompida reparada (cortada no último trecho completo): " + names;
        vm->repairNotice_ = vm->statusText_;
        Log::write("app.log", "Gravação interrompida reparada (cortada no último trecho completo): " + paths);
    }
    return vm;
}

void EncodingViewModel::setStatusText(const std::string &text) {
    // Notifies only on a real change, so repeating the same text does not redraw.
    if (statusText_ == text)
        return;
    statusText_ = text;
    notify();
}

std::string EncodingViewModel::recordFolder() const {
    auto settings = host_->encodingSettings();
    // A folder setting that is empty or only whitespace falls back to the default folder.
    if (settings && !TextTrim::ascii(settings->recordFolder, TextTrim::asciiWhitespace).empty())
        return settings->recordFolder;
    return AppPaths::defaultRecordFolder();
}

std::string EncodingViewModel::frameSizeNote() const {
    auto settings = host_->encodingSettings();
    if (!settings)
        return "";
    auto [cw, ch] = host_->programSize();
    auto note = EncodingSettings::programSizeNote(settings->width, settings->height, cw, ch);
    // Empty when there is no note, otherwise prefixed with " · " so it can be appended to the
    // status line.
    return note ? " · " + *note : "";
}

void EncodingViewModel::refreshStreamState() {
    std::vector<std::shared_ptr<StreamSlotViewModel>> live, reconnecting;
    for (const auto &slot : streams_) {
        // These are two separate checks, so a slot can be counted in both lists. The elapsed time
        // shown is the longest among live slots. For example, two live and one reconnecting gives
        // "⬆ NO AR ×2 <time> (+1 reconectando)".
        if (slot->isLive())
            live.push_back(slot);
        if (slot->isReconnecting())
            reconnecting.push_back(slot);
    }
    bool streaming = !live.empty() || !reconnecting.empty();
    std::string text;
    if (!streaming) {
        text = "⬆ STREAM";
    } else if (!live.empty()) {
        double t = 0;
        for (const auto &slot : live)
            t = std::max(t, slot->elapsed());
        text = live.size() == 1 ? "⬆ NO AR " + TimeFormatting::shortText(t)
                                : "⬆ NO AR ×" + std::to_string(live.size()) + " " + TimeFormatting::shortText(t);
        if (!reconnecting.empty())
            text += " (+" + std::to_string(reconnecting.size()) + " reconectando)";
    } else {
        text = "⬆ RECONECTANDO…";
    }
    // Notifies only when the streaming flag or the text changed.
    if (streaming == isStreaming_ && text == streamText_)
        return;
    isStreaming_ = streaming;
    streamText_ = text;
    notify();
}

std::string EncodingViewModel::describe(const FfmpegSession &session) {
    return FfmpegCommand::encoderName(session.encoderUsed());
}

std::string EncodingViewModel::configuredEncoderName(VideoEncoder encoder) {
    switch (encoder) {
    case VideoEncoder::x264:
        return "x264";
    case VideoEncoder::auto_:
        return "hardware (automático)";
    // Every encoder value other than x264 and automatic is named VA-API.
    default:
        return "VA-API";
    }
}

std::string EncodingViewModel::joinNames(const std::vector<std::string> &names) {
    // ["A","B","C"] gives "A, B e C", one name gives itself, and none gives "".
    if (names.size() < 2)
        return names.empty() ? "" : names.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        out += (i ? ", " : "") + names[i];
    return out + " e " + names.back();
}

void EncodingViewModel::log(const std::string &title, const FfmpegSession &session) {
    StreamLog::write(title, session.commandLine(), session.stderrTail());
}

std::string EncodingViewModel::hint(const std::string &text) {
    return StreamLog::hint(text);
}

std::string EncodingViewModel::cut900(const std::string &text) {
    // Characters, not bytes: a cut never splits one.
    std::size_t count = 0;
    std::size_t i = text.size();
    while (i > 0) {
        // Walks back from the end and counts only bytes that do not start with 10 in binary, one
        // per UTF-8 character. When the 901st character is reached, the last 900 are kept behind
        // "…". Text of 900 characters or fewer is returned whole.
        if ((static_cast<unsigned char>(text[i - 1]) & 0xC0) != 0x80) {
            if (count == 900)
                return "…" + text.substr(i);
            ++count;
        }
        --i;
    }
    return text;
}

std::string EncodingViewModel::recordingPath(const std::string &folder, std::int64_t unixSeconds,
                                             const std::string &suffix) {
    std::time_t t = std::time_t(unixSeconds);
    std::tm local{};
    // The stamp uses local time. Each name that already exists (`lstat` succeeds, dangling links
    // included) moves to the next number, giving `<base>.mp4`, then `<base>_2.mp4`, `<base>_3.mp4`
    // and so on.
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    std::string base = folder + "/SarvondelStudio_" + stamp + suffix;
    std::string path = base + ".mp4";
    struct stat st {};
    for (int n = 2; ::lstat(path.c_str(), &st) == 0; ++n)
        path = base + "_" + std::to_string(n) + ".mp4";
    return path;
}

// ---- Preparing an encode -------------------------------------------------------------------------------

std::string EncodingViewModel::refuseWithoutFfmpeg() {
    // Used by non-interactive callers, which need the refusal as text rather than a dialog.
    setStatusText("ffmpeg não foi encontrado: a gravação e o streaming usam o programa ffmpeg (pacote ffmpeg).");
    return statusText_;
}

std::optional<EncodingViewModel::Prepared> EncodingViewModel::preflight(bool interactive) {
    // A set `ffmpegOverride` takes precedence over the search. Only interactive callers get an
    // alert when it fails.
    std::optional<std::string> path = ffmpegOverride ? ffmpegOverride : FfmpegLocator::find();
    if (!path) {
        if (interactive)
            prompts_->alert(EncodingPrompts::Style::critical,
                            "ffmpeg não foi encontrado.\n\nA gravação e o streaming usam o programa ffmpeg. "
                            "Instale-o pelo gerenciador de pacotes do sistema (pacote ffmpeg) e tente de novo.");
        return std::nullopt;
    }
    Prepared p;
    p.ffmpeg = *path;
    p.mixer = host_->busTaps();
    p.program = host_->programSource();
    p.programSize = host_->programSize();
    p.programRate = host_->programFrameRate();
    p.encoding = host_->encodingSettings();
    // The shared GPU scaler is offered only when the host enables GPU scaling for encodes.
    p.scaler = host_->gpuEncoderScale() ? scaler_ : nullptr;
    return p;
}

EncodeJob EncodingViewModel::Prepared::make(const std::string &target, int bitrate, AudioBusId bus,
                                            const std::optional<std::string> &localAddress) const {
    auto [cw, ch] = programSize;
    EncodingSettings enc = encoding ? *encoding : EncodingSettings();
    // The output size is resolved from the settings and the program size. Without settings, a
    // default `EncodingSettings` is used.
    EncodingSettings::FrameSize out = EncodingSettings::resolveFrameSize(enc.width, enc.height, cw, ch);
    int ow = int(out.width), oh = int(out.height);
    EncodeJob job;
    std::shared_ptr<ComposedFrameSource> source = program;
    // Program pictures go straight to the pipe at program size when there is no scaler, when the
    // program has at most 3840x2160 pixels, or when the output equals the program. For example,
    // 7680x4320 is 33,177,600 pixels, over 8,294,400, so it takes the GPU path whenever the output
    // size differs.
    if (!scaler || std::int64_t(cw) * ch <= 3840LL * 2160 || (ow == cw && oh == ch)) {
        job.frameWidth = cw;
        job.frameHeight = ch;
        job.videoSource = [source](int fd, const std::shared_ptr<EncodeClock> &clock) -> std::shared_ptr<Disposable> {
            // The program source is captured now, and a missing one fails only when the session
            // builds its feeder.
            if (!source)
                throw std::runtime_error("sem imagem do programa");
            return RawVideoFeeder::create(*source, fd, clock);
        };
    } else {
        // A running shared source fixes the frame size even if it differs from this output, so
        // this encode joins it. `outWidth`/`outHeight` still carry the output size.
        auto live = scaler->liveSize();
        int fw = live ? live->first : ow;
        int fh = live ? live->second : oh;
        job.frameWidth = fw;
        job.frameHeight = fh;
        auto sharedScaler = scaler;
        job.videoSource = [sharedScaler, source, fw,
                           fh](int fd, const std::shared_ptr<EncodeClock> &clock) -> std::shared_ptr<Disposable> {
            if (!source)
                throw std::runtime_error("sem imagem do programa");
            return sharedScaler->feeder(source, fw, fh, fd, clock);
        };
    }
    auto taps = mixer;
    job.audioSource = [taps, bus](int fd, double prefix,
                                  const std::shared_ptr<EncodeClock> &clock) -> std::shared_ptr<Disposable> {
        return BusFeeder::create(taps, bus, fd, prefix, clock);
    };
    job.frameRate = programRate;
    job.encoder = enc.encoder;
    job.fps = int(enc.fps);
    job.outWidth = ow;
    job.outHeight = oh;
    job.videoBitrateKbps = bitrate;
    job.audioBitrateKbps = int(enc.audioBitrateKbps);
    // Without a mixer there is no sound to carry: an audio input that never delivers would stall ffmpeg.
    job.captureAudio = enc.captureAudio && mixer != nullptr;
    job.target = target;
    job.localAddress = localAddress;
    return job;
}

// ---- Recording -----------------------------------------------------------------------------------------

void EncodingViewModel::toggleRecord(Done done) {
    // Starting needs no confirmation; only stopping a running recording asks first.
    if (!isRecording_) {
        toggleRecordNow(std::move(done));
        return;
    }
    std::string note = "Gravando há " + TimeFormatting::shortText(recordElapsed_);
    if (recordFile_)
        note += " · " + lastComponent(*recordFile_);
    std::weak_ptr<EncodingViewModel> weak = weak_from_this();
    prompts_->confirmStop("PARAR A GRAVAÇÃO?",
                          "O arquivo é fechado e salvo. Se gravar de novo, começa um arquivo novo.", note,
                          "PARAR GRAVAÇÃO", "Continuar gravando", [weak, done](bool stop) {
                              // If the view model is gone or the operator keeps recording, only
                              // `done` runs.
                              auto self = weak.lock();
                              if (self && stop)
                                  self->toggleRecordNow(done);
                              else if (done)
                                  done();
                          });
}

void EncodingViewModel::toggleRecordNow(Done done) {
    // A start or stop still under way swallows the toggle.
    if (recordBusy_) {
        if (done)
            done();
        return;
    }
    if (isRecording_)
        stopRecord(std::move(done));
    else
        startRecord(true, std::nullopt, "", [done](bool) {
            if (done)
                done();
        });
}

std::optional<std::string> EncodingViewModel::startRecord(bool interactive,
                                                          const std::optional<std::string> &requestedFolder,
                                                          const std::string &suffix, std::function<void(bool)> done) {
    auto finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    // While a start is under way, or once recording, nothing new starts. `done` reports whether a
    // recording is running.
    if (recordBusy_ || isRecording_) {
        finish(isRecording_);
        return std::nullopt;
    }
    recordError_.reset();
    auto prepared = preflight(interactive);
    if (!prepared) {
        recordError_ = "ffmpeg não encontrado";
        std::optional<std::string> refusal;
        if (!interactive)
            refusal = refuseWithoutFfmpeg();
        notify();
        finish(false);
        return refusal;
    }
    // A requested folder is used trimmed, unless it is blank, in which case the configured or
    // default folder is used.
    std::string folder = requestedFolder && !TextTrim::ascii(*requestedFolder, TextTrim::asciiWhitespace).empty()
                             ? std::string(TextTrim::ascii(*requestedFolder, TextTrim::asciiWhitespace))
                             : recordFolder();
    // A folder from a project or a partner that is no local absolute path (a Windows or a relative one)
    // must not steer where files go.
    std::string folderNote;
    // For example, "rec" or a path with a drive letter is replaced by the default folder, and the
    // note says so.
    if (folder.empty() || folder.front() != '/') {
        folderNote = " · a pasta “" + folder + "” não é um caminho local: gravando na pasta padrão";
        folder = AppPaths::defaultRecordFolder();
    }
    std::error_code ec;
    // Both a creation error and an existing non-folder at that path stop the start. Interactive
    // callers get an alert, and other callers get the reason as status text and return value.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        std::string d = ec ? ec.message() : "não é uma pasta";
        recordError_ = "não foi possível criar a pasta de gravação (" + d + ")";
        std::optional<std::string> refusal;
        if (interactive)
            prompts_->alert(EncodingPrompts::Style::critical, "Não foi possível criar a pasta de gravação:\n" + d);
        else
            refusal = statusText_ = "Gravação: " + *recordError_;
        notify();
        finish(false);
        return refusal;
    }
    std::string path = recordingPath(folder, std::int64_t(std::time(nullptr)), suffix);
    // Without settings, the recording falls back to 12000 kbps and the master bus.
    EncodeJob job =
        prepared->make(path, int(prepared->encoding ? prepared->encoding->recordBitrateKbps : 12000),
                       prepared->encoding ? prepared->encoding->recordAudioBus : AudioBusId::master, std::nullopt);
    auto session = FfmpegSession::create(prepared->ffmpeg, std::move(job));
    std::weak_ptr<EncodingViewModel> weak = weak_from_this();
    std::weak_ptr<FfmpegSession> weakSession = session;
    // Progress and failure arrive on the session's threads and are posted to the main thread.
    // There they apply only while both the view model and that session still exist.
    session->progress.add([weak, weakSession](const EncodeProgress &p) {
        postToMain([weak, weakSession, p] {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (self && s)
                self->onRecordProgress(s, p);
        });
    });
    session->failed.add([weak, weakSession](const int &code, const std::string &message) {
        postToMain([weak, weakSession, code, message] {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (self && s)
                self->onRecordFailed(s, code, message);
        });
    });
    // This state is set before ffmpeg starts. `recordBusy_` blocks toggles, and `pendingRecord_`
    // lets `stopRecord` abandon the start.
    recordBusy_ = true;
    recordInteractive_ = interactive;
    recordElapsed_ = 0;
    recordText_ = "⏺ iniciando…";
    pendingRecord_ = session;
    notify();
    // The file is marked as started before ffmpeg runs. The failure branches below, and later a
    // stop or a failure, mark it finished.
    RecordingRepair::markStarted(path);
    // Shared between the worker and the main-thread step. They are written by `work` and read only
    // in `then`, which is posted after `work` returns.
    auto error = std::make_shared<std::optional<std::string>>();
    auto cancelled = std::make_shared<bool>(false);
    runOffMain(
        "Dorv record start",
        [session, error, cancelled] {
            try {
                session->start();
            } catch (const FfmpegSessionCancelled &) {
                *cancelled = true;
            } catch (const std::exception &e) {
                *error = e.what();
            }
        },
        [weak, session, error, cancelled, path, folderNote, interactive, finish] {
            auto self = weak.lock();
            // With the view model gone, the session is only disposed, and its file stays marked as
            // started.
            if (!self) {
                session->dispose();
                return;
            }
            // A stop that came while the start ran has taken the session away: it must not record.
            bool stopped = self->pendingRecord_ != session;
            self->pendingRecord_.reset();
            // Disposing and deleting run off the main thread. Marking the file finished and
            // clearing the busy state happen at once, and `done` reports false.
            if (stopped || *cancelled) {
                // A start given up leaves no file behind: ffmpeg may have opened it or written its header.
                runOffMain(
                    "Dorv record end",
                    [session, path] {
                        session->dispose();
                        std::error_code ignored;
                        std::filesystem::remove(path, ignored);
                    },
                    [] {});
                RecordingRepair::markFinished(path);
                self->recordBusy_ = false;
                self->recordText_ = "● REC";
                self->notify();
                finish(false);
                return;
            }
            if (*error) {
                // The log keeps all ffmpeg wrote; the operator reads the line that says why.
                log("gravação: não foi possível iniciar", *session);
                session->dispose();
                RecordingRepair::markFinished(path);
                std::error_code ec;
                // Only an empty file is removed, so anything ffmpeg already wrote is kept.
                if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == 0)
                    std::filesystem::remove(path, ec);
                self->recordText_ = "● REC";
                self->recordError_ = "não foi possível iniciar a gravação";
                // The message is cut to its last 900 characters. Non-interactive callers get it on
                // one line in the status text.
                const std::string d = cut900(FfmpegCommand::withFailureLine(**error));
                if (interactive)
                    self->prompts_->alert(EncodingPrompts::Style::critical,
                                          "Não foi possível iniciar a gravação.\n\n" + d);
                else
                    self->statusText_ = "Gravação: " + oneLine(d);
                self->recordBusy_ = false;
                self->notify();
                finish(false);
                return;
            }
            // Only here does the session become `record_`, so progress and failures from sessions
            // that never started are ignored.
            self->record_ = session;
            self->recordFile_ = path;
            self->isRecording_ = true;
            self->statusText_ =
                "Gravando em " + path + " (" + describe(*session) + ")" + self->frameSizeNote() + folderNote;
            // When the configured encoder could not be used, the attempts go to the log and the
            // status line says x264 is in use.
            if (session->encoderFellBack()) {
                auto enc = self->host_->encodingSettings();
                std::string name = configuredEncoderName(enc ? enc->encoder : VideoEncoder::auto_);
                log("gravação: " + name + " indisponível, usando x264. Tentativas:\n" + session->attemptLog(),
                    *session);
                self->statusText_ += " · " + name + " indisponível, usando x264 (veja o log)";
            }
            self->recordBusy_ = false;
            self->notify();
            finish(true);
        });
    return std::nullopt;
}

void EncodingViewModel::onRecordProgress(const std::shared_ptr<FfmpegSession> &session, const EncodeProgress &p) {
    // Reports from a session that is no longer `record_` are ignored.
    if (session != record_)
        return;
    recordElapsed_ = p.elapsed;
    recordText_ = "⏺ GRAVANDO " + TimeFormatting::shortText(p.elapsed);
    notify();
}

void EncodingViewModel::onRecordFailed(const std::shared_ptr<FfmpegSession> &session, int code,
                                       const std::string &message) {
    if (session != record_)
        return;
    // Recording state is cleared at once. The session is disposed and its file trimmed and marked
    // finished off the main thread. `recordFile_` stays set.
    record_.reset();
    isRecording_ = false;
    recordText_ = "● REC";
    // An ffmpeg that stood still was ended by its session: the operator reads why, not its exit code.
    const bool stalled = session->stalled();
    const std::string why = stalled ? StreamLog::stallReason(false) : "código " + std::to_string(code);
    statusText_ = "A gravação parou (" + (stalled ? why : "ffmpeg saiu com " + why) + ").";
    recordError_ = "a gravação parou (" + why + ")";
    log("gravação", *session);
    std::optional<std::string> file = recordFile_;
    runOffMain(
        "Dorv record end",
        [session, file] {
            session->dispose();
            if (file) {
                RecordingRepair::trim(*file);
                RecordingRepair::markFinished(*file);
            }
        },
        [] {});
    notify();
    // Only a recording started interactively raises a dialog. The status line is set either way.
    if (recordInteractive_)
        prompts_->alert(EncodingPrompts::Style::warning,
                        "A gravação parou.\n\n" + cut900(stalled ? "O ffmpeg não avançou: " + why + "."
                                                                 : FfmpegCommand::failureLine(message)));
}

void EncodingViewModel::stopRecord(Done done) {
    // `record_` is cleared and recording marked off before anything else, so progress or failure
    // reports arriving later are ignored.
    std::shared_ptr<FfmpegSession> session = std::exchange(record_, nullptr);
    bool wasRecording = isRecording_;
    isRecording_ = false;
    recordText_ = "● REC";
    // With no running session, a start still under way is abandoned: `pendingRecord_` is cleared,
    // so its finishing step sees the start as stopped.
    if (!session) {
        // A start still under way is abandoned: its session is disposed and the start reports nothing.
        if (auto pending = std::exchange(pendingRecord_, nullptr))
            runOffMain(
                "Dorv record end", [pending] { pending->dispose(); }, [] {});
        if (wasRecording)
            notify();
        else
            notify();
        if (done)
            done();
        return;
    }
    // Busy until the session has stopped, so no new recording starts on top of it.
    recordBusy_ = true;
    // An encoder that is behind finishes what it holds first, which can take a while: the operator is told.
    statusText_ = "Finalizando a gravação: " + recordFile_.value_or("") + "…";
    notify();
    std::weak_ptr<EncodingViewModel> weak = weak_from_this();
    std::optional<std::string> file = recordFile_;
    runOffMain(
        "Dorv record stop",
        [session, file] {
            // The session is stopped before it is disposed, and the file is marked finished only
            // after both.
            session->stop();
            session->dispose();
            if (file)
                RecordingRepair::markFinished(*file);
        },
        [weak, done] {
            if (auto self = weak.lock()) {
                self->recordBusy_ = false;
                // The saved path is read from `recordFile_` when this runs on the main thread.
                self->statusText_ = "Gravação salva: " + self->recordFile_.value_or("");
                self->notify();
            }
            if (done)
                done();
        });
}

// ---- Streaming -----------------------------------------------------------------------------------------

void EncodingViewModel::toggleStream(Done done) {
    std::vector<std::shared_ptr<StreamSlotViewModel>> active;
    // Only slots that are live or reconnecting count. With none, streams start without
    // confirmation.
    for (const auto &slot : streams_)
        if (slot->isLive() || slot->isReconnecting())
            active.push_back(slot);
    if (active.empty()) {
        toggleStreamNow(std::move(done));
        return;
    }
    std::string note = "No ar: ";
    for (std::size_t i = 0; i < active.size(); ++i)
        note += (i ? " · " : "") + active[i]->liveSummary();
    std::weak_ptr<EncodingViewModel> weak = weak_from_this();
    prompts_->confirmStop("PARAR A TRANSMISSÃO?", "Quem está assistindo deixa de receber o vídeo.", note,
                          "PARAR TRANSMISSÃO", "Continuar transmitindo", [weak, done](bool stop) {
                              auto self = weak.lock();
                              if (self && stop)
                                  self->toggleStreamNow(done);
                              else if (done)
                                  done();
                          });
}

// Each slot's stop must complete before the next slot is stopped. `done` runs after the last slot,
// or at once if the view model is gone.
void EncodingViewModel::stopSlotsFrom(std::size_t index, Done done) {
    if (index >= streams_.size()) {
        if (done)
            done();
        return;
    }
    std::weak_ptr<EncodingViewModel> weak = weak_from_this();
    streams_[index]->stop([weak, index, done] {
        if (auto self = weak.lock())
            self->stopSlotsFrom(index + 1, done);
        else if (done)
            done();
    });
}

void EncodingViewModel::toggleStreamNow(Done done) {
    // If any slot is active, all slots are stopped; otherwise the configured ones are started.
    bool any =
        std::any_of(streams_.begin(), streams_.end(), [](const auto &s) { return s->isLive() || s->isReconnecting(); });
    if (any) {
        stopSlotsFrom(0, std::move(done));
        return;
    }
    startStreams(true, std::move(done));
}

std::optional<std::string> EncodingViewModel::startStreams(bool interactive, Done done) {
    auto finish = [&done] {
        if (done)
            done();
    };
    std::vector<std::shared_ptr<StreamSlotViewModel>> candidates;
    // Only slots that are enabled and fully configured are started.
    for (const auto &slot : streams_) {
        StreamSettings c = slot->config();
        if (c.enabled && c.isConfigured())
            candidates.push_back(slot);
    }
    if (candidates.empty()) {
        const std::string text = "Configure pelo menos um stream (servidor RTMP + chave) em ⚙ Gravação e streaming.";
        if (!interactive) {
            setStatusText(text);
            finish();
            return text;
        }
        prompts_->alert(EncodingPrompts::Style::informational, text);
        settingsRequested.emit();
        finish();
        return std::nullopt;
    }
    std::map<std::string, std::vector<std::shared_ptr<StreamSlotViewModel>>> groups;
    // Targets are grouped in lowercase, so two slots that differ only in letter case still clash.
    // The clash reported is the one holding the lowest slot index, for example "A e B usam a mesma
    // chave".
    for (const auto &slot : candidates)
        groups[TextTrim::asciiLowercased(slot->config().target())].push_back(slot);
    const std::vector<std::shared_ptr<StreamSlotViewModel>> *dup = nullptr;
    for (const auto &[target, group] : groups)
        if (group.size() >= 2 && (!dup || group.front()->index() < dup->front()->index()))
            dup = &group;
    if (dup) {
        std::vector<std::string> names;
        for (const auto &slot : *dup)
            names.push_back(slot->name());
        std::string j = joinNames(names);
        statusText_ = j + " usam a mesma chave: cada stream precisa da sua.";
        notify();
        if (!interactive) {
            std::string refusal = statusText_;
            finish();
            return refusal;
        }
        prompts_->alert(EncodingPrompts::Style::warning,
                        j + " usam o mesmo servidor e a mesma chave. Cada stream precisa da sua chave: com a mesma, a "
                            "plataforma derruba um quando o outro conecta e eles ficam reconectando.\n\nConfira as "
                            "chaves em ⚙ Gravação e streaming.");
        settingsRequested.emit();
        finish();
        return std::nullopt;
    }
    // Only non-interactive callers check ffmpeg up front, so they can get the refusal as text.
    if (!interactive && !preflight(false)) {
        finish();
        return refuseWithoutFfmpeg();
    }
    // When every stream was refused before any ffmpeg ran, the refusals are the answer.
    auto refusals = std::make_shared<std::map<std::size_t, std::string>>();
    startInTurn(candidates, 0, interactive, std::move(done), refusals);
    // Only refusals recorded before `startInTurn` returns are counted here. If every candidate was
    // refused, their texts are joined in list order and returned.
    if (interactive || refusals->size() != candidates.size())
        return std::nullopt;
    std::string all;
    for (const auto &[index, refusal] : *refusals)
        all += (all.empty() ? "" : " ") + refusal;
    return all;
}

void EncodingViewModel::startInTurn(std::vector<std::shared_ptr<StreamSlotViewModel>> slots, std::size_t index,
                                    bool interactive, Done done,
                                    const std::shared_ptr<std::map<std::size_t, std::string>> &refusals) {
    // One after the other; a failed one does not hold up the next.
    if (index >= slots.size()) {
        if (done)
            done();
        return;
    }
    auto slot = slots[index];
    auto refusal = slot->start(
        interactive, [slots = std::move(slots), index, interactive, done = std::move(done), refusals]() mutable {
            startInTurn(std::move(slots), index + 1, interactive, std::move(done), refusals);
        });
    // Refusals are keyed by position in the candidate list, so the joined text follows that order.
    if (refusal && refusals)
        (*refusals)[index] = *refusal;
}

// ---- Shutdown ------------------------------------------------------------------------------------------

void EncodingViewModel::shutdown(Done done) {
    std::weak_ptr<EncodingViewModel> weak = weak_from_this();
    // The recording is stopped first, then every stream slot in order, and `done` runs after the
    // last.
    stopRecord([weak, done] {
        if (auto self = weak.lock())
            self->stopSlotsFrom(0, done);
        else if (done)
            done();
    });
}

} // namespace dorv
