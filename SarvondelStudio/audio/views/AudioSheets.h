#pragma once
// The two sheets of the mixer's inputs: the channel patch of one input and the choice of a new input
// among the capture devices or, as a loopback, the output devices. Main thread only.
#include "SarvondelStudio/audio/AudioBackend.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;

namespace dorv {

class DVButton;
class DVToggleButton;
class InputViewModel;
class SendViewModel;

// One bus of the patch: on/off, left and right source channel, volume.
class SendRow : public QWidget {
public:
    explicit SendRow(SendViewModel *send, QWidget *parent = nullptr);

    DVToggleButton *toggle() const { return toggle_; }
    QComboBox *left() const { return left_; }
    QComboBox *right() const { return right_; }
    QSlider *volume() const { return volume_; }
    QLabel *db() const { return db_; }

private:
    void refresh();
    SendViewModel *send_;
    DVToggleButton *toggle_;
    QComboBox *left_;
    QComboBox *right_;
    QSlider *volume_;
    QLabel *db_;
};

// "Patch de canais": the input's name and one row per bus. Edits apply at once; the name is confirmed
// by Return in its field or by "Fechar".
class AudioPatchView : public DialogFrame {
public:
    AudioPatchView(InputViewModel *input, std::function<void()> onClose, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return name_; }
    QLabel *state() const { return state_; }
    const std::vector<SendRow *> &rows() const { return rows_; }
    DVButton *closeButton() const { return close_; }
    // "Fechar": confirms the name, then closes.
    void close();

private:
    static QWidget *body(QWidget *&holder);
    QPointer<InputViewModel> input_;
    std::function<void()> onClose_;
    QLineEdit *name_ = nullptr;
    QLabel *state_ = nullptr;
    std::vector<SendRow *> rows_;
    DVButton *close_ = nullptr;
};

// "Adicionar entrada de áudio": capture devices, or output devices for a loopback. Reports the chosen
// device, or nothing on cancel; it adds nothing itself.
class AddAudioInputView : public DialogFrame {
public:
    AddAudioInputView(std::shared_ptr<AudioBackend> backend,
                      std::function<void(std::optional<AudioEndpointInfo>)> onResult, QWidget *parent = nullptr);

    // Lists the devices of the chosen kind anew and selects the first.
    void refresh();
    void setLoopback(bool loopback);
    bool loopback() const { return loopback_; }
    const std::vector<AudioEndpointInfo> &list() const { return list_; }
    std::optional<AudioEndpointInfo> selected() const;

    QListWidget *listView() const { return listView_; }
    DVToggleButton *captureButton() const { return capture_; }
    DVToggleButton *loopbackButton() const { return loop_; }
    DVButton *refreshButton() const { return refresh_; }
    DialogButtons *buttons() const { return buttons_; }
    // "Adicionar": reports the selection when there is one.
    void ok();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<AudioBackend> backend_;
    std::function<void(std::optional<AudioEndpointInfo>)> onResult_;
    bool loopback_ = false;
    std::vector<AudioEndpointInfo> list_;
    QListWidget *listView_ = nullptr;
    DVToggleButton *capture_ = nullptr;
    DVToggleButton *loop_ = nullptr;
    DVButton *refresh_ = nullptr;
    DialogButtons *buttons_ = nullptr;
};

} // namespace dorv
