/*
 * Tests NdiRuntime, which builds candidate libndi paths from environment folders, the program's
 * lib folder and fixed system folders. It accepts a file only when the file, and the folder
 * holding it, pass ownership and write-permission checks. It then loads one library and keeps the
 * loaded path, an error text and log lines for the rest of the process. Each NdiLoaderScenario
 * test therefore runs only when DORV_NDI_SCENARIO names it. It points NDI_RUNTIME_DIR_V6, V5 or V4
 * at fake runtime folders before the first call. The scenarios cover a missing runtime, a failing
 * initialize, missing functions, a linked file and writable files.
 */
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/outputs/NdiSender.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/sources/AddInputModel.h"
#include "SarvondelStudio/sources/LiveSourceProviders.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiReceiver.h"
#include "SarvondelStudio/sources/NdiRuntime.h"
#include "SarvondelStudio/sources/views/AddInputDialogView.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"
#include "tests/support/core/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace dorv::sources {
namespace {

namespace fs = std::filesystem;

// Loading happens once per process: a scenario runs only in the process started for it.
bool chosen(const char *scenario) {
    // getenv gives null when the variable is unset, and then no scenario runs.
    const char *wanted = std::getenv("DORV_NDI_SCENARIO");
    return wanted && std::string(wanted) == scenario;
}

// Path of one of the fake runtime folders kept under the test's fake NDI root.
std::string variant(const std::string &name) {
    return test::fakeNdiRoot + "/" + name;
}

// The first folder is trimmed of blanks, and the repeated "/opt/shared" appears once.
// "/opt/studio/bin" yields its sibling "/opt/studio/lib". Each folder contributes three names,
// hence the loop's step of three.
TEST(NdiRuntime, CandidatesComeFromTrustedFoldersOnly) {
    auto paths = NdiRuntime::candidatePaths("  /opt/ndi6\n", "/opt/shared", "/opt/shared", "/opt/studio/bin",
                                            "x86_64-linux-gnu");
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < paths.size(); i += 3)
        folders.push_back(fs::path(paths[i]).parent_path().string());
    EXPECT_EQ(folders, (std::vector<std::string>{"/opt/ndi6", "/opt/shared", "/opt/studio/lib", "/usr/local/lib",
                                                 "/usr/lib/x86_64-linux-gnu", "/usr/lib"}));
    // Within a folder, versions are tried newest first: .so.6, then .so.5, then .so.4.
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
              (std::vector<std::string>{"/opt/ndi6/libndi.so.6", "/opt/ndi6/libndi.so.5", "/opt/ndi6/libndi.so.4"}));
    // With a blank folder, null second and third folders, and an empty program folder, the list
    // begins at /usr/local/lib.
    EXPECT_EQ(NdiRuntime::candidatePaths(" \t", nullptr, nullptr, "", "").front(), "/usr/local/lib/libndi.so.6");

    test::TempDir dir;
    // trusted answers with a resolved path, so expectations are built on the canonical folder.
    const fs::path real = fs::canonical(dir.path());
    auto file = dir.write("libndi.so.6", "x");
    // Neither the file nor the folder grants write to group or others.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir.file("link.so"));
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(NdiRuntime::trusted(file.string()), (real / "libndi.so.6").string());
    // A link is judged, and answered, by what it points at.
    EXPECT_EQ(NdiRuntime::trusted(dir.file("link.so").string()), (real / "libndi.so.6").string());
    // A folder, or a file that does not exist, gives nullopt.
    EXPECT_FALSE(NdiRuntime::trusted(dir.path().string()));
    EXPECT_FALSE(NdiRuntime::trusted(dir.file("absent.so").string()));
    // Writable by others than the owner: the file, or the folder that holds it.
    for (fs::perms write : {fs::perms::others_write, fs::perms::group_write}) {
        fs::permissions(file, write, fs::perm_options::add);
        EXPECT_FALSE(NdiRuntime::trusted(file.string()));
        EXPECT_FALSE(NdiRuntime::trusted(dir.file("link.so").string()));
        fs::permissions(file, write, fs::perm_options::remove);
        fs::permissions(dir.path(), write, fs::perm_options::add);
        EXPECT_FALSE(NdiRuntime::trusted(file.string()));
        fs::permissions(dir.path(), write, fs::perm_options::remove);
        EXPECT_TRUE(NdiRuntime::trusted(file.string()));
    }
    // Root's files in root's folders are trusted too.
    EXPECT_EQ(NdiRuntime::trusted("/etc/passwd"), "/etc/passwd");
}

TEST(NdiLoaderScenario, Missing) {
    if (!chosen("Missing"))
        GTEST_SKIP() << "runs in its own process (DORV_NDI_SCENARIO=Missing)";
    test::TempDir empty;
    ::setenv("NDI_RUNTIME_DIR_V6", empty.path().c_str(), 1);
    // This first call does the loading. The empty V6 folder, and the folders after it, hold no
    // library.
    EXPECT_FALSE(NdiRuntime::functions());
    EXPECT_EQ(NdiRuntime::error(), "libndi.so não encontrada (NDI Runtime não instalado).");
    EXPECT_NE(
        test::logText("ndi.log").find("runtime unavailable: libndi.so não encontrada (NDI Runtime não instalado)."),
        std::string::npos);
    // Without a runtime, constructing a receiver throws rather than yielding an unusable object.
    EXPECT_THROW(NdiReceiver("CAM 1"), NdiUnavailable);

    // The layer shows the install text: the registered factories say NDI is unavailable.
    auto registry = std::make_shared<LayerRegistry>();
    installProviders(*registry);
    // The registered factories report NDI as unavailable, so the NDI layer is still built but
    // carries NdiUnavailable's message as its error.
    EXPECT_FALSE(registry->providers().ndiAvailable());
    auto item = MediaItem::fromComposite("Show");
    item->layers = {std::make_shared<CompositeLayer>([](LayerData &d) {
        d.kind = LayerSourceKind::ndi;
        d.source = "STAGE (Cam)";
    })};
    auto renderer = CompositeRenderer::make(item, registry);
    ASSERT_EQ(renderer->layers().size(), 1u);
    EXPECT_EQ(renderer->layers()[0]->error(), std::string(NdiUnavailable().what()));
    // retire() returns a disposer, which is called at once.
    renderer->retire()();

    std::vector<std::shared_ptr<MediaItem>> results;
    // The callback collects the items the dialog creates when OK is pressed.
    AddInputDialogView dialog(30, [&](std::shared_ptr<MediaItem> item) { results.push_back(item); });
    dialog.show();
    dialog.activateWindow();
    // Waits until the window is shown, so the clicks reach a visible widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.model().mode(), AddInputModel::Mode::capture);
    QTest::mouseClick(dialog.tab(AddInputModel::Mode::ndi), Qt::LeftButton);
    EXPECT_EQ(dialog.ndiCountLabel()->text(), "NDI Runtime não encontrado");
    EXPECT_FALSE(dialog.ndiList()->isEnabled());
    std::string hint = dialog.ndiHintLabel()->text().toStdString();
    EXPECT_NE(hint.find("\nDetalhe: libndi.so não encontrada"), std::string::npos);
    // The hint's checked locations begin with the V6 folder's .so.6 path, followed by "; ".
    EXPECT_NE(hint.find("\nLocais verificados: " + empty.path().string() + "/libndi.so.6; "), std::string::npos);
    // A name can still be typed without a runtime; the surrounding spaces are trimmed in the
    // created NDI item.
    QTest::keyClicks(dialog.ndiNameField(), "  PC (Camera 2) ");
    QTest::mouseClick(dialog.buttons()->okButton(), Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->kind, MediaKind::ndi);
    EXPECT_EQ(results[0]->name, "PC (Camera 2)");
}

TEST(NdiLoaderScenario, NoCapture) {
    if (!chosen("NoCapture"))
        GTEST_SKIP() << "runs in its own process";
    ::setenv("NDI_RUNTIME_DIR_V6", variant("nocapture").c_str(), 1);
    ::setenv("NDI_RUNTIME_DIR_V5", variant("complete").c_str(), 1);
    ASSERT_TRUE(NdiRuntime::functions());
    EXPECT_FALSE(NdiRuntime::error());
    // The V6 folder's library is passed over, and the .so.6 in the V5 folder is loaded instead,
    // with no error kept.
    EXPECT_EQ(NdiRuntime::path(), variant("complete") + "/libndi.so.6");
    EXPECT_TRUE(NdiRuntime::canSend());
    // The log names the loaded path and the version text the library reports.
    EXPECT_NE(test::logText("ndi.log").find("runtime loaded: " + variant("complete") + "/libndi.so.6 (Fake NDI 6.0)"),
              std::string::npos);
}

TEST(NdiLoaderScenario, InitFalse) {
    if (!chosen("InitFalse"))
        GTEST_SKIP() << "runs in its own process";
    ::setenv("NDI_RUNTIME_DIR_V6", variant("initfalse").c_str(), 1);
    ::setenv("NDI_RUNTIME_DIR_V5", variant("complete").c_str(), 1);
    // A false initialize stops the search: the V5 folder's complete library is not tried, and the
    // failing file stays as the path.
    EXPECT_FALSE(NdiRuntime::functions());
    EXPECT_EQ(NdiRuntime::error(), "NDIlib.initialize() retornou false (CPU sem suporte?).");
    EXPECT_EQ(NdiRuntime::path(), variant("initfalse") + "/libndi.so.6");
    EXPECT_NE(test::logText("ndi.log").find("runtime " + variant("initfalse") +
                                            "/libndi.so.6: NDIlib.initialize() retornou false (CPU sem suporte?)."),
              std::string::npos);
}

TEST(NdiLoaderScenario, NoSend) {
    if (!chosen("NoSend"))
        GTEST_SKIP() << "runs in its own process";
    ::setenv("NDI_RUNTIME_DIR_V6", variant("nosend").c_str(), 1);
    ASSERT_TRUE(NdiRuntime::functions());
    // The runtime loads, but sending is reported as unsupported.
    EXPECT_FALSE(NdiRuntime::canSend());
    // create() must throw; FAIL catches a sender being made.
    try {
        NdiSender::create("Program");
        FAIL() << "a runtime that cannot send made a sender";
    } catch (const NdiSendError &error) {
        EXPECT_EQ(error.kind, NdiSendError::Kind::sendUnsupported);
        EXPECT_EQ(std::string(error.what()),
                  std::string("O NDI Runtime instalado não envia vídeo. Atualize o NDI Runtime (") +
                      ndiDownloadAddress + ").");
    }
    NdiFinder finder; // finding and receiving still work
    finder.stop();
}

TEST(NdiLoaderScenario, NoExtras) {
    if (!chosen("NoExtras"))
        GTEST_SKIP() << "runs in its own process";
    ::setenv("NDI_RUNTIME_DIR_V6", variant("noextras").c_str(), 1);
    ASSERT_TRUE(NdiRuntime::functions());
    // A missing optional function leaves its pointer null without failing the load, and the log
    // shows "(?)" in place of a version.
    EXPECT_FALSE(NdiRuntime::functions()->recvGetPerformance);
    EXPECT_NE(test::logText("ndi.log").find("libndi.so.6 (?)"), std::string::npos);
}

TEST(NdiLoaderScenario, Linked) {
    if (!chosen("Linked"))
        GTEST_SKIP() << "runs in its own process";
    // The candidate is a link to a trusted runtime: the file checked is the file loaded and named.
    test::TempDir folder;
    // Canonical target, since the loader reports and logs the resolved file rather than the link's
    // own path.
    const std::string target = fs::canonical(variant("complete") + "/libndi.so.6").string();
    fs::create_symlink(target, folder.file("libndi.so.6"));
    ::setenv("NDI_RUNTIME_DIR_V6", folder.path().c_str(), 1);
    ASSERT_TRUE(NdiRuntime::functions()) << NdiRuntime::error().value_or("");
    EXPECT_EQ(NdiRuntime::path(), target);
    EXPECT_NE(test::logText("ndi.log").find("runtime loaded: " + target + " (Fake NDI 6.0)"), std::string::npos);
}

TEST(NdiLoaderScenario, WorldWritable) {
    if (!chosen("WorldWritable"))
        GTEST_SKIP() << "runs in its own process";
    test::TempDir unsafe;
    // The V6 copy is open to everyone, and the V5 copy is owner-only but sits in a folder that
    // everyone may write.
    fs::copy_file(variant("complete") + "/libndi.so.6", unsafe.file("libndi.so.6"));
    fs::permissions(unsafe.file("libndi.so.6"), fs::perms::all);
    // A protected file in a folder others may write: anyone could put another file under its name.
    test::TempDir shared;
    fs::copy_file(variant("complete") + "/libndi.so.6", shared.file("libndi.so.6"));
    fs::permissions(shared.file("libndi.so.6"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(shared.path(), fs::perms::all);
    ::setenv("NDI_RUNTIME_DIR_V6", unsafe.path().c_str(), 1);
    ::setenv("NDI_RUNTIME_DIR_V5", shared.path().c_str(), 1);
    ::setenv("NDI_RUNTIME_DIR_V4", variant("complete").c_str(), 1);
    ASSERT_TRUE(NdiRuntime::functions());
    // Both copies are rejected, so loading reaches the V4 folder's library.
    EXPECT_EQ(NdiRuntime::path(), variant("complete") + "/libndi.so.6");
}

} // namespace
} // namespace dorv::sources
