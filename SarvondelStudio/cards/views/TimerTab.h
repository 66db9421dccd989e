#pragma once
// The "Timer" page of the tool panel: the timer picker, where timers come from, the shortcut keys, and
// the controls and settings of the active timer.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace dorv {

class DVButton;
class DVToggleButton;
class InputsController;

namespace cards {

class TimerHub;
class TimerViewModel;

class TimerTab : public QWidget {
public:
    // The text of the first key bound to a command ("" when none).
    using KeyText = std::function<std::string(std::string_view command)>;

    // The inputs controller holds the active timer and must outlive the tab.
    TimerTab(InputsController &inputs, std::shared_ptr<TimerHub> hub, KeyText keys, QWidget *parent = nullptr);
    ~TimerTab() override;

    // Reads the inputs, the hub and the active timer again (the owner calls it when the shortcut
    // keys change; the tab follows the rest itself).
    void refresh();

    // The presets offered, in seconds.
    static constexpr double presets[] = {60, 120, 300, 600, 900, 1200, 1800, 3600};

private:
    std::shared_ptr<TimerViewModel> active() const;
    void choose(int index);
    void watch(const std::shared_ptr<TimerViewModel> &timer);

    InputsController &inputs_;
    std::shared_ptr<TimerHub> hub_;
    KeyText keys_;
    QComboBox *picker_ = nullptr;
    QLabel *shortcutLine_ = nullptr;
    QWidget *placeholder_ = nullptr;
    QWidget *control_ = nullptr;
    QWidget *time_ = nullptr;
    QLabel *display_ = nullptr;
    DVButton *startButton_ = nullptr;
    DVButton *pauseButton_ = nullptr;
    DVButton *resetButton_ = nullptr;
    DVToggleButton *visibleButton_ = nullptr;
    QComboBox *mode_ = nullptr;
    QSpinBox *minutes_ = nullptr;
    QSpinBox *seconds_ = nullptr;
    QCheckBox *blink_ = nullptr;
    QCheckBox *hours_ = nullptr;
    std::weak_ptr<TimerViewModel> watched_;
    SignalToken timerToken_;
    SignalToken syncedToken_;
    std::optional<UiClock::Token> tick_;
    bool filling_ = false;
};

} // namespace cards
} // namespace dorv
