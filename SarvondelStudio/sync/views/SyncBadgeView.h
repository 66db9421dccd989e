#pragma once
// The toolbar's sync badge: the link's state in one line, coloured by its style and this computer's
// role; a click asks the tool panel to show the "Sincronia" tab. Hidden (taking no room) while there is
// nothing to report. Main thread only.
#include "SarvondelStudio/foundation/widgets/DVButton.h"

namespace dorv {

class SyncViewModel;

class SyncBadgeView : public DVButton {
public:
    explicit SyncBadgeView(SyncViewModel &sync, QWidget *parent = nullptr);

    // Reads the badge's text, style and the role again.
    void refresh();

private:
    SyncViewModel &sync_;
};

} // namespace dorv
