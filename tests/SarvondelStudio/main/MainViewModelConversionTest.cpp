// Converting an input to the project format: the new file enters at once, or waits while the input is on
// air; cancelling leaves no file.
#include "InputsTestSupport.h"
#include "SarvondelStudio/encoding/ConversionController.h"
#include "SarvondelStudio/encoding/ConversionJob.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "tests/SarvondelStudio/app/WaitFor.h"

#include "core/ProcessRun.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace dorv;
using namespace dorv::test;

namespace {

// Runs ffprobe on the first video stream and returns its standard output; with the
// "default=nw=1:nk=1" writer that output is only the codec name and a newline, which is why the
// check below compares against "hap\n".
std::string codecOf(const std::string &path) {
    return runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
                       "default=nw=1:nk=1", path})
        .out;
}

// An input on air is converted to HAP: the finished file is held back while the input stays on
// PROGRAM, and the row switches to it only once PROGRAM stops.
TEST(Conversion, OnAirInputWaitsThenTakesTheConvertedFile) {
    freshDataFolder();
    AppSettings settings;
    TempDir dir;
    // Long enough to stay on air while it converts, also on a loaded machine.
    fs::path clip = clipAt(dir.path() / "culto.mp4", 30.0);
    MainViewModel vm(settings);
    vm.inputs().addPaths({clip.string()});
    ASSERT_EQ(vm.inputs().items().size(), 1u);
    auto row = vm.inputs().items()[0];
    ASSERT_TRUE(probed(row));
    // With one input in the list, a cut puts it on PROGRAM; the wait polls for up to 20 s until
    // PROGRAM both holds this row and is no longer idle.
    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(waitFor([&] { return vm.switcher->program()->item() == row && !vm.switcher->isProgramIdle(); }, 20000));

    vm.conversion().startConversion(row, ConversionCodec::hap);
    ASSERT_TRUE(row->conversionText());
    // rfind(prefix, 0) == 0 is a starts-with test, since the row text carries progress after the
    // prefix.
    EXPECT_EQ(row->conversionText()->rfind("CONVERTENDO ", 0), 0u);
    EXPECT_EQ(vm.statusText().rfind("Convertendo culto: ", 0), 0u) << vm.statusText();
    // Starting the same input again must not queue a second job: the job map still holds exactly
    // one entry.
    vm.conversion().startConversion(row, ConversionCodec::hap); // one job per input
    EXPECT_EQ(vm.conversion().conversions.size(), 1u);
    // The 30 s clip must finish converting within 60 s, after which the job map is empty.
    ASSERT_TRUE(waitFor([&] { return vm.conversion().conversions.empty(); }, 60000));
    EXPECT_EQ(row->conversionText(), "CONVERTIDO: ENTRA AO SAIR DO PGM");
    EXPECT_EQ(row->model->path, clip.string()); // still on air with its file
    // Because the input is still on air, the finished result waits in pendingConversions; its one
    // entry's value carries the target path, already complete (no ".part" left) and encoded as
    // HAP.
    ASSERT_EQ(vm.conversion().pendingConversions.size(), 1u);
    std::string target = vm.conversion().pendingConversions.begin()->second.target;
    EXPECT_FALSE(fs::exists(target + ".part"));
    EXPECT_EQ(codecOf(target), "hap\n");

    // Stopping PROGRAM releases the input, so the waiting swap runs: the row text clears and the
    // model's path becomes the converted target.
    vm.switcher->stop(SyncEventCause::operator_);
    ASSERT_TRUE(waitFor([&] { return !row->conversionText(); }, 20000));
    EXPECT_EQ(row->model->path, target);
    EXPECT_TRUE(fs::exists(clip)); // the original stays
    EXPECT_NE(vm.statusText().find(" agora usa "), std::string::npos) << vm.statusText();
}

// Cancelling a running HAP Q job removes both the final file and its ".part" partial file.
TEST(Conversion, CancelledConversionLeavesNoFile) {
    freshDataFolder();
    AppSettings settings;
    TempDir dir;
    MainViewModel vm(settings);
    vm.inputs().addPaths({clipAt(dir.path() / "video.mp4", 4.0).string()});
    auto row = vm.inputs().items()[0];
    ASSERT_TRUE(probed(row));
    vm.conversion().startConversion(row, ConversionCodec::hapQ);
    ASSERT_EQ(vm.conversion().conversions.size(), 1u) << vm.statusText();
    // The target is read from the running job's plan before cancelling, because the job entry
    // disappears once the cancel completes.
    std::string target = vm.conversion().conversions.begin()->second->plan().target;
    vm.conversion().cancelConversion(row);
    ASSERT_TRUE(waitFor([&] { return vm.conversion().conversions.empty(); }, 30000));
    EXPECT_FALSE(row->conversionText());
    EXPECT_EQ(vm.statusText(), "Conversão de video cancelada.");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + ".part"));
}

} // namespace

#include "SarvondelStudio/encoding/views/ConvertDialogView.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/medialist/InputsController.h"

#include <QLabel>

namespace {

// The convert dialog reports choices through its callback and never starts a job itself; a
// disk-space warning or a plan-less codec blocks confirm.
TEST(Conversion, DialogWarnsOfDiskSpaceAndStartsNothing) {
    freshDataFolder();
    AppSettings settings;
    TempDir dir;
    MainViewModel vm(settings);
    vm.inputs().addPaths({clipAt(dir.path() / "palco.mp4", 4.0).string()});
    auto row = vm.inputs().items()[0];
    ASSERT_TRUE(probed(row));
    std::vector<std::optional<ConversionCodec>> answers;
    ConvertDialogView view(row, vm.conversion(), [&](std::optional<ConversionCodec> c) { answers.push_back(c); });
    ASSERT_TRUE(view.plan());
    std::int64_t estimate = view.plan()->estimatedBytes;
    std::string hapTarget = view.plan()->target;

    // freeSpace is replaceable, so the test sets free space relative to the estimate: estimate +
    // 999999999 bytes still warns, while estimate + 1000000000 below does not, so the warning
    // threshold sits between those two amounts above the estimate.
    view.freeSpace = [&](const std::string &) { return std::optional<std::int64_t>(estimate + 999999999); };
    view.refresh();
    ASSERT_TRUE(view.warning());
    EXPECT_EQ(view.warning()->rfind("Espaço insuficiente no disco (", 0), 0u);
    // The warning text is mirrored verbatim in the dialog frame's error label, and the size label
    // gains a free-space part.
    EXPECT_EQ(view.buttons()->errorLabel()->text().toStdString(), *view.warning());
    EXPECT_NE(view.sizeLabel()->text().toStdString().find(" livres no disco"), std::string::npos);
    // Confirming while the warning shows sends nothing to the callback.
    view.confirm();
    EXPECT_TRUE(answers.empty());

    view.freeSpace = [&](const std::string &) { return std::optional<std::int64_t>(estimate + 1000000000); };
    view.refresh();
    EXPECT_FALSE(view.warning());
    // An unknown free space never warns and shows no free part.
    view.freeSpace = [](const std::string &) { return std::optional<std::int64_t>(); };
    view.refresh();
    EXPECT_FALSE(view.warning());
    EXPECT_EQ(view.sizeLabel()->text().toStdString().find("livres"), std::string::npos);
    // The input is not on air in this test, so the notes carry no on-air text.
    EXPECT_EQ(view.notes().find("Ele está no ar"), std::string::npos);
    // The clip is H.264 at the project's size already: nothing to convert, nothing to confirm.
    view.setCodec(ConversionCodec::h264);
    // No plan exists when the source already matches the chosen codec, so there is nothing to
    // confirm.
    EXPECT_FALSE(view.plan());
    EXPECT_EQ(view.resultLabel()->text(), "Este arquivo já está no formato do projeto em H.264: nada a converter.");
    view.confirm();
    EXPECT_TRUE(answers.empty());
    // Switching back to HAP restores a plan, and the next confirm reports HAP exactly once.
    view.setCodec(ConversionCodec::hap);
    view.confirm();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], ConversionCodec::hap);
    // Cancel reports an empty optional through the same callback.
    view.cancel();
    EXPECT_EQ(answers.back(), std::nullopt);
    EXPECT_TRUE(vm.conversion().conversions.empty());
}

} // namespace
