#pragma once
// The "MÍDIA E GRAVAÇÃO NO SLAVE" card of the "Sincronia" tab: where copies of the master's media go,
// search folders for media carried by hand, the copy limit while the master is on air, recording along
// with the master and its folder, and the slave grid's fine correction (saved at once). The other values
// are read each time the card is shown and reach the settings only through "Aplicar". Main thread only.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;
class DVIntField;
class MainViewModel;
class SyncViewModel;

class SyncMediaSection : public QWidget {
public:
    explicit SyncMediaSection(MainViewModel &vm, QWidget *parent = nullptr);

    // How a folder is chosen; the open panel by default, tests give their own.
    std::function<std::optional<std::string>()> chooseFolder;

    QLabel *mediaFolderLabel() const { return mediaFolder_; }
    QLabel *recordFolderLabel() const { return recordFolder_; }
    DVIntField *limitField() const { return limit_; }
    QCheckBox *recordAlongBox() const { return recordAlong_; }
    QCheckBox *fineCorrectionBox() const { return fine_; }
    DVButton *defaultRecordButton() const { return defaultRecord_; }
    DVButton *applyButton() const { return apply_; }
    const std::vector<std::string> &searchFolders() const { return searchFolders_; }
    // Reads the settings into the card (each time it is shown).
    void load();
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    MainViewModel &vm_;
    SyncViewModel &sync_;
    std::string mediaFolderValue_;
    std::string recordFolderValue_;
    std::vector<std::string> searchFolders_;
    QLabel *mediaFolder_;
    QVBoxLayout *searchRows_;
    DVIntField *limit_;
    QCheckBox *recordAlong_;
    QLabel *recordFolder_;
    DVButton *defaultRecord_;
    DVButton *apply_;
    QCheckBox *fine_;
};

} // namespace dorv
