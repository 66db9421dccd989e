#pragma once
// The conflicts sheet: the master's devices that have no decided equivalent on this computer, one row
// each, where the operator picks a local device, no input, or (for NDI) keeping the master's source,
// and applies the choice through the sync engine. Rows follow the status live; a row keeps its choice
// while its conflict stays listed. Main thread only.
#include "DorvCore/syncdoc/ResourceMatching.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;
class SyncViewModel;

class ConflictRow : public QWidget {
public:
    ConflictRow(SyncViewModel &sync, SyncConflict conflict, QWidget *parent = nullptr);

    const SyncConflict &conflict() const { return conflict_; }
    QComboBox *picker() const { return picker_; }
    QCheckBox *applyToAllBox() const { return applyToAll_; }
    DVButton *applyButton() const { return apply_; }
    // The picker's options follow the local devices; the chosen value stays when it is still offered.
    void refreshChoices();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SyncViewModel &sync_;
    SyncConflict conflict_;
    QComboBox *picker_;
    QCheckBox *applyToAll_;
    DVButton *apply_;
};

class SyncConflictsView : public QWidget {
    Q_OBJECT // so that findChild<SyncConflictsView *> finds this view and no other widget

        public :
        // `done` closes the sheet.
        SyncConflictsView(SyncViewModel &sync, std::function<void()> done, QWidget *parent = nullptr);

    QLabel *noneLabel() const { return none_; }
    // The rows in list order.
    std::vector<ConflictRow *> rows() const;
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SyncViewModel &sync_;
    std::function<void()> done_;
    QLabel *none_;
    QVBoxLayout *list_;
    std::map<std::string, ConflictRow *> rows_; // by conflict id
};

} // namespace dorv
