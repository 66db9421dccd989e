// Names and texts that come from outside (an input renamed over the control API, an OSC datagram's
// address, the clips of a grid) are shown as written in every label of the main window: none is read as
// markup.
#include "MainWindowFixture.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/live/OscCodec.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/remote/OscViewModel.h"
#include "SarvondelStudio/remote/views/OscSection.h"
#include "core/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Each renders as markup when a label reads it as rich text; `<img>` is left out on purpose: rendered, it
// would load the file it names.
const std::string bold = "<b>Câmera</b>";
const std::string italic = "<i>Palco</i> & <u>PA</u>";

// Every label of every window that shows `text` (as written: with its angle brackets). A one-line label
// that cuts its text with an ellipsis draws it as written, never as markup.
int labelsShowing(const std::string &text) {
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *label = qobject_cast<QLabel *>(widget))
            count += label->text().contains(QString::fromStdString(text));
        else if (auto *elided = dynamic_cast<ElidedLabel *>(widget))
            count += elided->shownText().contains(QString::fromStdString(text));
    return count;
}

// The labels that would render their text as markup.
std::vector<std::string> richLabels() {
    std::vector<std::string> out;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *label = qobject_cast<QLabel *>(widget))
            if (label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                out.push_back(label->objectName().toStdString() + ": " + label->text().toStdString());
    return out;
}

void sendOsc(int port, const std::string &address) {
    const auto bytes = OscCodec::encode({address, {}});
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(std::uint16_t(port));
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
}

} // namespace

TEST(PlainTextLabels, NamesFromTheApiAndOscAddressesShowAsWritten) {
    MainWindowFixture w;
    w.vm->inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", bold), false);
    w.vm->inputs().addLiveInput(MediaItem::fromSolidColor("#FF40A020", "Segunda"), false);
    ASSERT_EQ(w.run("SetInputName", {{"input", "2"}, {"value", italic}}), std::nullopt);
    ASSERT_EQ(w.run("PreviewInput", {{"input", "1"}}), std::nullopt);
    ASSERT_EQ(w.run("Cut"), std::nullopt);
    ASSERT_EQ(w.run("PreviewInput", {{"input", "2"}}), std::nullopt);

    const int port = freeLoopbackPort(SOCK_DGRAM);
    w.vm->remote().osc->setPort(port);
    w.vm->remote().osc->setEnabled(true);
    ASSERT_TRUE(w.vm->remote().osc->host().isRunning());
    // The OSC card as the settings panel shows it, whose status quotes the last address received (it
    // refreshes every second).
    OscSection card(*w.vm->remote().osc);
    card.show();
    const std::string address = "/<b>osc</b>";
    ASSERT_TRUE(eventually([&] {
        sendOsc(port, address);
        return labelsShowing(address) > 0;
    })) << w.vm->remote().osc->statusText();

    // Both decks name their input, the list shows both rows.
    EXPECT_TRUE(eventually([&] { return labelsShowing(bold) >= 1 && labelsShowing(italic) >= 1; }));
    EXPECT_EQ(richLabels(), std::vector<std::string>{});
}

TEST(PlainTextLabels, GridDeckRowsShowClipNamesAsWritten) {
    MainWindowFixture w;
    TempDir dir;
    auto project = std::make_shared<Project>();
    project->settings->output->setCanvasSize({320, 180});
    auto clip = MediaItem::fromFile(colourClip(dir.path(), "red", 8).string());
    clip->name = bold;
    project->items.push_back(clip);
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    grid->columns.push_back(std::make_shared<CompositionColumn>());
    auto layer = std::make_shared<CompositionLayer>();
    layer->transition = "Cut";
    layer->cells.push_back(std::make_shared<CompositionCell>(grid->columns[0]->id, clip->id));
    grid->layers.push_back(layer);
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;
    w.vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(eventually([&] { return w.controller->gridRunning(); }));

    const Uuid column = w.vm->composition->model()->columns[0]->id;
    ASSERT_EQ(w.vm->composition->triggerColumn(column, SyncEventCause::operator_), std::nullopt);
    // The grid's deck row names the clip on air.
    EXPECT_TRUE(eventually([&] { return labelsShowing(bold) >= 1; }, 30));
    EXPECT_EQ(richLabels(), std::vector<std::string>{});
}

TEST(PlainTextLabels, PlainLabelsKeepMarkupAsText) {
    PlainLabel made(QString::fromStdString(bold));
    EXPECT_EQ(made.textFormat(), Qt::PlainText);
    made.setText(QString::fromStdString(italic));
    EXPECT_EQ(made.text(), QString::fromStdString(italic));
    // A tip of data is shown as written too; a tip without markup stays as it is.
    EXPECT_EQ(plainToolTip("Saída 2"), "Saída 2");
    const QString tip = plainToolTip(QString::fromStdString(bold));
    EXPECT_TRUE(tip.contains("&lt;b&gt;")) << tip.toStdString();
}
