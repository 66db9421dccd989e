#pragma once
// The toolbar's sync badge: the link's state in one line, coloured by its style and this computer's
// role; a click asks the tool panel to show the "Sincronia" tab. Hidden (taking no room) while there is
// nothing to report. Main thread only.
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <optional>
#include <string>
#include <tuple>

namespace dorv {

class SyncViewModel;

class SyncBadgeView : public DVButton {
public:
    explicit SyncBadgeView(SyncViewModel &sync, QWidget *parent = nullptr);

    // Reads the badge's text, style and the role again. A badge that looks the same as before is left
    // alone: the link's status comes several times a second, and each repaint of the toolbar repaints
    // the whole window, which a slave's TAKE then waits for.
    void refresh();

private:
    SyncViewModel &sync_;
    // What the badge shows now: its text, fill and label colours; empty while hidden.
    std::optional<std::tuple<std::string, QRgb, QRgb>> shown_;
};

} // namespace dorv
