// The audio page, its strips and its two sheets, driven as the operator drives them: against a sound
// system in memory, and end to end against the private sound server.
#include "../main/ControllerTestSupport.h"
#include "PulseRecording.h"
#include "PulseTestServer.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/PulseAudioBackend.h"
#include "SarvondelStudio/audio/views/AudioSheets.h"
#include "SarvondelStudio/audio/views/AudioTab.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/VuMeterView.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/GridRecords.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Collects a combo box's entry texts in index order, so a test can compare a whole picker,
// including its "—" entry, against one list.
QStringList entries(QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Collects a list widget's row texts in row order, which is how the add dialog's capture and
// output lists are checked.
QStringList rows(QListWidget *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Picks the entry showing `text` as the operator does.
void choose(QComboBox *box, const QString &text) {
    // findText gives -1 when no entry matches. The assertion then reports the wanted text and
    // returns from this helper only, so the calling test records the failure and carries on.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // setCurrentIndex alone never emits activated, which Qt sends only for user interaction. The
    // signal is raised by hand so that views listening to it react as they would to a click.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Builds the audio tab on an in-memory sound system. The backend must exist before the view model,
// and the tab is built last from the view model's audio, inputs and composition. The destructor
// undoes this in reverse order.
struct MemoryShow {
    std::shared_ptr<InMemoryAudioBackend> backend = std::make_shared<InMemoryAudioBackend>();
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    // Each input handed to the tab's patch request, in the order the requests came.
    std::vector<InputViewModel *> patched;
    // Counts how many times the tab asked for the add-input dialog.
    int addRequests = 0;
    std::unique_ptr<AudioTab> tab;

    // With withDevices false the backend stays empty, which is how the picker test sees a sound
    // system with no outputs. Otherwise there are two outputs, one capture and "out.main" as the
    // default output.
    explicit MemoryShow(bool withDevices = true) {
        freshDataFolder();
        if (withDevices) {
            backend->addOutput("out.main", "Main Out");
            backend->addOutput("out.phones", "Phones");
            backend->addCapture("mic", "Desk Mic", 1, 48000);
            backend->setDefaultOutput("out.main");
        }
        // The backend is installed globally before MainViewModel is created, so the view model
        // made on the next line starts against this backend.
        AudioSystem::setBackend(backend);
        vm = std::make_unique<MainViewModel>(settings);
        AudioSheetRequests requests;
        requests.addInput = [this] { ++addRequests; };
        requests.patch = [this](InputViewModel *input) { patched.push_back(input); };
        // The selected strip follows these sources: the inputs list, the composition engine, its
        // view model and the grid view.
        AudioSelection selection{vm->inputs(), vm->composition, vm->compositionVM, vm->document().show.gridView};
        tab = std::make_unique<AudioTab>(vm->audio(), selection, requests);
        // A wide 1200 by 800 area. The layout test later narrows the tab to 500 to force wrapping.
        tab->resize(1200, 800);
        tab->show();
    }
    // The tab was built on vm->audio(), so it is destroyed first, while the view model still
    // exists. Only then is the view model shut down.
    ~MemoryShow() {
        tab.reset();
        vm->shutdown(nullptr);
    }
    // Finds a bus strip by comparing its title with busName(id). Gives nullptr when no strip
    // carries that title, which the callers assert against.
    BusStrip *strip(AudioBusId id) {
        for (BusStrip *s : tab->busStrips())
            if (s->title()->text() == QString::fromUtf8(busName(id).data()))
                return s;
        return nullptr;
    }
};

} // namespace

// The master fader works on a 0..1000 scale. For 800, the column volume is 80, the bus gets 0.8,
// and 20·log10(0.8) = -1.94 shows as "-1.9 dB".
TEST(AudioTab, TheMasterColumnDrivesTheMasterBusWhichKeepsItsOwnValues) {
    MemoryShow show;
    AudioTab &tab = *show.tab;
    BusStrip *master = show.strip(AudioBusId::master);
    ASSERT_NE(master, nullptr);
    // Four bus strips: MASTER, BUS A, BUS B and BUS C.
    ASSERT_EQ(tab.busStrips().size(), 4u);

    tab.masterLevel()->setValue(800);
    EXPECT_EQ(show.vm->audio().volume(), 80);
    EXPECT_DOUBLE_EQ(show.vm->audio().mixer()->bus(AudioBusId::master)->volume(), 0.8);
    EXPECT_EQ(master->db()->text(), "-1.9 dB");
    // The strip's own fader leaves the column's slider where it was.
    master->fader()->setValue(1500);
    EXPECT_EQ(master->db()->text(), "+3.5 dB");
    EXPECT_EQ(tab.masterLevel()->value(), 800);
    // 495 becomes volume 49.5, which rounds to 50. The bus gets 0.5 (-6.0 dB) rather than 0.495,
    // which would show -6.1 dB, so the column goes through the whole-number volume.
    tab.masterLevel()->setValue(495);
    EXPECT_EQ(show.vm->audio().volume(), 50);
    EXPECT_EQ(master->db()->text(), "-6.0 dB");

    // "Mudo" mutes the master bus; the strip's MUDO does not tick "Mudo".
    tab.masterMute()->click();
    EXPECT_TRUE(show.vm->audio().mute());
    EXPECT_TRUE(master->muteButton()->isOn());
    master->muteButton()->click();
    EXPECT_FALSE(master->muteButton()->isOn());
    EXPECT_TRUE(tab.masterMute()->isChecked());

    // A device chosen in the column shows on the MASTER strip; one chosen on the strip stays there.
    EXPECT_EQ(entries(tab.masterDevice()), (QStringList{"Main Out", "Phones"}));
    choose(tab.masterDevice(), "Phones");
    EXPECT_EQ(show.vm->audio().selectedAudioDevice(), std::optional<std::string>("Phones"));
    EXPECT_EQ(master->output()->currentText(), "Phones");
    // A device chosen on the strip changes neither the stored selected device nor the column's
    // picker.
    choose(master->output(), "Main Out");
    EXPECT_EQ(show.vm->audio().selectedAudioDevice(), std::optional<std::string>("Phones"));
    EXPECT_EQ(tab.masterDevice()->currentText(), "Phones");

    // "—" on BUS A stores no device.
    BusStrip *a = show.strip(AudioBusId::a);
    EXPECT_EQ(entries(a->output()), (QStringList{"—", "Main Out", "Phones"}));
    choose(a->output(), "Phones");
    EXPECT_EQ(show.vm->audio().mixer()->bus(AudioBusId::a)->outputDevice(), std::optional<std::string>("Phones"));
    choose(a->output(), "—");
    EXPECT_EQ(show.vm->audio().mixer()->bus(AudioBusId::a)->outputDevice(), std::nullopt);

    // The test tone reports itself; "＋ Entrada" asks for the dialog.
    tab.toneButton()->click();
    EXPECT_EQ(show.vm->statusText(), "Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).");
    tab.addInputButton()->click();
    EXPECT_EQ(show.addRequests, 1);
}

// With no outputs, the master picker is empty, while every bus picker and the solo picker still
// offer their single "—".
TEST(AudioTab, WithoutDevicesThePickersOfferOnlyNothing) {
    MemoryShow show(false);
    EXPECT_EQ(show.tab->masterDevice()->count(), 0);
    for (BusStrip *strip : show.tab->busStrips())
        EXPECT_EQ(entries(strip->output()), QStringList{"—"});
    EXPECT_EQ(entries(show.tab->soloStrip()->output()), QStringList{"—"});
}

TEST(AudioTab, TheLayoutWrapsInOrderWithTheColumnFirst) {
    MemoryShow show;
    std::vector<QWidget *> items = show.tab->items();
    // Counts one column, one selected strip, four bus strips, one solo strip and then one strip
    // per mixer input. That puts the selected strip at 1, buses at 2..5 and solo at 6.
    ASSERT_EQ(items.size(), 1u + 1u + 4u + 1u + show.vm->audio().mixer()->inputs().size());
    EXPECT_EQ(items[1], show.tab->selectedStrip());
    EXPECT_EQ(items[6], show.tab->soloStrip());
    // At 500 wide not everything fits on one line. The wait holds until the selected strip sits on
    // the top line and the first bus strip has moved below it.
    show.tab->resize(500, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(items[1]->y() == 0 && items[2]->y() > 0, 5000);
    // Every later item starts on the same line as its predecessor or on a lower one, never higher.
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_GE(items[i]->y(), items[i - 1]->y()) << i;
    // The column stays the first item, at the left edge.
    EXPECT_EQ(items[0]->x(), 0);
}

// With nothing selected, the strip shows only its placeholder texts and no SOLO control. Selecting
// a loaded clip's row brings up the item controls.
TEST(AudioStrips, TheSelectedStripFollowsTheSelection) {
    MemoryShow show;
    TempDir dir;
    SelectedStrip *strip = show.tab->selectedStrip();
    EXPECT_TRUE(strip->texts().contains("Nenhum input selecionado"));
    EXPECT_TRUE(strip->texts().contains("Clique num input da lista para ajustar o áudio dele."));
    EXPECT_FALSE(strip->texts().contains("SOLO"));

    auto project = std::make_shared<Project>();
    // The project holds one generated video, so the inputs list has exactly one row to select.
    project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), "clipe", {}).string()));
    show.vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    auto row = show.vm->inputs().items().front();
    show.vm->inputs().selectedItem.set(row);
    ItemAudio *audio = show.tab->selectedStrip()->itemAudio();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(show.tab->selectedStrip()->texts().contains("SOLO"));
    // Fader 1500 sets the row volume to 1.5, the same scale and dB reading as the bus faders.
    audio->fader()->setValue(1500);
    EXPECT_DOUBLE_EQ(row->volume(), 1.5);
    EXPECT_EQ(audio->db()->text(), "+3.5 dB");
    audio->pgm()->click();
    EXPECT_TRUE(row->audioOn());
    audio->muteButton()->click();
    EXPECT_TRUE(row->muted());
    auto *solo = dynamic_cast<SoloToggle *>(audio->solo());
    ASSERT_NE(solo, nullptr);
    EXPECT_TRUE(solo->button()->toolTip().startsWith("SOLO: ouvir o selecionado no fone."));
    // Turning solo on sets soloSelected on the audio model and switches the button's text colour
    // to black.
    solo->button()->click();
    EXPECT_TRUE(show.vm->audio().soloSelected());
    EXPECT_EQ(solo->button()->buttonStyle().foreground, QColor(Qt::black));
}

// In the grid mode the selected strip follows the grid's selected cell, not the list. Its solo
// plays that cell's sound.
TEST(AudioStrips, InTheGridModeTheSelectedCellIsAdjustedAndPreListened) {
    MemoryShow show;
    MainViewModel &vm = *show.vm;
    TempDir dir;
    MediaMaker::VideoSpec spec;
    spec.withAudio = true;
    spec.width = 160;
    spec.height = 120;
    spec.seconds = 8;
    auto project = std::make_shared<Project>();
    project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), "banda", spec).string()));
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    // Two columns, with a cell only in column 0, give a filled cell and an empty one in the same
    // layer.
    grid->columns = {std::make_shared<CompositionColumn>(), std::make_shared<CompositionColumn>()};
    auto layer = std::make_shared<CompositionLayer>();
    layer->transition = "Cut";
    layer->cells.push_back(std::make_shared<CompositionCell>(grid->columns[0]->id, project->items[0]->id));
    grid->layers.push_back(layer);
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(vm.composition->isEnabled());
    // The test expects triggerCell to return nullopt here. It then waits up to 20 s for that one
    // cell to be playing.
    ASSERT_EQ(vm.composition->triggerCell(layer->id, grid->columns[0]->id, SyncEventCause::operator_), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(vm.composition->playingCount() == 1, 20000);

    // An input selected in the list does not count in the grid mode.
    vm.inputs().selectedItem.set(vm.inputs().items().front());
    SelectedStrip *strip = show.tab->selectedStrip();
    EXPECT_TRUE(strip->texts().contains("Nenhum clipe selecionado"));

    auto filled = vm.compositionVM->cell(layer->id, grid->columns[0]->id);
    auto empty = vm.compositionVM->cell(layer->id, grid->columns[1]->id);
    ASSERT_TRUE(filled && empty);
    vm.compositionVM->select(filled);
    // The cell controls appear after the selection change has passed through, so the test waits
    // for them.
    QTRY_VERIFY_WITH_TIMEOUT(strip->cellAudio() != nullptr, 5000);
    CellAudio *cell = strip->cellAudio();
    // Layer and column are shown counted from 1: the first layer and the first column read "Camada
    // 1 · Coluna 1".
    EXPECT_EQ(cell->place()->text(), "Camada 1 · Coluna 1");
    EXPECT_EQ(cell->title()->text().toStdString(), filled->displayName());
    cell->fader()->setValue(1500);
    EXPECT_DOUBLE_EQ(filled->volume(), 1.5);
    EXPECT_EQ(cell->db()->text(), "+3.5 dB");
    cell->muteButton()->click();
    EXPECT_TRUE(filled->muted());
    // The second click unmutes the cell again, so the solo steps below have sound to hear.
    cell->muteButton()->click();

    // Solo plays the cell's sound and names it; the level read is the cell's.
    vm.audio().soloSelected.set(true);
    EXPECT_EQ(vm.audio().soloSource(), filled->displayName());
    auto feeds = vm.switcher->deckAudio()->soloFeeds();
    EXPECT_FALSE(feeds.empty());
    EXPECT_EQ(feeds, vm.composition->soloFeeds(layer->id, grid->columns[0]->id));
    QTRY_VERIFY_WITH_TIMEOUT(vm.composition->cellPeak(layer->id, grid->columns[0]->id) > 0.05f, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(vm.audio().selectedPeak() > 0.05f, 20000);

    // An empty cell: nothing to adjust, nothing heard, and the level falls away.
    vm.compositionVM->select(empty);
    QTRY_VERIFY_WITH_TIMEOUT(strip->cellAudio() == nullptr, 5000);
    EXPECT_TRUE(strip->texts().contains("Nenhum clipe selecionado"));
    vm.audio().updateMeters();
    EXPECT_EQ(vm.audio().soloSource(), "");
    EXPECT_TRUE(vm.switcher->deckAudio()->soloFeeds().empty());
    QTRY_COMPARE_WITH_TIMEOUT(vm.audio().selectedPeak(), 0.0f, 5000);
}

TEST(AudioStrips, SoloStatusTakesTheFirstRuleThatHolds) {
    MemoryShow show;
    MainViewModel &vm = *show.vm;
    struct Case {
        const char *name;
        std::optional<std::string> error, device;
        bool on;
        std::string source;
        QString status;
    };
    // The cases are listed in rule priority. Each one also breaks a later rule; for example,
    // "error wins" has no device and would otherwise read "Escolha a saída". This shows the
    // earlier rule takes precedence.
    const Case cases[] = {
        {"error wins", "Falha X", std::nullopt, true, "Clipe", "Falha X"},
        {"no device", std::nullopt, std::nullopt, true, "Clipe", "Escolha a saída"},
        {"off", std::nullopt, "Phones", false, "Clipe", "Desligado"},
        {"nothing selected", std::nullopt, "Phones", true, "", "Nada selecionado"},
        {"the source", std::nullopt, "Phones", true, "Clipe", "Clipe"},
    };
    // All four inputs are set on every pass so no case inherits state from the one before. The
    // strip's label must match the static status right away.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vm.audio().soloOutputDevice.set(c.device);
        vm.audio().soloSelected.set(c.on);
        vm.audio().soloSource.set(c.source);
        vm.audio().soloError.set(c.error);
        EXPECT_EQ(SoloStrip::status(vm.audio()), c.status);
        EXPECT_EQ(show.tab->soloStrip()->statusLabel()->text(), c.status);
    }
    // "—" stores no device; the fader is the solo volume.
    vm.audio().soloError.set(std::nullopt);
    choose(show.tab->soloStrip()->output(), "Phones");
    EXPECT_EQ(vm.audio().soloOutputDevice(), std::optional<std::string>("Phones"));
    choose(show.tab->soloStrip()->output(), "—");
    EXPECT_EQ(vm.audio().soloOutputDevice(), std::nullopt);
    // The solo fader uses the same 0..1000 scale: 500 gives volume 0.5 and "-6.0 dB".
    show.tab->soloStrip()->fader()->setValue(500);
    EXPECT_DOUBLE_EQ(vm.audio().soloVolume(), 0.5);
    EXPECT_EQ(show.tab->soloStrip()->db()->text(), "-6.0 dB");
}

TEST(AudioStrips, InputStripsShowTheirStateAndTheProgramStripCannotBeRemoved) {
    MemoryShow show;
    AudioMixerViewModel &mixer = *show.vm->audio().mixer();
    AudioEndpointInfo mic{"Desk Mic", "mic", true, 1, 48000};
    // One input is added with a device the backend has. A second, whose device "Nope" does not
    // exist, is written into the settings and reloaded, giving three strips with the built-in
    // program input first.
    mixer.addInput(mic);
    AudioInputSettings nope;
    nope.name = "Nope";
    nope.deviceName = "Nope";
    mixer.settings()->inputs.push_back(nope);
    mixer.load(mixer.settings());
    const auto &strips = show.tab->inputStrips();
    ASSERT_EQ(strips.size(), 3u);
    InputStrip *program = strips[0];
    InputStrip *desk = strips[1];
    InputStrip *missing = strips[2];
    // The program input has no remove button and a fixed internal description.
    EXPECT_EQ(program->removeButton(), nullptr);
    EXPECT_EQ(program->detail()->text(), "Áudio dos clipes no ar (interno)");
    EXPECT_TRUE(program->error()->isHidden());
    QStringList letters;
    for (SendToggle *send : desk->sends())
        letters << send->button()->text();
    // One send per bus in bus order. A newly added input starts sending to MASTER only.
    EXPECT_EQ(letters, (QStringList{"M", "A", "B", "C"}));
    EXPECT_TRUE(desk->sends()[0]->button()->isOn());
    EXPECT_FALSE(desk->sends()[1]->button()->isOn());
    EXPECT_EQ(desk->sends()[0]->button()->toolTip(), "ch 1 (mono)");
    EXPECT_EQ(desk->detail()->text(), "1 canais");
    EXPECT_EQ(missing->error()->text(), "Dispositivo não encontrado: Nope");
    EXPECT_FALSE(missing->error()->isHidden());

    // Fader 0 shows "-∞ dB" rather than a number.
    desk->fader()->setValue(0);
    EXPECT_EQ(desk->db()->text(), "-∞ dB");
    // The strip's second send maps to mixer input 1, since input 0 is the program input.
    desk->sends()[1]->button()->click();
    EXPECT_TRUE(mixer.inputs()[1]->sends()[1]->enabled());
    desk->patchButton()->click();
    ASSERT_EQ(show.patched.size(), 1u);
    EXPECT_EQ(show.patched[0], mixer.inputs()[1]);

    // A device that goes away shows its error on the strip while it is up.
    EXPECT_TRUE(desk->error()->isHidden());
    // Removing the device from the backend shows the error on the strip only after the change
    // reaches it, so the test waits.
    show.backend->remove("mic");
    QTRY_VERIFY_WITH_TIMEOUT(!desk->error()->isHidden(), 10000);
    EXPECT_TRUE(desk->error()->text().contains("Desk Mic")) << desk->error()->text().toStdString();

    // The dirty flag is cleared first so the removal alone must set it. The strip list shrinks
    // after the click, so the test waits for it.
    show.vm->isDirty.set(false);
    missing->removeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(show.tab->inputStrips().size(), 2u, 5000);
    EXPECT_EQ(mixer.settings()->inputs.size(), 2u);
    EXPECT_TRUE(show.vm->isDirty());
}

TEST(AudioSheets, ThePatchSheetRenamesAndPatchesEveryBus) {
    MemoryShow show;
    AudioMixerViewModel &mixer = *show.vm->audio().mixer();
    mixer.addInput(AudioEndpointInfo{"Desk Mic", "mic", true, 1, 48000});
    InputViewModel *input = mixer.inputs()[1];
    int closed = 0;
    {
        // The sheet holds rows for the four buses in order. Row 2 is BUS B, and its pickers are
        // built from the input's single channel.
        AudioPatchView sheet(input, [&] { ++closed; });
        sheet.show();
        EXPECT_EQ(sheet.nameField()->text(), "Desk Mic");
        QStringList buses;
        for (SendRow *row : sheet.rows())
            buses << row->toggle()->text();
        EXPECT_EQ(buses, (QStringList{"MASTER", "BUS A", "BUS B", "BUS C"}));
        SendRow *b = sheet.rows()[2];
        EXPECT_EQ(entries(b->left()), QStringList{"Canal 1"});
        // The right picker adds "= esquerdo (mono)" before the channels. Choosing it stores -1 as
        // the send's right channel.
        EXPECT_EQ(entries(b->right()), (QStringList{"= esquerdo (mono)", "Canal 1"}));
        b->toggle()->click();
        EXPECT_TRUE(input->sends()[2]->enabled());
        choose(b->right(), "= esquerdo (mono)");
        EXPECT_EQ(input->sends()[2]->right(), -1);
        // Send volume 500 gives 0.5 and "-6.0 dB", the same as the strips.
        b->volume()->setValue(500);
        EXPECT_DOUBLE_EQ(input->sends()[2]->volume(), 0.5);
        EXPECT_EQ(b->db()->text(), "-6.0 dB");

        // A blank name keeps the old one; blanks around a name are dropped; "Fechar" confirms, then closes.
        sheet.nameField()->setText("  \t ");
        sheet.close();
        EXPECT_EQ(input->name(), "Desk Mic");
        sheet.nameField()->setText("  Púlpito\t");
        sheet.closeButton()->click();
        EXPECT_EQ(input->name(), "Púlpito");
        EXPECT_EQ(closed, 2);
    }
    // A second visit shows the current name again.
    AudioPatchView again(input, [] {});
    EXPECT_EQ(again.nameField()->text(), "Púlpito");
}

TEST(AudioSheets, TheAddDialogListsCapturesOrOutputsAndReportsTheChoice) {
    MemoryShow show;
    std::vector<std::optional<AudioEndpointInfo>> results;
    // The dialog opens on captures. Switching to loopback lists the outputs, and each switch
    // selects the first row.
    AddAudioInputView dialog(show.backend, [&](std::optional<AudioEndpointInfo> device) { results.push_back(device); });
    dialog.show();
    EXPECT_EQ(rows(dialog.listView()), QStringList{"Desk Mic · 1 ch"});
    EXPECT_EQ(dialog.listView()->currentRow(), 0);
    dialog.loopbackButton()->click();
    EXPECT_EQ(rows(dialog.listView()), (QStringList{"Main Out · 2 ch", "Phones · 2 ch"}));
    EXPECT_EQ(dialog.listView()->currentRow(), 0);
    dialog.listView()->setCurrentRow(1);
    // OK reports the selected endpoint: row 1 is Phones, uid "out.phones", not a capture. Cancel
    // then reports nullopt.
    dialog.buttons()->okButton()->click();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->uid, "out.phones");
    EXPECT_FALSE(results[0]->isCapture);
    dialog.buttons()->cancelButton()->click();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1]);

    // Nothing to choose: "Adicionar" does nothing.
    show.backend->remove("mic");
    dialog.captureButton()->click();
    EXPECT_EQ(dialog.listView()->count(), 0);
    dialog.buttons()->okButton()->click();
    EXPECT_EQ(results.size(), 2u);
}

TEST(AudioSheets, TextsSpeakOfThisPlatform) {
    MemoryShow show;
    AddAudioInputView dialog(show.backend, [](std::optional<AudioEndpointInfo>) {});
    QStringList texts;
    // Gathers the tooltips of every widget, plus label texts, in the tab and in the dialog. " Mac"
    // with its leading space matches the word at a word start.
    for (QWidget *root : {static_cast<QWidget *>(show.tab.get()), static_cast<QWidget *>(&dialog)})
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            texts << widget->toolTip();
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
        }
    ASSERT_TRUE(texts.join('\n').contains("PulseAudio")) << "the loopback help is among the texts";
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains("macOS") || text.contains(" Mac")) << text.toStdString();
}

// Runs against the private sound server. The test relies on it offering a "Sine 440" source and a
// "PA Bus A" output.
TEST(AudioViewsOnServer, TheDialogAddsTheSineSourceWhosePatchSetsTheBusLevel) {
    PulseTestServer server;
    ASSERT_EQ(server.failure(), "");
    auto backend = PulseAudioBackend::create();
    ASSERT_TRUE(backend->waitUntilReady(20));
    freshDataFolder();
    AudioSystem::setBackend(backend);
    AppSettings settings;
    MainViewModel vm(settings);
    // Empty requests: this test opens its sheets itself.
    AudioTab tab(vm.audio(), {vm.inputs(), vm.composition, vm.compositionVM, vm.document().show.gridView}, {});
    tab.show();

    std::optional<AudioEndpointInfo> chosen;
    AddAudioInputView dialog(backend, [&](std::optional<AudioEndpointInfo> device) { chosen = device; });
    dialog.show();
    EXPECT_TRUE(rows(dialog.listView()).contains("Sine 440 · 1 ch"));
    dialog.loopbackButton()->click();
    EXPECT_TRUE(rows(dialog.listView()).contains("PA Bus A · 2 ch"));
    dialog.captureButton()->click();
    dialog.listView()->setCurrentRow(int(rows(dialog.listView()).indexOf("Sine 440 · 1 ch")));
    dialog.buttons()->okButton()->click();
    ASSERT_TRUE(chosen);
    vm.audio().mixer()->addInput(*chosen);
    ASSERT_EQ(tab.inputStrips().size(), 2u);
    InputStrip *sine = tab.inputStrips()[1];
    EXPECT_EQ(sine->sends()[0]->button()->toolTip(), "ch 1 (mono)");

    // The sine (peak 0.5) sent to BUS A, which plays on "PA Bus A".
    BusStrip *busA = tab.busStrips()[1];
    choose(busA->output(), "PA Bus A");
    AudioPatchView patch(vm.audio().mixer()->inputs()[1], [] {});
    SendRow *a = patch.rows()[1];
    a->toggle()->click();
    // The sine peaks at 0.5, so send volume 500 should read about 0.25 on the BUS A monitor.
    // Volume 1000 should read about 0.5.
    a->volume()->setValue(500);
    Recorder monitor(*backend, "bus_a.monitor");
    ASSERT_EQ(monitor.error, "");
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(typicalPeak(monitor.fresh(0.3)) - 0.25f) < 0.03f, 20000);
    a->volume()->setValue(1000);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(typicalPeak(monitor.fresh(0.3)) - 0.5f) < 0.05f, 20000);

    // "—": BUS A plays nowhere.
    choose(busA->output(), "—");
    QTRY_VERIFY_WITH_TIMEOUT(peakOf(monitor.fresh(0.3)) < 0.001f, 20000);
    vm.shutdown(nullptr);
}
