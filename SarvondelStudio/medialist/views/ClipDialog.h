#pragma once
// The clip dialog: an input's name, trim (IN/OUT), clip fades, loop and what goes on air when it ends.
// The trim-only form (an input used by grid cells) edits the name and the trim alone. The input's model
// is written only by a successful save; `onDone(true)` then lets the controller apply the change to the
// running input, `onDone(false)` reports a cancel. Main thread only.
#include "DorvCore/util/Uuid.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace dorv {

class DialogButtons;
class MediaItemViewModel;
class MediaListActions;

class ClipDialog : public QDialog {
public:
    struct NextOption {
        std::string name;
        std::optional<Uuid> id;
        bool operator==(const NextOption &) const = default;
    };

    ClipDialog(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, bool trimOnly,
               std::function<void(bool saved)> onDone, QWidget *parent = nullptr);

    // The next-input choices: none first, then every other input in list order.
    std::vector<NextOption> options() const;
    // Fills the fields from the model (also done at construction).
    void load();
    // Checks the fields and writes the model; false with the error line set when refused.
    bool save();
    // The line under the trim fields for the texts in the IN and OUT fields now.
    QString trimInfo() const;
    // The input's play position now: PREVIEW, else PROGRAM, else its first grid layer (from IN), else 0.
    std::int64_t currentPositionMs() const;

    QLineEdit *nameField() const { return name_; }
    QLineEdit *inField() const { return in_; }
    QLineEdit *outField() const { return out_; }
    QLineEdit *fadeInField() const { return fadeIn_; }
    QLineEdit *fadeOutField() const { return fadeOut_; }
    QCheckBox *loopBox() const { return loop_; }
    QComboBox *nextBox() const { return next_; }
    QComboBox *nextKindBox() const { return nextKind_; }
    QLineEdit *afterField() const { return after_; }
    QLabel *trimInfoLabel() const { return trimInfo_; }
    DialogButtons *buttons() const { return buttons_; }
    // Buttons of the IN and OUT rows, for callers that press them.
    QWidget *useInPositionButton() const { return useIn_; }
    QWidget *useOutPositionButton() const { return useOut_; }
    QString error() const;

private:
    void refreshTrimInfo();
    std::shared_ptr<MediaItemViewModel> item_;
    MediaListActions &actions_;
    bool trimOnly_;
    std::function<void(bool)> onDone_;
    std::vector<NextOption> options_;
    QLineEdit *name_ = nullptr;
    QLineEdit *in_ = nullptr;
    QLineEdit *out_ = nullptr;
    QLineEdit *fadeIn_ = nullptr;
    QLineEdit *fadeOut_ = nullptr;
    QCheckBox *loop_ = nullptr;
    QComboBox *next_ = nullptr;
    QComboBox *nextKind_ = nullptr;
    QLineEdit *after_ = nullptr;
    QLabel *trimInfo_ = nullptr;
    QWidget *useIn_ = nullptr;
    QWidget *useOut_ = nullptr;
    DialogButtons *buttons_ = nullptr;
};

} // namespace dorv
