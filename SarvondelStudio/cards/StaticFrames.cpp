/*
 * Produces still frames for layer slots. slate and patternFrame draw their picture at the current
 * composite canvas size, keep it in a mutex-guarded cache, and write the shared buffer into the
 * caller's slot after the lock is released; drawing happens while the lock is held, so concurrent
 * callers wait instead of drawing twice. fromFile decodes its file on every call, and logo builds
 * on it.
 */
#include "SarvondelStudio/cards/StaticFrames.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/cards/PaintCanvas.h"
#include "SarvondelStudio/cards/TestPattern.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBuffers.h"

#include <QPainter>

#include <algorithm>
#include <map>
#include <mutex>

namespace dorv::StaticFrames {

namespace {

// More distinct slates than this empty the cache before the next is stored.
constexpr std::size_t slateCacheLimit = 64;

std::mutex slateLock;
std::map<std::string, PixelBufferRef> slates;

std::mutex patternLock;
PixelBufferRef pattern;
// The canvas version the pattern was drawn for; any other version redraws it.
std::optional<std::int64_t> patternCanvas;

PixelBufferRef renderSlate(bool copying, const std::string &name, int width, int height) {
    auto canvas = PaintCanvas::make(width, height);
    if (!canvas)
        return nullptr;
    const double W = width, H = height;
    // Sizes scale from 1920×1080 by the tighter ratio: 3840×2160 gives t = 2, a 28-pixel border
    // and a 220-point title; the max() floors hold on small canvases, e.g. a 4-pixel border.
    const double t = std::min(H / 1080.0, W / 1920.0);
    QPainter p(&canvas->image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(0, 0, W, H), colourOf("#FF101318", PaintColor::black()));
    const double u = std::max(14 * t, 4.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colourOf("#FFF5A623", PaintColor::white()), u, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // The rectangle is inset by u and stroked with a pen u wide, so the frame covers u/2 to 3u/2
    // from each edge.
    p.drawRect(QRectF(u, u, W - 2 * u, H - 2 * u));

    const QFont titleFont = LayerFonts::font(std::nullopt, std::max(110 * t, 18.0), true);
    const QFont nameFont = LayerFonts::font(std::nullopt, std::max(52 * t, 12.0), false);
    const QString title = QString::fromUtf8(copying ? "COPIANDO MÍDIA…" : "SEM INPUT DEFINIDO");
    const QString shownName = QString::fromStdString(name);
    const double th = TextDraw::measure(title, titleFont).height();
    const double nh = TextDraw::measure(shownName, nameFont).height();
    // Title and name are centred vertically as one block with a 30t gap between them.
    const double y0 = (H - th - nh - 30 * t) / 2;
    p.setPen(PaintColor::white());
    p.setFont(titleFont);
    p.drawText(QRectF(0, y0, W, th), Qt::AlignHCenter | Qt::AlignTop, title);
    p.setPen(colourOf("#FFB8C2E0", PaintColor::white()));
    p.setFont(nameFont);
    p.drawText(QRectF(0, y0 + th + 30 * t, W, nh), Qt::AlignHCenter | Qt::AlignTop, shownName);
    // Painting ends before the buffer is returned.
    p.end();
    return canvas->buffer;
}

} // namespace

std::shared_ptr<FrameSlot> slate(const std::string &path, const std::string &name, std::shared_ptr<FrameSlot> slot) {
    const bool copying = SyncSlate::isCopying(path);
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    // A different copying state, canvas version or name gives a new key; entries for older
    // versions stay until the cache is cleared.
    const std::string key = std::string(copying ? "true" : "false") + "|" + std::to_string(canvas.version) + "|" + name;
    PixelBufferRef buffer;
    {
        std::lock_guard guard(slateLock);
        auto found = slates.find(key);
        if (found != slates.end()) {
            buffer = found->second;
        } else {
            if (slates.size() > slateCacheLimit)
                slates.clear();
            buffer = renderSlate(copying, name, int(canvas.width), int(canvas.height));
            // A failed render is not cached, so the same key is drawn again on the next call.
            if (buffer)
                slates[key] = buffer;
        }
    }
    if (buffer && slot)
        slot->write(buffer, false);
    return slot;
}

std::shared_ptr<FrameSlot> patternFrame(std::shared_ptr<FrameSlot> slot) {
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    PixelBufferRef buffer;
    {
        std::lock_guard guard(patternLock);
        // A null pattern, including a failed render, is redrawn on the next call even for the same
        // version.
        if (!pattern || patternCanvas != canvas.version) {
            pattern = TestPattern::render(int(canvas.width), int(canvas.height));
            patternCanvas = canvas.version;
        }
        buffer = pattern;
    }
    if (buffer && slot)
        slot->write(buffer, false);
    return slot;
}

std::shared_ptr<FrameSlot> fromFile(const std::string &path, std::shared_ptr<FrameSlot> slot) {
    // A null slot returns null before any file is read.
    if (!slot)
        return nullptr;
    auto picture = PixelBuffers::load(path);
    if (!picture || !picture->buffer)
        return nullptr;
    slot->write(picture->buffer, picture->hasAlpha);
    return slot;
}

std::optional<Logo> logo() {
    auto path = AppPaths::resource("logo.png");
    if (!path)
        return std::nullopt;
    auto slot = fromFile(*path, std::make_shared<FrameSlot>());
    if (!slot)
        return std::nullopt;
    // The size is read back from the slot the file was just written into.
    return Logo{slot, slot->width(), slot->height()};
}

} // namespace dorv::StaticFrames
