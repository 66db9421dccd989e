// The "Sincronia" tab on a real controller and main window: this computer's and the media settings
// applied through the controller, the link and checklist sections, and a conflict decision stored.
#include "SyncViewsFixture.h"

#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncSettings.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"
#include "SarvondelStudio/sync/views/SyncConflictsView.h"
#include "SarvondelStudio/sync/views/SyncMediaSection.h"
#include "SarvondelStudio/sync/views/SyncPeersSection.h"
#include "SarvondelStudio/sync/views/SyncTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Bumps the showTabRequest counter so its change is seen as a new request, and lets queued events
// run. It then reads the tool panel's current page, which is nullptr when that page is not a
// SyncTab.
SyncTab *openTab(SyncViewsFixture &f) {
    f.sync().showTabRequest.set(f.sync().showTabRequest() + 1);
    QCoreApplication::processEvents();
    return dynamic_cast<SyncTab *>(f.controller->view()->toolPanel()->page());
}

// The settings as stored in the application's settings file.
SyncSettings storedSync() {
    // Reads the settings file back from disk, so the checks see what was saved rather than what
    // the widgets hold. The sync part is decoded with SyncJson.
    AppSettings stored = SettingsService::load(SettingsService::path());
    return SyncJson::decode<SyncSettings>(stored.sync);
}

// Only a visible button counts, so a hidden one with the same text is skipped. Returns nullptr
// when none matches.
DVButton *buttonIn(QWidget *root, const QString &text) {
    for (auto *button : root->findChildren<DVButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

// The texts of the visible DVButtons below root, in findChildren order. The tests use them to
// compare a section's offered actions as a whole.
std::vector<QString> visibleButtons(QWidget *root) {
    std::vector<QString> texts;
    for (auto *button : root->findChildren<DVButton *>())
        if (button->isVisible())
            texts.push_back(button->text());
    return texts;
}

} // namespace

TEST(SyncTab, ThisComputerApplyStoresSyncSettingsAndReachesTheEngine) {
    SyncViewsFixture f;
    SyncTab *tab = openTab(f);
    ASSERT_NE(tab, nullptr) << "the badge's request shows the Sincronia tab";
    SyncThisComputerSection *section = tab->thisComputerSection();
    EXPECT_EQ(section->pinField()->echoMode(), QLineEdit::Password) << "the PIN is never shown";
    EXPECT_FALSE(section->enabledBox()->isChecked()) << "loaded from the stored settings when shown";

    // Spaces around both values show which field is trimmed: the name becomes "Palco B" while the
    // PIN " 12 " is stored with its spaces.
    section->nameField()->setText("  Palco B  ");
    section->pinField()->setText(" 12 ");
    section->rejoinBox()->setChecked(false);
    section->applyButton()->click();

    SyncSettings stored = storedSync();
    EXPECT_EQ(stored.machineName, "Palco B") << "the name is trimmed";
    EXPECT_EQ(stored.pin, " 12 ") << "the PIN is kept as typed";
    EXPECT_FALSE(stored.autoRejoin);
    EXPECT_FALSE(stored.enabled);
    ASSERT_TRUE(f.sync().engine());
    // The new name reaches the engine's status later than the file, so it is polled rather than
    // read once.
    EXPECT_TRUE(waitFor([&] { return f.sync().status().machineName == "Palco B"; }))
        << "the running engine announces the new name";

    // A short PIN is kept (partners may rely on one) but the note beside it turns to the warning colour,
    // and Aplicar says so in the status line.
    EXPECT_EQ(section->pinNote()->text().toStdString(), SyncViewTexts::pinNote);
    EXPECT_TRUE(section->pinNote()->isVisibleTo(section));
    EXPECT_EQ(section->pinNote()->palette().color(QPalette::WindowText), Theme::warn());
    EXPECT_EQ(f.vm->statusText(),
              "Sincronia: ajustes aplicados. Atenção: a senha tem menos de 6 caracteres e pode ser adivinhada.");
    // "482913" has six characters, the length at which shortPin turns false. The note therefore
    // goes back to the muted colour before Aplicar is clicked again.
    section->pinField()->setText("482913");
    EXPECT_EQ(section->pinNote()->palette().color(QPalette::WindowText), Theme::muted());
    section->applyButton()->click();
    EXPECT_EQ(f.vm->statusText(), "Sincronia: ajustes aplicados.");

    // Unapplied edits go when the card is shown again.
    section->nameField()->setText("rascunho");
    // Hiding and showing the section reloads it from the stored settings, so the typed "rascunho"
    // is dropped.
    section->hide();
    section->show();
    EXPECT_EQ(section->nameField()->text(), "Palco B");
}

TEST(SyncTab, MediaSectionAppliesItsValuesAndSavesFineCorrectionAtOnce) {
    SyncViewsFixture f;
    SyncMediaSection *media = openTab(f)->mediaSection();
    // chooseFolder answers with whatever next holds when a button is clicked. Assigning next later
    // changes the folder the following Escolher… picks.
    std::optional<std::string> next = "/srv/pendrive";
    media->chooseFolder = [&] { return next; };
    EXPECT_EQ(media->mediaFolderLabel()->toolTip().isEmpty(), false);
    EXPECT_FALSE(media->defaultRecordButton()->isVisible()) << "no 'Padrão' while the project's folder is used";
    EXPECT_EQ(media->recordFolderLabel()->text(), "Pasta de gravação do projeto");

    DVButton *add = buttonIn(media, "Adicionar pasta…");
    ASSERT_NE(add, nullptr);
    // Two clicks with the same answer check that a folder already in the list is not added a
    // second time.
    add->click();
    add->click();
    EXPECT_EQ(media->searchFolders(), (std::vector<std::string>{"/srv/pendrive"})) << "a folder is listed once";

    next = "/srv/gravacoes";
    std::vector<DVButton *> choose;
    for (auto *button : media->findChildren<DVButton *>())
        if (button->text() == "Escolher…")
            choose.push_back(button);
    // The second Escolher… is taken as the recording folder's: after it, 'Padrão' appears and
    // recordFolder holds "/srv/gravacoes".
    ASSERT_EQ(choose.size(), 2u);
    choose[1]->click();
    EXPECT_TRUE(media->defaultRecordButton()->isVisible());
    // "-5" checks the negative case, which is stored as 0, meaning no limit.
    media->limitField()->setText("-5");
    media->recordAlongBox()->setChecked(false);
    media->applyButton()->click();

    SyncSettings stored = storedSync();
    EXPECT_EQ(stored.transferLimitOnAirMBps, 0) << "a negative limit is stored as no limit";
    EXPECT_EQ(stored.searchFolders, (std::vector<std::string>{"/srv/pendrive"}));
    EXPECT_EQ(stored.recordFolder, "/srv/gravacoes");
    EXPECT_EQ(stored.mediaFolder, "") << "the default folder is never written";
    EXPECT_FALSE(stored.recordWithMaster);
    // Reshowing reloads the fields from storage, so the limit field shows the saved 0, not the
    // typed -5.
    media->hide();
    media->show();
    EXPECT_EQ(media->limitField()->value(), 0);

    media->defaultRecordButton()->click();
    EXPECT_EQ(media->recordFolderLabel()->text(), "Pasta de gravação do projeto");

    // Unlike the other fields, fine correction needs no Aplicar: unchecking it must reach the
    // settings file at once.
    ASSERT_TRUE(media->fineCorrectionBox()->isChecked());
    media->fineCorrectionBox()->setChecked(false);
    EXPECT_FALSE(SettingsService::load(SettingsService::path()).syncFineCorrection) << "saved at once";
}

TEST(SyncTab, LinkAndChecklistSectionsFollowTheController) {
    SyncViewsFixture f;
    SyncTab *tab = openTab(f);
    SyncLinkSection *link = tab->linkSection();
    EXPECT_EQ(link->roleLabel()->text(), "Independente (sem ligação)");
    EXPECT_EQ(visibleButtons(link), (std::vector<QString>{"Abrir log"}));

    // copyingMedia makes the take-over button show but stay disabled. The markup-like message
    // checks that the engine's text is not rendered as rich text.
    SyncStatus slave = SyncViewsFixture::linked(SyncRole::slave);
    slave.copyingMedia = true;
    slave.message = "<b>mensagem</b>";
    f.setStatus(slave);
    EXPECT_EQ(link->roleLabel()->text(), "SLAVE de Palco A");
    DVButton *takeOver = buttonIn(link, "Assumir como master");
    ASSERT_NE(takeOver, nullptr);
    EXPECT_FALSE(takeOver->isEnabled()) << "not while the media are still copying";
    // text() returns the raw string whatever the format, so the check reads textFormat to tell
    // plain from rich display.
    bool plainMessage = false;
    for (auto *label : link->findChildren<QLabel *>())
        if (label->text() == "<b>mensagem</b>" && label->isVisible())
            plainMessage = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plainMessage) << "the engine's message is shown as written";

    SyncChecklistSection *checklist = tab->checklistSection();
    // An empty link list plus one warning and one info item locally: only the warning is expected
    // in the verdict's count, giving "1 ponto(s)". processEvents lets the section apply the new
    // lists before its labels are read.
    f.sync().linkChecklist.set({});
    f.sync().localChecklist.set({{"disk", ChecklistState::warning, "pouco disco"}, {"a", ChecklistState::info, "i"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(checklist->verdictLabel()->text(), "1 ponto(s) para conferir");
    bool linkHeading = false, localHeading = false;
    for (auto *label : checklist->findChildren<QLabel *>()) {
        linkHeading |= label->isVisible() && label->text() == "Ligação";
        localHeading |= label->isVisible() && label->text() == "Este computador";
    }
    EXPECT_FALSE(linkHeading) << "an empty link list has no heading";
    EXPECT_TRUE(localHeading);
}

TEST(SyncTab, ConflictDecisionIsStoredForThePartner) {
    Uuid partner = Uuid::random();
    // The store is seeded with a known partner marked as the last one, so the conflict decision
    // has a partner to be stored for.
    SyncViewsFixture f([&](SyncStore &store) {
        store.partner(partner, "Palco A", "Linux");
        store.data().lastPartnerId = partner;
    });
    SyncStatus slave = SyncViewsFixture::linked(SyncRole::slave);
    SyncConflict conflict;
    conflict.ref.kind = ResourceKind::ndi;
    conflict.ref.remote = "PALCO (Camera 1)";
    conflict.ref.label = "PALCO (Camera 1)";
    conflict.ref.itemName = "Câmera 1";
    conflict.blocking = true;
    conflict.id = conflict.ref.scope();
    slave.conflicts = {conflict};
    f.setStatus(slave);

    f.controller->router.setSheet(Sheet::of(Sheet::Kind::syncConflicts));
    SyncConflictsView *sheet = nullptr;
    // The sheet may sit inside the main view or inside a separate sheet dialog, so both places are
    // searched while waiting.
    ASSERT_TRUE(waitFor([&] {
        sheet = f.controller->view()->findChild<SyncConflictsView *>();
        if (!sheet && f.controller->view()->sheetDialog())
            sheet = f.controller->view()->sheetDialog()->findChild<SyncConflictsView *>();
        return sheet != nullptr;
    }));
    EXPECT_FALSE(sheet->noneLabel()->isVisible());
    ASSERT_EQ(sheet->rows().size(), 1u);
    ConflictRow *row = sheet->rows().front();
    EXPECT_FALSE(row->applyButton()->isEnabled()) << "nothing chosen yet";
    EXPECT_TRUE(row->applyToAllBox()->isChecked());
    // findData gives -1 when no item carries the value, so a result of 0 or more means keep is
    // offered.
    int keep = row->picker()->findData(QString("__keep__"));
    EXPECT_GE(keep, 0) << "an NDI source may be kept as on the master";
    row->picker()->setCurrentIndex(row->picker()->findData(QString("__noinput__")));
    ASSERT_TRUE(row->applyButton()->isEnabled());
    row->applyButton()->click();

    // Choosing __noinput__ enabled Aplicar. The store file is polled until it names both NoInput
    // and the remote source, and its text is printed if it never does.
    EXPECT_TRUE(waitFor([&] {
        std::string text = SyncViewsFixture::fileText(SyncViewsFixture::storePath());
        return text.find("NoInput") != std::string::npos && text.find("PALCO (Camera 1)") != std::string::npos;
    })) << SyncViewsFixture::fileText(SyncViewsFixture::storePath());
}
