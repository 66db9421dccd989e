#pragma once
// The 1920 x 1080 picture of an aux output: a multiview (PREVIEW and PROGRAM decks, one tile per input
// with its number, name and tally) or one input filling the picture. It decodes and renders nothing:
// every tick it lists layers that reuse the slots the inputs and the two deck compositors already
// publish; only the frames-and-labels overlay is painted on the processor, and only when it changes.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerInput.h"

#include <QFont>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace dorv {

class CompositeRenderer;

// One per aux output, owned by its view model. `state` is written on the main thread and read by
// `fill` on the aux compositor's thread; the taps are written by the program and preview compositors'
// threads; `overlayKey` and `renderOverlay` run on the main thread.
class MultiviewSource {
public:
    struct Tile {
        std::string name;
        std::shared_ptr<CompositeRenderer> runtime; // null: the tile keeps its cell but shows no picture
        bool isProgram = false;
        bool isPreview = false;
    };

    struct State {
        bool enabled = false;
        bool inputMode = false;                         // one input instead of the multiview
        std::shared_ptr<CompositeRenderer> singleInput; // the input of single-input mode
        std::vector<Tile> tiles;                        // one per input of the show, in list order
        int columns = 4;
        bool showDecks = true;
        bool showLabels = true;
    };

    // A rectangle in pixels of the picture, origin top left, y down.
    struct Cell {
        double x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Cell &) const = default;
    };

    static constexpr int pictureWidth = 1920;
    static constexpr int pictureHeight = 1080;

    // The ids of the three layers the source makes itself; the same in every run.
    static const Uuid previewId;
    static const Uuid programId;
    static const Uuid overlayId;

    MultiviewSource();
    MultiviewSource(const MultiviewSource &) = delete;
    MultiviewSource &operator=(const MultiviewSource &) = delete;

    Locked<State> state;
    // The newest program and preview pictures, written by the owner (opaque frames).
    const std::shared_ptr<FrameSlot> programTap;
    const std::shared_ptr<FrameSlot> previewTap;
    // The frames and labels drawn by `renderOverlay`.
    const std::shared_ptr<FrameSlot> overlay;

    // The aux compositor's source: appends this tick's layers (decks, tiles, overlay, in draw order).
    // `time` is not used. Compositor thread.
    void fill(double time, std::vector<LayerInput> &layers) const;

    // Changes whenever anything the overlay shows changes. Main thread.
    std::string overlayKey() const;

    // Paints the overlay and makes it the current frame of `overlay`. False when no picture could be
    // made; `overlay` then keeps its previous frame, and the owner should not keep the new key so the
    // next refresh tries again rather than leaving an old tally on air. Main thread.
    bool renderOverlay();

    // The tile grid: `count` cells of 16:9, `columns` clamped to 1...8, centred in the lower half when
    // `decks` are shown, else in the whole picture; row-major.
    static std::vector<Cell> gridCells(int count, int columns, bool decks);

    // `text` measured in `font` and shortened until it is at most `maxWidth` wide: each step drops the
    // last two characters and appends an ellipsis. A text of one character or none is never shortened.
    static QString fitText(QString text, const QFont &font, double maxWidth);
    // The labels' font: the system font, semibold, `pixels` high in picture pixels.
    static QFont labelFont(double pixels);
    // The label of tile `index` (from 0): its number from 1, " · " and the name.
    static QString tileLabel(int index, const std::string &name);

private:
    // Appends the drawable layers of `renderer` mapped into the box: auto-fit layers fitted by the
    // picture's aspect, the others by the canvas mapped into the box.
    static void addInput(std::vector<LayerInput> &layers, const CompositeRenderer &renderer,
                         const CompositeCanvas::Size &canvas, double bx, double by, double bw, double bh);
};

} // namespace dorv
