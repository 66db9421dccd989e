// Requests from the control API never open a window on the operator's screen: recording, streaming and
// saving refuse in the answer and on the status line, and a start that fails later says so there.
#include "MainWindowFixture.h"

#include "DorvCore/model/EncodingSettings.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "core/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>

using namespace dorv;
using namespace dorv::test;

namespace {

// Closes every top-level window that comes up while armed (a modal alert would otherwise hold the test)
// and remembers what it was.
class NewWindows {
public:
    NewWindows() {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                before_.insert(widget);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sweep(); });
        timer_.start(20);
    }
    // What came up since; the sweep runs once more first.
    std::vector<std::string> seen() {
        sweep();
        return seen_;
    }

private:
    void sweep() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || before_.count(widget))
                continue;
            seen_.push_back(widget->metaObject()->className() + std::string(" ") + widget->windowTitle().toStdString());
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                dialog->reject();
            else
                widget->close();
        }
    }
    std::set<QWidget *> before_;
    std::vector<std::string> seen_;
    QTimer timer_;
};

bool startsWith(const std::optional<std::string> &text, const std::string &prefix) {
    return text && text->rfind(prefix, 0) == 0;
}

} // namespace

TEST(RemoteRequests, RecordingStreamingAndSavingOpenNoWindow) {
    MainWindowFixture w;
    NewWindows windows;
    EncodingViewModel &encoding = *w.vm->encoding;
    EncodingSettings &settings = *w.vm->project()->settings->encoding;
    const std::string noStream = "Configure pelo menos um stream (servidor RTMP + chave) em ⚙ Gravação e streaming.";

    // Refusals known at once: the answer and the status line.
    struct Case {
        const char *function;
        ApiQuery query;
        std::string answer;
    };
    const std::vector<Case> refusals{
        {"StartStreaming", {}, noStream},
        {"StartStopStreaming", {}, noStream},
        {"StartStreaming",
         {{"value", "1"}},
         "Stream 2: configure o servidor RTMP e a chave em ⚙ Gravação e streaming."},
    };
    for (const Case &c : refusals) {
        w.vm->statusText.set("-");
        EXPECT_EQ(w.run(c.function, c.query), c.answer) << c.function;
        EXPECT_EQ(w.vm->statusText(), c.answer) << c.function;
    }
    settings.recordFolder = "/proc/no-such-folder/recordings";
    for (const char *function : {"StartRecording", "StartStopRecording"}) {
        const auto answer = w.run(function);
        EXPECT_TRUE(startsWith(answer, "Gravação: não foi possível criar a pasta de gravação")) << answer.value_or("");
        EXPECT_EQ(w.vm->statusText(), answer.value_or("")) << function;
    }
    w.vm->projectPath.set("/proc/no-such-folder/show.dorv");
    const auto saved = w.run("SavePreset");
    EXPECT_TRUE(startsWith(saved, "Não foi possível salvar: ")) << saved.value_or("");
    EXPECT_EQ(w.vm->statusText(), saved.value_or(""));

    // Starts that fail after the answer (no ffmpeg where the program looks): the status line says why.
    TempDir folder;
    settings.recordFolder = folder.path().string();
    settings.streams[0].url = "rtmp://127.0.0.1:9/live";
    settings.streams[0].key = "chave";
    encoding.ffmpegOverride = (folder.path() / "no-ffmpeg").string();
    EXPECT_EQ(w.run("StartStreaming", {{"value", "0"}}), std::nullopt);
    EXPECT_TRUE(eventually([&] {
        return w.vm->statusText().rfind("Stream 1: não foi possível iniciar a transmissão (", 0) == 0;
    })) << w.vm->statusText();
    EXPECT_TRUE(eventually([&] { return !encoding.streams()[0]->busy(); }));
    EXPECT_EQ(w.run("StartStreaming"), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !encoding.streams()[0]->busy(); }));
    EXPECT_EQ(w.run("StartRecording"), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !encoding.recordBusy(); }));
    EXPECT_EQ(w.vm->statusText().rfind("Gravação: ", 0), 0u) << w.vm->statusText();
    EXPECT_FALSE(encoding.isRecording());

    // A stop while the recording is still starting: it is abandoned, nothing is left recording.
    encoding.ffmpegOverride.reset();
    settings.encoder = VideoEncoder::x264;
    settings.width = 640;
    settings.height = 360;
    EXPECT_EQ(w.run("StartRecording"), std::nullopt);
    EXPECT_TRUE(encoding.recordBusy());
    EXPECT_EQ(w.run("StopRecording"), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !encoding.recordBusy(); }, 60));
    EXPECT_FALSE(encoding.isRecording()) << w.vm->statusText();

    // The waits above turned the event loop: whatever a request left for later has run.
    EXPECT_EQ(windows.seen(), std::vector<std::string>{});
}
