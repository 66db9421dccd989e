#pragma once
// The right column of the advanced output editor: the selected slice ("FATIA"), the selected screen
// ("TELA") with its monitor and test card, the N × M split, output identification and the warnings. It
// only decides what is shown and what is greyed out; every change goes through one model operation,
// which checks its own preconditions. Main thread only.
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace dorv {

class CommitTextField;
class DVButton;
class PixelField;

// Four labelled fields X, Y, L, A for one rectangle of the model.
class FourFields : public QWidget {
    Q_OBJECT
public:
    FourFields(std::weak_ptr<AdvancedOutputModel> model, std::array<AdvancedOutputModel::Field, 4> fields,
               QWidget *parent = nullptr);
    const std::array<PixelField *, 4> &fields() const { return fields_; }
    void refreshFromOwner();

private:
    std::array<PixelField *, 4> fields_{};
};

// A field of the model as a PixelField of the given width.
PixelField *modelField(std::weak_ptr<AdvancedOutputModel> model, AdvancedOutputModel::Field field, int width,
                       QWidget *parent);

class InspectorColumn : public QWidget {
    Q_OBJECT
public:
    explicit InspectorColumn(std::shared_ptr<AdvancedOutputModel> model, QWidget *parent = nullptr);
    ~InspectorColumn() override;

    void sync();

    QWidget *sliceSection() const { return sliceSection_; }
    QWidget *screenSection() const { return screenSection_; }
    QWidget *monitorRow() const { return monitorRow_; }
    QWidget *splitRow() const { return splitRow_; }
    QWidget *ndiNameRow() const { return ndiNameRow_; }
    CommitTextField *nameField() const { return name_; }
    CommitTextField *ndiNameField() const { return ndiName_; }
    FourFields *inputFields() const { return inFields_; }
    FourFields *outputFields() const { return outFields_; }
    PixelField *field(AdvancedOutputModel::Field field) const;
    QCheckBox *enabledBox() const { return enabled_; }
    QCheckBox *flipHBox() const { return flipH_; }
    QCheckBox *flipVBox() const { return flipV_; }
    QCheckBox *testCardBox() const { return testCard_; }
    QRadioButton *rotationButton(int degrees) const;
    QRadioButton *destinationButton(bool ndi) const;
    QComboBox *monitorPicker() const { return monitor_; }
    QLabel *sharedMonitorLabel() const { return sharedMonitor_; }
    DVButton *monitorSizeButton() const { return screenToMonitor_; }
    DVButton *splitHereButton() const { return splitHere_; }
    DVButton *splitAcrossButton() const { return splitAcross_; }
    DVButton *identifyButton() const { return identify_; }
    DVButton *outFromInButton() const { return outFromIn_; }
    DVButton *inFromOutButton() const { return inFromOut_; }
    QWidget *warningsBlock() const { return warningsBlock_; }
    std::vector<QLabel *> warningLabels() const;

private:
    std::weak_ptr<AdvancedOutputModel> model_;
    SignalToken token_;
    std::int64_t shownRevision_ = -1;
    bool syncing_ = false;

    QWidget *sliceSection_, *screenSection_, *monitorRow_, *splitRow_, *ndiNameRow_;
    CommitTextField *name_, *ndiName_;
    FourFields *inFields_, *outFields_;
    QCheckBox *enabled_, *flipH_, *flipV_, *testCard_;
    QButtonGroup *rotation_, *destination_;
    QComboBox *monitor_;
    QLabel *sharedMonitor_;
    DVButton *screenToMonitor_, *splitHere_, *splitAcross_, *identify_, *outFromIn_, *inFromOut_;
    PixelField *screenW_, *screenH_, *splitCols_, *splitRows_;
    QWidget *warningsBlock_;
    QVBoxLayout *warnings_;
    std::vector<std::string> shownWarnings_;
};

} // namespace dorv
