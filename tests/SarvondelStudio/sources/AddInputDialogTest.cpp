/*
 * Tests the dialog for adding an input and the model behind it. The view tests show a real window
 * and drive it with clicks and keys, and its callback records every item it hands out. The NDI
 * tests publish sources through the fake NDI functions and poll with waitUntil, because the source
 * list and previews fill in later. The model tests swap in a monitor list and a capture backend,
 * so the monitors, devices and formats they check come from the test itself.
 */
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/sources/InMemoryCaptureBackend.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiReceiver.h"
#include "SarvondelStudio/sources/views/AddInputDialogView.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace dorv::sources {
namespace {

using AddSource = void (*)(const char *, const char *, int, int, std::uint32_t, int, int, int, int);
using RemoveSource = void (*)(const char *);

// Each monitor is 1920x1080 and starts at horizontal offset x. A monitor at -1920 shows that a
// negative offset goes into the screen path unchanged.
MonitorInfo monitor(int index, bool primary, double x) {
    MonitorInfo info;
    info.index = index;
    info.isPrimary = primary;
    info.bounds = QRectF(x, 0, 1920, 1080);
    info.width = 1920;
    info.height = 1080;
    return info;
}

// results and calls are declared before view, so they are constructed before the callback that
// writes to them can run. A cancel shows up as a counted call with a null item, as the Escape
// check expects.
struct Dialog {
    std::vector<std::shared_ptr<MediaItem>> results;
    int calls = 0;
    // The 30 given here comes back as framerate=30 in the screen path checked below.
    AddInputDialogView view{30, [this](std::shared_ptr<MediaItem> item) {
                                ++calls;
                                results.push_back(std::move(item));
                            }};
    // The constructor waits until the window is both exposed and active, so the clicks and keys
    // that follow reach it.
    Dialog() {
        view.show();
        view.activateWindow();
        QTest::qWaitForWindowExposed(&view);
        // Keys reach a window's shortcuts only once it is active.
        QTest::qWaitForWindowActive(&view);
    }
};

// The first dialog lives in its own block and is destroyed before the second is shown, so the
// later focus lookup only finds the second window.
TEST(AddInputDialog, ReturnAddsTheSelectedMonitorAndEscapeAddsNothing) {
    {
        Dialog dialog;
        QTest::mouseClick(dialog.view.tab(AddInputModel::Mode::screen), Qt::LeftButton);
        ASSERT_EQ(dialog.view.model().mode(), AddInputModel::Mode::screen);
        ASSERT_TRUE(dialog.view.model().monitor());
        QWidget *focus = QApplication::focusWidget();
        // Return goes to the focused widget, or to the view itself when nothing has focus.
        QTest::keyClick(focus ? focus : &dialog.view, Qt::Key_Return);
        ASSERT_EQ(dialog.calls, 1);
        ASSERT_TRUE(dialog.results[0]);
        EXPECT_EQ(dialog.results[0]->kind, MediaKind::capture);
        EXPECT_EQ(dialog.results[0]->name, "Tela: Monitor 1");
        EXPECT_EQ(dialog.results[0]->path,
                  "fmt://gdigrab?url=desktop&framerate=30&offset_x=0&offset_y=0&video_size=1920x1080&draw_mouse=0");
    }

    Dialog other;
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &other.view, Qt::Key_Escape);
    ASSERT_EQ(other.calls, 1);
    EXPECT_FALSE(other.results[0]);
}

// The fake source is published before the dialog opens, and the dialog starts on the NDI tab.
TEST(AddInputDialog, DoubleClickAddsAnNdiSourceAndTabsClearTheError) {
    auto add = test::fakeNdi<AddSource>("fakendi_add_source");
    auto remove = test::fakeNdi<RemoveSource>("fakendi_remove_source");
    add("STUDIO-PC (Slides)", "10.1.2.3:5961", 0, 1, ndi::fourCC("UYVY"), 64, 32, 30, 1);
    Dialog dialog;
    EXPECT_EQ(dialog.view.model().mode(), AddInputModel::Mode::ndi);

    // OK with no source picked sets the error text, and switching tabs clears it again.
    QTest::mouseClick(dialog.view.buttons()->okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.view.buttons()->errorLabel()->text(), "Selecione uma fonte NDI na lista ou digite o nome.");
    QTest::mouseClick(dialog.view.tab(AddInputModel::Mode::capture), Qt::LeftButton);
    EXPECT_TRUE(dialog.view.model().error().empty());
    QTest::mouseClick(dialog.view.tab(AddInputModel::Mode::ndi), Qt::LeftButton);

    QListWidget *list = dialog.view.ndiList();
    ASSERT_TRUE(test::waitUntil([&] { return list->count() == 1; }));
    EXPECT_EQ(dialog.view.ndiCountLabel()->text(), "1 fonte(s) NDI encontrada(s)");
    // A double click with nothing selected adds nothing.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 5));
    EXPECT_EQ(dialog.calls, 0);
    QRect row = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(dialog.view.model().ndiSelected(), "STUDIO-PC (Slides)");
    // The one-picture preview of the selected source.
    ASSERT_TRUE(test::waitUntil([&] { return !dialog.view.model().previewImage().isNull(); }));
    EXPECT_EQ(dialog.view.model().previewStatus().rfind("Quadro de ", 0), 0u);
    EXPECT_NE(dialog.view.model().previewStatus().find(" · 64x32 @ 30 fps · ↻ pega outro"), std::string::npos);
    // A double click on the row adds the source, and the item's path is the source name.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(dialog.calls, 1);
    EXPECT_EQ(dialog.results[0]->kind, MediaKind::ndi);
    EXPECT_EQ(dialog.results[0]->path, "STUDIO-PC (Slides)");
    remove("STUDIO-PC (Slides)");
}

// The model runs without a view. The empty monitor list means no system monitors are asked for.
TEST(AddInputModel, PreviewFollowsTheSelectionAndOutlivesItsSource) {
    auto add = test::fakeNdi<AddSource>("fakendi_add_source");
    auto remove = test::fakeNdi<RemoveSource>("fakendi_remove_source");
    // A rate of 30000/1001 (about 29.970) is shown as 29.97 fps in the preview status checked
    // below.
    add("NTSC (Cam)", "10.4.0.1:5961", 0, 1, ndi::fourCC("UYVY"), 64, 32, 30000, 1001);
    AddInputModel model;
    model.monitorList = [] { return std::vector<MonitorInfo>{}; };
    model.start();
    ASSERT_TRUE(test::waitUntil([&] { return model.ndiSources().size() == 1; }));
    model.setNdiSelected(std::string("NTSC (Cam)"));
    model.startPreview("NTSC (Cam)", false);
    EXPECT_EQ(model.previewHint(), "Conectando…");
    NdiReceiver *first = model.preview();
    ASSERT_TRUE(test::waitUntil([&] { return !model.previewImage().isNull(); }));
    EXPECT_NE(model.previewStatus().find(" · 64x32 @ 29.97 fps · ↻ pega outro"), std::string::npos);
    EXPECT_TRUE(model.previewHint().empty());
    // The receiver is only replaced when the name differs beyond letter case or when a refresh is
    // asked for.
    model.startPreview("ntsc (cam)", false); // the same source, letter case aside: kept
    EXPECT_EQ(model.preview(), first);
    model.startPreview("NTSC (Cam)", true); // the "↻" button: a fresh picture
    EXPECT_NE(model.preview(), first);
    ASSERT_TRUE(test::waitUntil([&] { return !model.previewImage().isNull(); }));

    // Once the source is gone the selection is cleared and the count goes back to searching, but
    // the last picture stays until stopPreview.
    remove("NTSC (Cam)");
    ASSERT_TRUE(test::waitUntil([&] { return model.ndiSources().empty(); }));
    EXPECT_FALSE(model.ndiSelected());
    EXPECT_FALSE(model.previewImage().isNull());
    EXPECT_EQ(model.ndiCount(), AddInputModel::searching);
    model.stopPreview();
    EXPECT_TRUE(model.previewImage().isNull());
    EXPECT_EQ(model.previewHint(), AddInputModel::pickSource);
    model.stop();
}

// The backend is installed only around start, so the devices are read then. With monitors at 0
// (primary), 1920 and -1920, the model picks index 1.
TEST(AddInputModel, MonitorsDevicesAndResults) {
    AddInputModel model;
    model.programFps = 30;
    model.monitorList = [] {
        return std::vector<MonitorInfo>{monitor(0, true, 0), monitor(1, false, 1920), monitor(2, false, -1920)};
    };
    auto backend = std::make_shared<InMemoryCaptureBackend>();
    DeviceInfo device{"usb-hdmi", "USB Capture HDMI", "/dev/video4", {}, std::nullopt};
    // There are three lines: MJPG 1080p at 60, and YUYV 1080p and 720p at 30. With programFps 30,
    // two choices remain and the suggested format is the uncompressed YUY2.
    device.formats = {{v4l2Code("MJPG"), 1920, 1080, {{Rate{60, 1}, Rate{60, 1}}}},
                      {v4l2Code("YUYV"), 1920, 1080, {{Rate{30, 1}, Rate{30, 1}}}},
                      {v4l2Code("YUYV"), 1280, 720, {{Rate{30, 1}, Rate{30, 1}}}}};
    backend->plug(device);
    CaptureBackend::install(backend);
    model.start();
    CaptureBackend::install(nullptr);

    EXPECT_EQ(model.monitor()->index, 1);
    ASSERT_TRUE(model.format());
    EXPECT_EQ(model.format()->subType, "YUY2");
    EXPECT_EQ(model.choices().size(), 2u);
    EXPECT_EQ(model.captureHint().rfind("1 dispositivo(s). ", 0), 0u);

    // A pick still listed survives the every-rate switch; a pick no longer listed gives way.
    model.setFormat(model.choices()[1].format);
    model.setEveryRate(true);
    model.suggestFormat(true);
    EXPECT_EQ(model.format()->height, 720);
    model.setFormat(CaptureFormat{"x", 7, 7, 7, "YUY2"});
    model.suggestFormat(true);
    EXPECT_EQ(model.format()->height, 1080);

    model.setMode(AddInputModel::Mode::capture);
    auto capture = model.result();
    ASSERT_TRUE(capture);
    // The name joins the device name with the picked size and rate.
    EXPECT_EQ(capture->name, "USB Capture HDMI (1920x1080@30)");
    EXPECT_EQ(capture->path, model.format()->url);
    model.setFormat(std::nullopt);
    // With no format, the path carries only the device id and the URL-encoded name, where the
    // space becomes %20.
    EXPECT_EQ(model.result()->path, "fmt://v4l2?video=usb-hdmi&name=USB%20Capture%20HDMI");

    model.setMode(AddInputModel::Mode::ndi);
    // A name of only spaces and tabs gives no result plus an error. A padded name is trimmed
    // before it is used.
    model.setNdiName("  \t ");
    EXPECT_FALSE(model.result());
    EXPECT_EQ(model.error(), "Selecione uma fonte NDI na lista ou digite o nome.");
    model.setNdiName("  CAM 2\t");
    EXPECT_EQ(model.result()->name, "CAM 2");
    EXPECT_TRUE(model.error().empty());

    model.setMode(AddInputModel::Mode::screen);
    model.setMonitor(model.monitors()[2]);
    // offset_x=-1920 comes from the bounds of the third monitor.
    EXPECT_EQ(model.result()->path,
              "fmt://gdigrab?url=desktop&framerate=30&offset_x=-1920&offset_y=0&video_size=1920x1080&draw_mouse=0");
    model.setMonitor(std::nullopt);
    EXPECT_FALSE(model.result());
    EXPECT_EQ(model.error(), "Selecione o monitor a capturar.");
    // stop is called a second time on an already stopped model, and the test expects that to pass.
    model.stop();
    model.stop();
}

} // namespace
} // namespace dorv::sources
