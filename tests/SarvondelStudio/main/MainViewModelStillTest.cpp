// A still picture of what an input shows, saved beside it and added below it.
#include "InputsTestSupport.h"

#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QImage>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace dorv;
using namespace dorv::test;

namespace {

// Fixture for the still-image tests. `SetUp` calls `freshDataFolder()`, and each test gets default
// settings and a temporary folder for the clip and the written pictures.
class Still : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }
    AppSettings settings;
    TempDir dir;
};

// True once any layer of the row's runtime has a compositor frame slot whose `read()` yields
// something. False when the row has no runtime.
bool showsAFrame(const MediaItemViewModel &row) {
    if (!row.runtime())
        return false;
    for (const auto &layer : row.runtime()->snapshot())
        if (auto slot = layer->compositorFrame(); slot && slot->read())
            return true;
    return false;
}

} // namespace

TEST_F(Still, APausedClipBecomesAPngBesideItAndAnInputBelowIt) {
    MainViewModel vm(settings);
    // A three-second clip under `media/`, then a black colour input that is listed after it.
    vm.inputs().addPaths({clipAt(dir.path() / "media" / "culto.mp4", 3.0).string()});
    auto other = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF000000", "Preto"), false);
    auto clip = vm.inputs().items()[0];
    ASSERT_TRUE(probed(clip));
    vm.inputs().selectedItem.set(clip);
    PlayerSlot *preview = vm.switcher->preview();
    ASSERT_EQ(preview->item(), clip);
    preview->pause();
    // Preview is paused and seeked to 1200 ms. The wait lasts up to 15 s, until the deck reads at
    // least 1000 ms and the row shows a frame.
    vm.switcher->seek(preview, 1200, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->positionMs() >= 1000 && showsAFrame(*clip); }, 15000));

    vm.inputs().createImage(clip);
    // The picture is named after the clip, followed by " - " and the position in seconds (1200 ms
    // reads as 00.00.01). It is written in the clip's own folder.
    fs::path first = dir.path() / "media" / "culto - 00.00.01.png";
    ASSERT_TRUE(fs::exists(first)) << vm.statusText();
    EXPECT_EQ(vm.statusText(), "Imagem criada de culto: " + first.string());
    QImage image(QString::fromStdString(first.string()));
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    EXPECT_FALSE(image.hasAlphaChannel());
    // The new input is inserted at index 1, right under its source, which pushes the colour input
    // to index 2. The new input also becomes the selection.
    ASSERT_EQ(vm.inputs().items().size(), 3u);
    EXPECT_EQ(vm.inputs().items()[1]->model->path, first.string()) << "the new input sits right below its source";
    EXPECT_EQ(vm.inputs().items()[2], other);
    EXPECT_EQ(vm.inputs().selectedItem(), vm.inputs().items()[1]);

    // A second picture at the same position gets " (2)" added to its name, and the first file is
    // kept.
    vm.inputs().createImage(clip);
    EXPECT_TRUE(fs::exists(dir.path() / "media" / "culto - 00.00.01 (2).png")) << vm.statusText();
    EXPECT_TRUE(fs::exists(first));
}

TEST_F(Still, WithoutARuntimeNothingIsWritten) {
    MainViewModel vm(settings);
    vm.inputs().addPaths({clipAt(dir.path() / "parado.mp4").string()});
    auto row = vm.inputs().items()[0];
    // Unloading the preview and resetting the runtime leave the row with no frame to capture.
    vm.switcher->preview()->unload();
    row->resetRuntime(false);
    ASSERT_FALSE(row->runtime());
    vm.inputs().createImage(row);
    // Without a runtime, the status explains what to do and no input is added.
    EXPECT_EQ(vm.statusText(),
              "parado: sem imagem agora para criar a foto (mande o input para o preview e pause no ponto).");
    EXPECT_EQ(vm.inputs().items().size(), 1u);

    // An input without a file folder goes to the project's folder.
    auto colour = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF000000", "Preto"), false);
    // A colour input has no file of its own, so its snapshot folder falls back to the folder of
    // the project file.
    vm.projectPath.set((dir.path() / "shows" / "culto.dorv").string());
    EXPECT_EQ(vm.inputs().snapshotFolder(*colour), (dir.path() / "shows").string());
}
