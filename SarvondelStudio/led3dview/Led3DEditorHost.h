#pragma once
// What the LED screens editor reaches of the application: the project's LED section, the one way to
// store it, the program canvas and the LED 3D revision; and how it asks the operator (a file, a
// "Sim"/"Não" question, a notice). The controller implements the host; the window hands in the asker, and
// tests hand in their own answers. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class Led3DSettings;

class Led3DEditorHost {
public:
    virtual ~Led3DEditorHost() = default;

    // The project's section; null when the project describes no screens. Its screens are the project's
    // own objects: read them, never change them.
    virtual std::shared_ptr<Led3DSettings> led3D() const = 0;
    // Stores the section (one without screens removes it), marks the project changed and raises the
    // LED 3D revision before returning.
    virtual void setLed3D(const std::shared_ptr<Led3DSettings> &settings) = 0;
    // The program canvas in pixels.
    virtual double canvasWidth() const = 0;
    virtual double canvasHeight() const = 0;
    // Emitted after the LED 3D revision changed: a store, undo or redo, an opened project, a sync
    // master's settings, rebuilt output layouts, the person switch.
    virtual Signal<> &led3DRevisionChanged() = 0;
};

struct Led3DEditorAsker {
    enum class Style { informational, warning };
    // The path of the one file the operator chose, or none when cancelled.
    std::function<std::optional<std::string>()> chooseFile;
    // True when the operator answered "Sim" to `text`.
    std::function<bool(const std::string &text)> confirm;
    // Shows `text` with one "OK" button.
    std::function<void(const std::string &text, Style style)> tell;
};

} // namespace dorv
