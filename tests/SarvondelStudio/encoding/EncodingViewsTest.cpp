/*
 * These tests drive StreamEditor and EncodingSettingsView with QTest keystrokes, clicks and picker
 * changes. They check what reaches the StreamSettings and EncodingSettings objects behind them.
 * The stream editor writes each accepted edit straight into its stream. The settings sheet works
 * on its own copy: it writes the project only on save, and on cancel it leaves the settings
 * untouched. Its result callback reports which of the two happened.
 */
#include "SarvondelStudio/encoding/views/EncodingSettingsView.h"
#include "SarvondelStudio/encoding/views/StreamEditor.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/widgets/ComboField.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace dorv {
namespace {

// The show-key state is one static flag for every editor these tests build. The two lambdas read
// it and set it.
std::shared_ptr<StreamEditor> editor(const std::shared_ptr<StreamSettings> &stream,
                                     std::vector<NetworkAdapterInfo> adapters = {}) {
    static bool show = false;
    return std::make_shared<StreamEditor>(
        stream, std::move(adapters), [] { return show; }, [](bool on) { show = on; });
}

TEST(StreamEditorTest, OpeningChangesNothingAndEditsAreCleaned) {
    auto stream = std::make_shared<StreamSettings>();
    stream->service = "Twitch";
    stream->url = "rtmp://backup.twitch.example/app"; // a custom ingest of a preset service
    stream->key = "abc";
    StreamSettings before = *stream;
    auto e = editor(stream);
    // Filling the fields on open must not count as an edit. A custom URL under a preset service
    // stays unchanged.
    EXPECT_EQ(stream->url, before.url); // the fill is no edit
    EXPECT_EQ(e->servicePicker()->currentText(), "Twitch");
    EXPECT_EQ(e->keyField()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(e->keyField(), " ");
    // The field keeps the trailing blank, but the stored key is trimmed.
    EXPECT_EQ(stream->key, "abc"); // the field shows the blank, the stream does not keep it
    EXPECT_EQ(e->keyField()->text(), "abc ");
    QTest::mouseClick(e->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(e->keyField()->echoMode(), QLineEdit::Normal);

    struct Rate {
        const char *typed;
        std::int64_t stored;
    };
    // Each case shows a rule: 60000 is capped at 50000, empty text and "12a" fall back to 4500,
    // 300 is raised to 500, and " +8000 " is trimmed and read as 8000. The field always keeps what
    // was typed.
    for (const Rate &r :
         {Rate{"60000", 50000}, Rate{"", 4500}, Rate{"300", 500}, Rate{" +8000 ", 8000}, Rate{"12a", 4500}}) {
        e->bitrateField()->field()->clear();
        QTest::keyClicks(e->bitrateField()->field(), r.typed);
        if (std::string(r.typed).empty())
            Q_EMIT e->bitrateField()->field()->textEdited("");
        EXPECT_EQ(stream->bitrateKbps, r.stored) << r.typed;
        EXPECT_EQ(e->bitrateField()->field()->text(), r.typed);
    }
    e->bitrateField()->choose("9000");
    EXPECT_EQ(e->bitrateField()->field()->text(), "9000");
    EXPECT_EQ(stream->bitrateKbps, 9000);
    EXPECT_EQ(e->bitrateField()->menuButton()->menu()->actions().size(), 7);

    // A preset replaces a different URL; "Personalizado" keeps it.
    e->servicePicker()->setCurrentText("YouTube");
    // Choosing a preset service replaces the URL with that preset's. Switching to "Personalizado"
    // then keeps whatever URL is there.
    EXPECT_EQ(stream->url, std::string(StreamSettings::youTubeUrl));
    e->servicePicker()->setCurrentText("Personalizado");
    EXPECT_EQ(stream->url, std::string(StreamSettings::youTubeUrl));
    EXPECT_EQ(stream->service, "Personalizado");
}

TEST(StreamEditorTest, DisconnectedAdapterStaysChosen) {
    auto stream = std::make_shared<StreamSettings>();
    stream->networkAdapter = "eth7";
    stream->networkAdapterName = "Placa do palco";
    // The saved adapter eth7 is absent from the list, so the picker shows automatic, eth0 and a
    // third, disconnected entry for eth7 under its saved name.
    auto e = editor(stream, {NetworkAdapterInfo{"eth0", "eth0", "10.0.0.2", true}});
    ASSERT_EQ(e->adapterPicker()->count(), 3);
    EXPECT_EQ(e->adapterPicker()->itemText(0), "Automática (o sistema escolhe)");
    EXPECT_EQ(e->adapterPicker()->currentText(), "Placa do palco · desconectada");
    e->adapterPicker()->setCurrentIndex(2);
    EXPECT_EQ(stream->networkAdapter, "eth7");
    e->adapterPicker()->setCurrentIndex(1);
    EXPECT_EQ(stream->networkAdapter, "eth0");
    EXPECT_EQ(stream->networkAdapterName, "eth0");
    e->adapterPicker()->setCurrentIndex(0);
    // The automatic choice leaves both the adapter and its name unset.
    EXPECT_FALSE(stream->networkAdapter);
    EXPECT_FALSE(stream->networkAdapterName);

    auto unnamed = std::make_shared<StreamSettings>();
    unnamed->networkAdapter = "wlan3";
    auto e2 = editor(unnamed);
    EXPECT_EQ(e2->adapterPicker()->count(), 2);
    // With no saved name and no adapters, a generic label stands in for the disconnected adapter.
    EXPECT_EQ(e2->adapterPicker()->currentText(), "Placa escolhida · desconectada");
}

// Members are built in declaration order, so `settings` is set before `view` is constructed from
// it. The view's callback stores whether the sheet ended with save or cancel.
struct Sheet {
    explicit Sheet(std::shared_ptr<EncodingSettings> s, std::int64_t cw = 1920, std::int64_t ch = 1080)
        : settings(std::move(s)), view(settings, cw, ch, [this](bool saved) { result = saved; }) {}
    std::shared_ptr<EncodingSettings> settings;
    std::optional<bool> result;
    EncodingSettingsView view;
};

TEST(EncodingSettingsViewTest, LoadAndSaveRules) {
    auto settings = std::make_shared<EncodingSettings>();
    settings->width = 2560;
    settings->height = 1440;
    settings->fps = 24;
    settings->audioBitrateKbps = 64;
    settings->recordFolder = "  ";
    settings->encoder = VideoEncoder::qsv;
    Sheet sheet(settings);
    // Loading normalises the settings: the stream list grows to three, and the unsupported fps,
    // audio bitrate and blank folder are shown as 30, 160 and the default folder.
    EXPECT_EQ(settings->streams.size(), 3u); // normalised on loading
    EXPECT_EQ(sheet.view.resolutionPicker()->count(), 5);
    EXPECT_EQ(sheet.view.resolutionPicker()->currentText(), "2560 x 1440");
    EXPECT_EQ(sheet.view.fpsPicker()->currentText(), "30");
    EXPECT_EQ(sheet.view.audioBitratePicker()->currentText(), "160");
    EXPECT_EQ(sheet.view.folderField()->text().toStdString(), AppPaths::defaultRecordFolder());
    ASSERT_EQ(sheet.view.encoderPicker()->count(), 3);
    EXPECT_EQ(sheet.view.encoderPicker()->currentText(), "Hardware do Windows (QSV) · aqui usa VA-API");
    EXPECT_EQ(sheet.view.streamTabs().size(), 3u);

    struct Rate {
        const char *typed;
        std::int64_t stored;
    };
    // Bitrate rules: text is trimmed and a leading "+" is accepted. Empty or non-numeric text
    // gives 12000. Values are clamped to 1000 and 100000.
    for (const Rate &r : {Rate{" 8000 ", 8000}, Rate{"+8000", 8000}, Rate{"", 12000}, Rate{"x", 12000},
                          Rate{"500", 1000}, Rate{"-5", 1000}, Rate{"999999", 100000}})
        EXPECT_EQ(EncodingSettingsView::recordBitrateFrom(r.typed), r.stored) << r.typed;

    // A cleared name is saved as the destination's position.
    sheet.view.selectTab(1);
    sheet.view.streamEditor()->nameField()->clear();
    QTest::keyClicks(sheet.view.streamEditor()->nameField(), " ");
    sheet.view.save();
    EXPECT_EQ(sheet.result, true);
    EXPECT_EQ(settings->width, 2560);
    EXPECT_EQ(settings->height, 1440);
    EXPECT_EQ(settings->fps, 30);
    EXPECT_EQ(settings->audioBitrateKbps, 160);
    EXPECT_EQ(settings->encoder, VideoEncoder::qsv);
    EXPECT_EQ(settings->recordFolder, AppPaths::defaultRecordFolder());
    // The blank name of the second destination is saved as "Stream 2", from its position 1.
    EXPECT_EQ(settings->streams[1].name, "Stream 2");

    settings->width = 0;
    settings->height = 1080;
    settings->encoder = VideoEncoder::x264;
    // With a 7680 x 4320 canvas, the "same as program" entry names 3840 × 2160. The saved height
    // of 1080 selects 1920 x 1080.
    Sheet second(settings, 7680, 4320);
    EXPECT_EQ(second.view.resolutionPicker()->currentText(), "1920 x 1080");
    EXPECT_EQ(second.view.resolutionPicker()->itemText(0), "Igual ao programa (sai em 3840 × 2160)");
    // The encoder picker has three entries when qsv was loaded and two when x264 was.
    EXPECT_EQ(second.view.encoderPicker()->count(), 2);
    second.view.cancel();
    EXPECT_EQ(second.result, false);
    EXPECT_EQ(settings->width, 0); // nothing written on cancel
}

TEST(EncodingSettingsViewTest, TabsKeepTheirEditsAndTheFolderChooser) {
    auto settings = std::make_shared<EncodingSettings>();
    Sheet sheet(settings);
    sheet.view.selectTab(2);
    QTest::keyClicks(sheet.view.streamEditor()->keyField(), "k3");
    sheet.view.selectTab(0);
    sheet.view.selectTab(2);
    EXPECT_EQ(sheet.view.streamEditor()->keyField()->text(), "k3");
    // A destination with a key shows a trailing check mark and an on tab. The typed key outlives a
    // switch to another tab.
    EXPECT_TRUE(sheet.view.streamTabs()[2]->text().endsWith(" ✓"));
    EXPECT_TRUE(sheet.view.streamTabs()[2]->isOn());
    EXPECT_EQ(settings->streams[2].key, ""); // only "Salvar" writes the project
    // Replacing chooseFolder lets the "Pasta…" button take a path without opening a dialog.
    sheet.view.chooseFolder = [](const std::string &) { return std::optional<std::string>("/srv/gravacoes"); };
    for (auto *button : sheet.view.findChildren<QPushButton *>())
        if (button->text() == "Pasta…")
            QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(sheet.view.folderField()->text(), "/srv/gravacoes");
    sheet.view.save();
    EXPECT_EQ(settings->streams[2].key, "k3");
    EXPECT_EQ(settings->recordFolder, "/srv/gravacoes");
}

} // namespace
} // namespace dorv
