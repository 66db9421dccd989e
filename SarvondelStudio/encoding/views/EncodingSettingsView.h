#pragma once
// The sheet "Gravação e streaming": how the program is encoded, where recordings go and the three stream
// destinations. It edits the open project's encoding section in place, but only on "Salvar"; the
// streams are edited on working copies that replace the project's list then. Main thread only.
#include "DorvCore/model/EncodingSettings.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dorv {

class ComboField;
class DVToggleButton;
class StreamEditor;

class EncodingSettingsView : public QWidget {
public:
    struct Resolution {
        std::string label;
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    EncodingSettingsView(std::shared_ptr<EncodingSettings> settings, std::int64_t canvasWidth,
                         std::int64_t canvasHeight, std::function<void(bool)> onDone, QWidget *parent = nullptr);

    // The folder chooser ("Pasta…"); tests replace it.
    std::function<std::optional<std::string>(const std::string &initial)> chooseFolder;

    void load();
    void save();
    void cancel();
    std::vector<Resolution> resolutions() const;
    std::vector<std::pair<std::string, VideoEncoder>> encoderChoices() const;
    static std::int64_t recordBitrateFrom(const QString &text);

    QComboBox *encoderPicker() const { return encoder_; }
    QComboBox *resolutionPicker() const { return resolution_; }
    QComboBox *fpsPicker() const { return fps_; }
    QComboBox *audioBitratePicker() const { return audioBitrate_; }
    QCheckBox *captureAudioBox() const { return captureAudio_; }
    QLineEdit *folderField() const { return folder_; }
    ComboField *recordBitrateField() const { return recordBitrate_; }
    QComboBox *recordBusPicker() const { return recordBus_; }
    const std::vector<DVToggleButton *> &streamTabs() const { return tabs_; }
    StreamEditor *streamEditor() const { return editor_; }
    const std::vector<std::shared_ptr<StreamSettings>> &workingStreams() const { return streams_; }
    QLabel *ffmpegLabel() const { return ffmpegLabel_; }
    void selectTab(int index);

private:
    void rebuildTabs();

    std::shared_ptr<EncodingSettings> settings_;
    std::int64_t canvasWidth_, canvasHeight_;
    std::function<void(bool)> onDone_;
    bool done_ = false;
    std::vector<std::shared_ptr<StreamSettings>> streams_;
    int current_ = 0;
    bool showKey_ = false;
    QComboBox *encoder_;
    QComboBox *resolution_;
    QComboBox *fps_;
    QCheckBox *captureAudio_;
    QComboBox *audioBitrate_;
    QLineEdit *folder_;
    ComboField *recordBitrate_;
    QComboBox *recordBus_;
    QWidget *tabRow_;
    std::vector<DVToggleButton *> tabs_;
    QVBoxLayout *editorHolder_;
    StreamEditor *editor_ = nullptr;
    QLabel *ffmpegLabel_;
};

} // namespace dorv
