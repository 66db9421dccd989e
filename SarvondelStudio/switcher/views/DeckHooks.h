#pragma once
// What the deck views need from the application above them: the key hints of the tooltips, the clip and
// adjust sheets, the controller's IN/OUT edits, the test tone and the recording state. The application
// fills what it has; a missing hook hides nothing: the control stays and does nothing (a tooltip then
// has no key hint, the not-recording band counts as not recording).
#include "SarvondelStudio/foundation/Signal.h"

#include <QString>

#include <functional>
#include <memory>
#include <string_view>

namespace dorv {

struct DeckHooks {
    // " (" + the command's first key chord + ")", or empty when the command has no key.
    std::function<QString(std::string_view command)> hint;
    // The clip sheet and the adjust sheet, for the PREVIEW item, else the selected input.
    std::function<void()> editClip;
    std::function<void()> adjustInput;
    // IN and OUT at the PREVIEW position, and the trim reset.
    std::function<void()> setInPoint;
    std::function<void()> setOutPoint;
    std::function<void()> clearInPoint;
    // Arms the short test tone on the master output; true when a mixer took it.
    std::function<bool()> playTestTone;
    // A recording runs, and a way to hear when that changes (returns the subscription).
    std::function<bool()> isRecording;
    std::function<SignalToken(std::function<void()>)> watchRecording;
    // Shows the LED screens editor window.
    std::function<void()> showLed3DEditor;

    QString hintFor(std::string_view command) const { return hint ? hint(command) : QString(); }
    bool recording() const { return isRecording && isRecording(); }
    void openLed3DEditor() const {
        if (showLed3DEditor)
            showLed3DEditor();
    }
};

} // namespace dorv

class QWidget;

namespace dorv {

// Sets `widget`'s tooltip to `text` followed by the current key hint of `command`, read again each time
// the tooltip is about to show (keys can be reassigned while the program runs).
void tipWithHint(QWidget *widget, QString text, std::string_view command, std::shared_ptr<const DeckHooks> hooks);

} // namespace dorv
