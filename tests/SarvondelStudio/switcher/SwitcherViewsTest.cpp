// The deck row's widgets driven with QTest against a real controller and switcher.
#include "../app/WaitFor.h"
#include "../foundation/TestDataHome.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/model/TransitionSettings.h"
#include "SarvondelStudio/app/ViewParts.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/project/ShowSettings.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHeader.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "SarvondelStudio/switcher/views/SeekBar.h"
#include "SarvondelStudio/switcher/views/TransitionsPanel.h"
#include "SwitcherTestSupport.h"
#include "core/CoreWait.h"

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace dorv {
namespace {

using test::eventually;

// A controller with a switcher on the project's settings, and the switcher's events.
struct Show {
    test::SmallCanvas canvas;
    // Declared before vm, so vm is destroyed first and these settings outlive the view model built
    // on them.
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    // Every cue the switcher raises, appended in the order raised.
    std::vector<SyncEvent> events;
    // Keeps each added input alive for the Show's lifetime so the destructor can reset its
    // runtime.
    std::vector<std::shared_ptr<MediaItemViewModel>> inputs;
    // Shared by pointer with the widgets, so hook functions a test assigns after building a widget
    // are the ones that widget reaches.
    std::shared_ptr<DeckHooks> hooks = std::make_shared<DeckHooks>();

    // Deletes the saved settings file first, so each Show starts from default settings; the
    // error_code overload keeps a missing file from throwing.
    Show() {
        std::error_code ignored;
        std::filesystem::remove(SettingsService::path(), ignored);
        vm = std::make_unique<MainViewModel>(settings);
        // If the main view model made no switcher, one is built on the project's transition and
        // audio settings, so the switcher reads what the panels write.
        if (!vm->switcher) {
            auto projectSettings = vm->project()->settings;
            vm->switcher = std::make_shared<SwitcherViewModel>(projectSettings->transition, projectSettings->audio);
        }
        // Captures this, so the Show must stay at its address while the switcher can still raise
        // cues.
        vm->switcher->cueRaised = [this](const SyncEvent &event) { events.push_back(event); };
    }
    ~Show() {
        // Shuts the switcher down before resetting the runtime of each input added through add().
        vm->switcher->shutdown();
        for (auto &input : inputs)
            input->resetRuntime(false);
    }
    SwitcherViewModel &switcher() { return *vm->switcher; }
    std::shared_ptr<MediaItemViewModel> add(const std::filesystem::path &path) {
        inputs.push_back(test::inputOf(path));
        return inputs.back();
    }
    // Counts the recorded events of one kind, so a test can check how many seeks or stops a
    // gesture produced.
    int count(SyncEventKind kind) const {
        return int(std::count_if(events.begin(), events.end(), [&](const SyncEvent &e) { return e.kind == kind; }));
    }
};

void click(QAbstractButton *button) {
    // With no position given, QTest clicks at the widget's centre.
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(SwitcherViewsTest, TransitionsPanelButtonsActOnTheSwitcher) {
    Show show;
    test::TempDir dir;
    auto red = show.add(test::colourClip(dir.path(), "red", 6));
    auto blue = show.add(test::colourClip(dir.path(), "blue", 6));
    TransitionsPanel panel(deckParts(*show.vm), show.hooks);
    panel.show();

    click(panel.cutButton()); // nothing on PREVIEW: ignored, the button stays enabled
    EXPECT_TRUE(show.events.empty());
    EXPECT_TRUE(panel.cutButton()->isEnabled());

    show.switcher().loadPreview(red);
    click(panel.cutButton());
    EXPECT_TRUE(red->isProgram());
    EXPECT_EQ(show.events.back().effect, TakeEffect::cut);

    show.switcher().loadPreview(blue);
    click(panel.fadeButton());
    EXPECT_TRUE(show.switcher().isTransitioning());
    EXPECT_EQ(show.events.back().effect, TakeEffect::dissolve);
    // Ends the dissolve at once, so the later steps act on a settled program with blue on air.
    show.switcher().finishTransitionNow();

    // Acts on the program input, which is blue after the fade.
    click(panel.loopButton());
    EXPECT_TRUE(blue->loop()) << "the on-air input's loop flag";
    show.switcher().itemLoopChanged(blue); // as the controller does when the input reports it
    EXPECT_TRUE(panel.loopButton()->isOn());

    // Fade to black runs as a transition too and is finished by hand before its state is read.
    click(panel.blackButton());
    ASSERT_TRUE(show.switcher().isTransitioning());
    show.switcher().finishTransitionNow();
    EXPECT_TRUE(show.switcher().isFadedToBlack());
    EXPECT_TRUE(panel.blackButton()->isOn());

    click(panel.pauseButton());
    EXPECT_FALSE(show.switcher().program()->isPlaying());
    click(panel.stopButton());
    EXPECT_TRUE(show.switcher().isProgramIdle());
    // Exactly one stop event: the pause before it raised none of this kind.
    EXPECT_EQ(show.count(SyncEventKind::stop), 1);
}

TEST(SwitcherViewsTest, SlidersRoundAndTooltipsCarryTheKeyHint) {
    Show show;
    // Only the cut command gets a key suffix; every other command gets an empty one, so the stop
    // tooltip stays bare.
    show.hooks->hint = [](std::string_view command) {
        return command == ShortcutCommands::cut ? QString(" (Ctrl+K)") : QString();
    };
    TransitionsPanel panel(deckParts(*show.vm), show.hooks);
    struct Case {
        int slider, fadeMs;
    };
    // Slider values round to the nearest 100 ms, with half going up. For example, 1234 gives 1200,
    // 1250 gives 1300, 3000 stays 3000 and 40 gives 0. The slider is also moved back to the
    // rounded value.
    for (auto c : {Case{1234, 1200}, Case{1250, 1300}, Case{3000, 3000}, Case{40, 0}}) {
        panel.fadeSlider()->setValue(c.slider);
        EXPECT_EQ(show.vm->document().show.fadeMs(), c.fadeMs) << c.slider;
        EXPECT_EQ(panel.fadeLabel()->text(), QString::number(c.fadeMs) + " ms");
        EXPECT_EQ(panel.fadeSlider()->value(), c.fadeMs);
    }
    // After the last case the project holds 0 ms, and the switcher's own transition shows the same
    // value.
    EXPECT_EQ(show.switcher().transition()->fadeMs, 0) << "the switcher reads the project's setting";
    // 49.5 rounds up to a volume of 50.
    EXPECT_EQ(MasterVolumeBlock::volumeFor(49.5), 50);
    EXPECT_EQ(panel.cutButton()->toolTip(), "Corte seco (Ctrl+K)");
    EXPECT_EQ(panel.stopButton()->toolTip(), "Volta para a tela de espera");

    MasterVolumeBlock *block = panel.volumeBlock();
    block->slider()->setValue(37);
    EXPECT_EQ(show.vm->audio().volume(), 37);
    EXPECT_EQ(block->volumeLabel()->text(), "37");
    click(block->muteButton());
    EXPECT_TRUE(show.vm->audio().mute());
    EXPECT_TRUE(block->muteButton()->isOn());

    // The test tone: only a mixer that took it changes the status line.
    std::string before = show.vm->statusText();
    // No playTestTone hook is set yet, so the click reaches no mixer and the status line is left
    // as it was.
    click(block->toneButton());
    EXPECT_EQ(show.vm->statusText(), before);
    int pings = 0;
    // The hook reports success on every call, so each click counts as a tone the mixer took.
    show.hooks->playTestTone = [&] { return ++pings > 0; };
    click(block->toneButton());
    click(block->toneButton());
    EXPECT_EQ(pings, 2);
    EXPECT_EQ(show.vm->statusText(), "Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).");
}

TEST(SwitcherViewsTest, SeekBarDragIsThrottledAndEndsWithAFinalSeek) {
    Show show;
    test::TempDir dir;
    auto red = show.add(test::colourClip(dir.path(), "red", 6));
    SeekBar bar(show.switcher(), Qt::red);
    // 412 points wide with a 400-point track, leaving 6 points at each end: x = 6 is the start and
    // x = 406 is the end.
    bar.resize(412, 18); // a 400-point track
    bar.show();
    bar.setSlot(show.switcher().program());

    // Nothing on the deck: clicks are ignored.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 9));
    EXPECT_EQ(show.count(SyncEventKind::seek), 0);

    show.switcher().loadPreview(red);
    show.switcher().take(TransitionKind::cut, SyncEventCause::operator_);
    // The 6-second clip's duration becomes known only after it starts playing, so the test waits
    // until it is over 5000 ms.
    ASSERT_TRUE(eventually([&] { return show.switcher().program()->durationMs() > 5000; }));
    double duration = double(show.switcher().program()->durationMs());
    bar.setSlot(show.switcher().program()); // the take exchanged the slot objects

    double now = 100;
    // The bar's clock is replaced, so the throttle sees the simulated seconds in now and not the
    // wall clock.
    bar.clock = [&] { return now; };
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(6, 9));
    for (int step = 1; step <= 200; ++step) { // one second of continuous movement, 5 ms apart
        now += 0.005;
        QTest::mouseMove(&bar, QPoint(6 + step * 2, 9));
    }
    EXPECT_TRUE(bar.dragging());
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(406, 9));
    EXPECT_FALSE(bar.dragging());
    // Throttled, 200 moves over one simulated second yield 16 seeks while dragging, plus one final
    // seek on release.
    EXPECT_EQ(show.count(SyncEventKind::seek), 16 + 1);
    // The release at x = 406 is the track's right end, so the final seek lands on the full
    // duration.
    EXPECT_EQ(show.events.back().positionMs, duration) << "the drag ended at the right end";

    struct Case {
        int x;
        double expected;
    };
    // Clicks left of the track (x = 2) clamp to 0 and right of it (x = 410) clamp to the duration.
    // The middle (x = 206) gives 200/400 of the duration, truncated to whole milliseconds.
    for (auto c : {Case{2, 0}, Case{6, 0}, Case{206, std::trunc(duration / 2)}, Case{410, duration}}) {
        // Moves the clock on a full second before each click, so earlier seeks do not hold the
        // click's seek back.
        now += 1;
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(c.x, 9));
        EXPECT_EQ(show.events.back().positionMs, c.expected) << c.x;
    }
}

TEST(SwitcherViewsTest, TrimStripMarksInAndOut) {
    struct Case {
        const char *name;
        std::int64_t durationMs;
        // IN and OUT are in seconds. With 40,000 ms on 400 points, 10 s maps to x = 100 and 30 s
        // to x = 300.
        double in, out;
        bool live;
        std::optional<QRectF> strip; // on a 400-point track
    };
    const Case cases[] = {
        {"IN only", 40'000, 10, 0, false, QRectF(100, 0, 300, 4)},
        {"no trim", 40'000, 0, 0, false, std::nullopt},
        {"OUT before IN", 40'000, 20, 10, false, QRectF(200, 0, 1, 4)},
        {"IN and OUT", 40'000, 10, 30, false, QRectF(100, 0, 200, 4)},
        {"live input", 40'000, 10, 0, true, std::nullopt},
        {"no duration", 0, 10, 0, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto strip = SeekBar::trimStrip(400, c.durationMs, c.in, c.out, c.live);
        ASSERT_EQ(strip.has_value(), c.strip.has_value());
        if (strip) {
            EXPECT_EQ(*strip, *c.strip);
        }
    }
}

TEST(SwitcherViewsTest, DeckPictureKeepsTheCanvasAspect) {
    // The 1000 x 400 box loses 3 points on each side. The 16:9 picture then fills the remaining
    // 394 of height, and 394 × 16 / 9 ≈ 700.4 in width.
    QRectF picture = DeckPicture::pictureRect(QSizeF(1000, 400), 1920, 1080);
    EXPECT_NEAR(picture.width(), 700.4, 0.1);
    EXPECT_NEAR(picture.height(), 394, 0.01);
    // The expected 1.459 equals 700.4 / 480; a 100-point picture gets an outline of 1.0.
    EXPECT_NEAR(DeckPicture::outlineWidth(picture.width()), 1.459, 0.001);
    EXPECT_EQ(DeckPicture::outlineWidth(100), 1.0);
    // Taking off the margins would leave a negative size in a 4 x 4 box; the result is held at 1 x
    // 1.
    EXPECT_EQ(DeckPicture::pictureRect(QSizeF(4, 4), 1920, 1080).size(), QSizeF(1, 1)) << "never negative";
    // With a canvas height of 1 the picture is far wider than the box, so the width stops at 1000
    // − 6 = 994.
    EXPECT_NEAR(DeckPicture::pictureRect(QSizeF(1000, 400), 800, 0).width(), 994, 0.01) << "height 0 counts as 1";

    DeckPicture deck(nullptr);
    deck.setCanvas(1920, 1080);
    deck.resize(1008, 408); // 1000 x 400 inside the padding
    deck.show();
    // The inner view is sized only after layout runs, so the test waits for it before measuring.
    ASSERT_TRUE(eventually([&] { return deck.view()->width() > 1; }));
    EXPECT_NEAR(deck.view()->width(), 700, 1);
    EXPECT_NEAR(deck.view()->height(), 394, 1);
}

TEST(SwitcherViewsTest, ProgramDeckShowsPausedAndThePauseButtonFollowsTheProgram) {
    Show show;
    test::TempDir dir;
    auto red = show.add(test::colourClip(dir.path(), "red", 8));
    bool recording = false;
    Signal<> recordingChanged;
    // Recording state comes from the local flag, and watchRecording ties the deck's callback to
    // the local signal, so the test decides when the deck hears of a change.
    show.hooks->isRecording = [&] { return recording; };
    show.hooks->watchRecording = [&](std::function<void()> fn) { return recordingChanged.add([fn] { fn(); }); };
    ProgramDeck deck(deckParts(*show.vm), show.hooks);
    deck.resize(800, 450);
    deck.show();

    EXPECT_FALSE(deck.pausedLabel()->isVisible()) << "idle";
    // With nothing on PROGRAM the pause button is disabled.
    EXPECT_FALSE(deck.pauseButton()->isEnabled());

    show.switcher().loadPreview(red);
    show.switcher().take(TransitionKind::cut, SyncEventCause::operator_);
    EXPECT_EQ(deck.header()->name(), QString::fromStdString(red->name()));
    EXPECT_TRUE(deck.pauseButton()->isEnabled());
    EXPECT_EQ(deck.pauseButton()->text(), "❚❚");
    EXPECT_FALSE(deck.pausedLabel()->isVisible());

    click(deck.pauseButton());
    EXPECT_TRUE(deck.pausedLabel()->isVisible());
    EXPECT_EQ(deck.pauseButton()->text(), "▶");
    // While paused the button shows play and takes the warning colour as its border.
    EXPECT_EQ(deck.pauseButton()->buttonStyle().border, Theme::warn());

    // Without the bars the pause button and the remaining time go; PAUSADO and the band stay.
    show.vm->document().show.toggleDeckBars();
    EXPECT_FALSE(deck.bar()->isVisible());
    EXPECT_TRUE(deck.pausedLabel()->isVisible());
    EXPECT_TRUE(deck.band()->isVisible());

    recording = true;
    recordingChanged.emit();
    EXPECT_FALSE(deck.band()->isVisible()) << "a recording hides the band at once";
    recording = false;
    recordingChanged.emit();
    // The band is checked only after the recording has stopped and its warning setting has also
    // been switched off.
    show.vm->document().show.showRecordWarning.set(false);
    EXPECT_FALSE(deck.band()->isVisible());

    // Stopping the program returns the deck to idle: no PAUSADO label, and the pause button is
    // disabled again.
    show.switcher().stopProgramNow();
    EXPECT_FALSE(deck.pausedLabel()->isVisible());
    EXPECT_FALSE(deck.pauseButton()->isEnabled());
}

TEST(SwitcherViewsTest, NotRecordingBandBlinksOnceASecond) {
    struct Case {
        double seconds, opacity;
    };
    // Full opacity for the first half of each second and 0.35 for the second half. For example,
    // 1000.25 gives 1.0, 1000.5 gives 0.35 and 1001.0 gives 1.0 again.
    for (auto c : {Case{1000.0, 1.0}, Case{1000.25, 1.0}, Case{1000.5, 0.35}, Case{1000.99, 0.35}, Case{1001.0, 1.0},
                   Case{1001.5, 0.35}})
        EXPECT_EQ(NotRecordingBand::opacityAt(c.seconds), c.opacity) << c.seconds;
    NotRecordingBand band;
    // A 500 ms timer ticks once per half-second phase of the blink.
    EXPECT_EQ(band.timer().interval(), 500);
    EXPECT_TRUE(band.timer().isActive());
    // The band ignores the mouse, so clicks pass through to the widgets under it.
    EXPECT_TRUE(band.testAttribute(Qt::WA_TransparentForMouseEvents));
    double now = 42.0;
    band.clock = [&] { return now; };
    EXPECT_EQ(band.opacity(), 1.0);
    now = 42.5;
    EXPECT_EQ(band.opacity(), 0.35);
}

// A name of a megabyte (a project file may hold one) on PREVIEW: the deck's time updates cost about what
// they cost with a short name, and the header shows the name's head.
TEST(SwitcherViewsTest, AVeryLongNameAddsNothingToTheDecksTimeUpdates) {
    Show show;
    test::TempDir dir;
    auto clip = show.add(test::colourClip(dir.path(), "red", 8));
    DecksRow row(deckParts(*show.vm), show.hooks);
    row.resize(1400, 420);
    row.show();
    show.switcher().loadPreview(clip);
    PlayerSlot *slot = show.switcher().preview();
    ASSERT_EQ(slot->item(), clip);
    // The first emit, outside the timing, takes in the new name. Only the 20 that follow are
    // timed.
    auto updates = [&] {
        slot->positionTextChanged.emit(); // the first takes the new name
        return test::secondsLessCoreWait([&] {
            for (int i = 0; i < 20; ++i)
                slot->positionTextChanged.emit();
        });
    };
    clip->setName("Abertura");
    const double shortName = updates();
    // 1 << 20 characters, one mebibyte of 'W'.
    clip->setName(std::string(1 << 20, 'W'));
    const double longName = updates();
    // Allows ten times the short-name cost plus 0.1 s for timing noise.
    EXPECT_LT(longName, shortName * 10 + 0.1)
        << "20 time updates: " << longName << " s, with a short name " << shortName << " s";
    QString shown;
    for (QLabel *label : row.previewDeck()->header()->findChildren<QLabel *>())
        if (label->text().startsWith("WWW"))
            shown = label->text();
    // The shown name is elided with a trailing ellipsis (U+2026) and stays under 400 characters.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.left(40).toStdString();
    EXPECT_LT(shown.size(), 400);
}

// A name cut to the header's width is whole in its tool tip, and the tip follows the name even where two names
// are cut to the same head; a name that fits has no tip.
TEST(SwitcherViewsTest, AHeaderNameCutToItsWidthIsWholeInItsToolTip) {
    ShowSettings settings;
    // The header is built alone on its own ShowSettings, with no switcher behind it.
    DeckHeader header("PROGRAM · LED", Theme::program(), Qt::white, settings);
    header.resize(1000, 32);
    header.show();
    // Label widths, and therefore eliding, are real only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    QLabel *name = nullptr;
    header.setName("Câmera 2");
    for (QLabel *label : header.findChildren<QLabel *>())
        if (label->text() == "Câmera 2")
            name = label;
    ASSERT_NE(name, nullptr);
    // The name fits in 1000 points, so it has no tool tip.
    EXPECT_EQ(name->toolTip(), "");

    const std::string first = "Abertura do encontro anual de vendas - palco principal - câmera 2";
    const std::string second = "Abertura do encontro anual de vendas - palco lateral - câmera 5";
    header.resize(320, 32);
    header.setName(first);
    ASSERT_TRUE(eventually([&] { return name->text().endsWith(QChar(0x2026)); })) << name->text().toStdString();
    EXPECT_EQ(name->toolTip().toStdString(), first);
    const QString head = name->text();
    header.setName(second);
    // Both names share a long opening, so at 320 points they elide to the same text. The tool tip
    // must still change, so it cannot be following the label's text.
    ASSERT_EQ(name->text(), head) << "the two names are cut to the same head";
    EXPECT_EQ(name->toolTip().toStdString(), second);

    header.resize(1400, 32);
    // Once the header is widened to 1400 points the second name fits whole again, and its tool tip
    // is cleared.
    ASSERT_TRUE(eventually([&] { return name->text().toStdString() == second; }));
    EXPECT_EQ(name->toolTip(), "");
}

TEST(SwitcherViewsTest, PreviewDeckShowsItsPlaceholderErrorAndSharesTheBarsSwitch) {
    Show show;
    DecksRow row(deckParts(*show.vm), show.hooks);
    row.resize(1400, 420);
    row.show();
    PreviewDeck *preview = row.previewDeck();
    EXPECT_TRUE(preview->placeholder()->isVisible());
    EXPECT_EQ(preview->header()->name(), "");
    // The transitions panel keeps 150 points, and the two decks split the rest.
    EXPECT_EQ(row.transitions()->width(), 150);
    EXPECT_NEAR(preview->width(), row.programDeck()->width(), 1) << "the decks share the width equally";

    // A path that does not exist makes the preview deck show its error in place of the
    // placeholder.
    auto missing = show.add("/nao/existe/clip.mp4");
    show.switcher().loadPreview(missing);
    EXPECT_FALSE(preview->placeholder()->isVisible());
    EXPECT_TRUE(preview->errorLabel()->isVisible());
    EXPECT_EQ(preview->errorLabel()->text(), "Entrada indisponível.");
    EXPECT_GT(preview->errorLabel()->mapTo(preview, QPoint(0, 0)).y(), preview->height() / 2) << "at the bottom";

    // The 3D monitor keeps its controls at the bottom: the error goes above them and comes back after.
    auto errorTop = [&] { return preview->errorLabel()->mapTo(preview, QPoint(0, 0)).y(); };
    // Turning on the 3D preview creates the monitor, whose controls sit at the bottom of the deck.
    show.vm->outputs().preview3D.set(true);
    ASSERT_NE(preview->monitor(), nullptr);
    EXPECT_TRUE(test::waitFor([&] { return errorTop() < preview->height() / 2; }));
    const QRect error(preview->errorLabel()->mapTo(preview, QPoint(0, 0)), preview->errorLabel()->size());
    // The error label must not overlap the monitor's orbit or editor buttons.
    for (QWidget *control : {static_cast<QWidget *>(preview->monitor()->orbitButton()),
                             static_cast<QWidget *>(preview->monitor()->editorButton())}) {
        const QRect place(control->mapTo(preview, QPoint(0, 0)), control->size());
        EXPECT_FALSE(error.intersects(place)) << control->metaObject()->className();
    }
    show.vm->outputs().preview3D.set(false);
    EXPECT_TRUE(test::waitFor([&] { return errorTop() > preview->height() / 2; })) << "at the bottom again";

    EXPECT_EQ(preview->header()->barsButton()->text(), "▾ barra");
    // Both decks follow one setting, so the program deck's button hides the preview bar too and
    // flips the preview's arrow.
    click(row.programDeck()->header()->barsButton());
    EXPECT_FALSE(show.vm->document().show.showDeckBars());
    EXPECT_FALSE(preview->bar()->isVisible());
    EXPECT_FALSE(row.programDeck()->bar()->isVisible());
    EXPECT_EQ(preview->header()->barsButton()->text(), "▴ barra");

    // IN, OUT and the sheets go through the application's hooks.
    show.vm->document().show.showDeckBars.set(true);
    int calls = 0;
    show.hooks->setInPoint = [&] { ++calls; };
    // The IN button is found by its text among the bar's buttons; the click should go to the
    // setInPoint hook exactly once.
    for (auto *button : preview->bar()->findChildren<DVButton *>())
        if (button->text() == "IN")
            click(button);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace dorv
