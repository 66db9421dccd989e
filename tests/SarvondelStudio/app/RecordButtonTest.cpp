#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "WaitFor.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>

using namespace dorv;

namespace {

// The running program records its program picture from the toolbar and stops after the confirmation.
TEST(RecordButtonTest, RecordsFromTheToolbarAndStopsAfterConfirming) {
    Shortcuts::load(std::nullopt);
    // A question another test left on screen would answer this one: it is dismissed first.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *view = w->findChild<ConfirmStopView *>(); view && view->isVisible())
            QTest::mouseClick(view->keepButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([] { return !ConfirmStopWindow::isShowing(); }, 5000));
    AppSettings settings;
    auto vm = std::make_unique<MainViewModel>(settings);
    int terminated = 0;
    auto controller = std::make_unique<MainWindowController>(*vm, [&] { ++terminated; });
    controller->window()->show();
    test::TempDir dir;
    auto encoding = vm->project()->settings->encoding;
    encoding->recordFolder = dir.path().string();
    encoding->encoder = VideoEncoder::x264;
    encoding->width = 640;
    encoding->height = 360;
    ToolbarView *toolbar = controller->view()->toolbar();
    EXPECT_EQ(toolbar->recordButton()->text(), "● REC");
    // The program monitor's "not recording" band shows until the recording runs, and again after it.
    auto *decks = dynamic_cast<DecksRow *>(controller->view()->decksRow());
    ASSERT_TRUE(decks);
    NotRecordingBand *band = decks->programDeck()->band();
    EXPECT_FALSE(band->isHidden());
    QTest::mouseClick(toolbar->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return vm->encoding->isRecording() || !vm->encoding->recordBusy(); }, 60000));
    ASSERT_TRUE(vm->encoding->isRecording()) << vm->encoding->statusText();
    ASSERT_TRUE(test::waitFor([&] { return band->isHidden(); }, 5000));
    EXPECT_EQ(vm->statusText().rfind("Gravando em " + dir.path().string(), 0), 0u) << vm->statusText();
    ASSERT_TRUE(test::waitFor([&] { return vm->encoding->recordElapsed() >= 1.0; }, 30000));
    EXPECT_EQ(toolbar->recordButton()->text().toStdString().rfind("⏺ GRAVANDO", 0), 0u);

    // The stream menu lists the three destinations and the settings.
    toolbar->fillStreamMenu();
    auto actions = toolbar->streamMenu()->menu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text().toStdString(), "○ Stream 1 — parado");
    EXPECT_EQ(actions[4]->text(), "Configurar gravação e streaming…");

    // Stopping asks first; the stop button of that question ends the recording. A question of something
    // else on screen would make ours answer no at once: it is kept (its own "keep" button) and the stop asked
    // again, and what it said goes into the failure message.
    std::string others;
    ASSERT_TRUE(test::waitFor(
        [&] {
            if (!vm->encoding->isRecording())
                return true;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *view = w->findChild<ConfirmStopView *>(); view && view->isVisible()) {
                    bool ours = false;
                    for (QLabel *label : view->findChildren<QLabel *>())
                        ours = ours || label->text() == "PARAR A GRAVAÇÃO?";
                    if (!ours)
                        for (QLabel *label : view->findChildren<QLabel *>())
                            others += label->text().toStdString() + " | ";
                    QPushButton *answer = ours ? view->stopButton() : view->keepButton();
                    // A button takes a click only inside its laid-out rectangle.
                    if (answer->isVisible() && !answer->rect().isEmpty())
                        QTest::mouseClick(answer, Qt::LeftButton);
                    return false;
                }
            if (!ConfirmStopWindow::isShowing())
                QTest::mouseClick(toolbar->recordButton(), Qt::LeftButton);
            return false;
        },
        30000))
        << others;
    ASSERT_TRUE(test::waitFor([&] { return !vm->encoding->isRecording() && !vm->encoding->recordBusy(); }, 20000))
        << vm->encoding->isRecording() << vm->encoding->recordBusy() << " " << vm->encoding->statusText();
    ASSERT_TRUE(test::waitFor([&] { return !band->isHidden(); }, 5000));
    ASSERT_TRUE(vm->encoding->recordFile());
    EXPECT_EQ(vm->statusText(), "Gravação salva: " + *vm->encoding->recordFile());
    auto probed = test::runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                    "default=nw=1", *vm->encoding->recordFile()});
    EXPECT_NE(probed.out.find("codec_name=h264"), std::string::npos) << probed.out << probed.err;
    EXPECT_NE(probed.out.find("width=640"), std::string::npos) << probed.out;
    controller.reset();
    vm.reset();
}

} // namespace
