#pragma once
// The sheet "Adicionar entrada ao vivo": three tabs (NDI from the network, a capture card or webcam, a
// whole monitor) over its own AddInputModel, and Cancelar / Adicionar. It hands back the new input item,
// or nothing when cancelled, exactly once per confirmation or cancellation. Main thread only.
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/sources/AddInputModel.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace dorv {
class DVButton;
class DVToggleButton;
} // namespace dorv

namespace dorv::sources {

class AddInputDialogView : public DialogFrame {
public:
    AddInputDialogView(double programFps, std::function<void(std::shared_ptr<MediaItem>)> onResult,
                       QWidget *parent = nullptr);
    ~AddInputDialogView() override;

    AddInputModel &model() { return *model_; }
    DVToggleButton *tab(AddInputModel::Mode mode) const;
    QListWidget *ndiList() const { return ndiList_; }
    QLineEdit *ndiNameField() const { return ndiName_; }
    QLabel *ndiCountLabel() const { return ndiCount_; }
    QLabel *ndiHintLabel() const { return ndiHint_; }
    QComboBox *deviceBox() const { return devices_; }
    QListWidget *formatList() const { return formats_; }
    QCheckBox *everyRateBox() const { return everyRate_; }
    QListWidget *monitorList() const { return monitors_; }
    DialogButtons *buttons() const { return buttons_; }

    void confirm();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildNdiPanel();
    QWidget *buildCapturePanel();
    QWidget *buildScreenPanel();
    void refresh();

    std::unique_ptr<AddInputModel> model_;
    std::function<void(std::shared_ptr<MediaItem>)> onResult_;
    double programFps_;
    bool started_ = false;
    bool refreshing_ = false;
    SignalToken changedToken_;

    DVToggleButton *tabs_[3] = {};
    QStackedWidget *panels_ = nullptr;
    QListWidget *ndiList_ = nullptr;
    QLineEdit *ndiName_ = nullptr;
    QLabel *ndiCount_ = nullptr;
    QLabel *ndiHint_ = nullptr;
    QLabel *preview_ = nullptr;
    QLabel *previewHint_ = nullptr;
    QLabel *previewStatus_ = nullptr;
    QComboBox *devices_ = nullptr;
    QListWidget *formats_ = nullptr;
    QCheckBox *everyRate_ = nullptr;
    QLabel *signalHint_ = nullptr;
    QLabel *captureHint_ = nullptr;
    QListWidget *monitors_ = nullptr;
    QComboBox *screenFps_ = nullptr;
    QCheckBox *cursor_ = nullptr;
    DialogButtons *buttons_ = nullptr;
};

} // namespace dorv::sources
