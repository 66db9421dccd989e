#pragma once
// The small state views of an input's row and tile: the tally stripe, the state labels (PVW, PGM, OVL,
// conversion, sync), the codec text with its rating colour and the format badge against the program.
// Each follows the input's view model by itself. Main thread only.
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/util/VideoFormat.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QHBoxLayout;

namespace dorv {

class Badge;
class MediaItemViewModel;

// "✓ 1080p25" in the preview colour when the input's format matches the program's, else "⇄ …" in the
// warning colour; the tooltip says what the program does to the input.
class FormatBadge : public QWidget {
public:
    FormatBadge(const VideoFormat &format, const VideoFormat &program, QWidget *parent = nullptr);
    void setFormats(const VideoFormat &format, const VideoFormat &program);
    const QString &text() const { return text_; }
    const QColor &colour() const { return colour_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor colour_;
};

// 4 wide: the program colour on PROGRAM, else the preview colour on PREVIEW, else nothing drawn.
class TallyStripe : public QWidget {
public:
    explicit TallyStripe(std::shared_ptr<MediaItemViewModel> item, QWidget *parent = nullptr);
    // The fill now; transparent when the input is on no deck.
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MediaItemViewModel> item_;
};

// The codec text in the colour of its rating, with the rating's explanation as tooltip.
class CodecText : public QLabel {
public:
    explicit CodecText(std::shared_ptr<MediaItemViewModel> item, QWidget *parent = nullptr);
    static QColor colour(CodecRating rating);
    static QString tip(CodecRating rating);

private:
    void refresh();
    std::shared_ptr<MediaItemViewModel> item_;
};

// The labels PVW, PGM, OVL, the conversion progress and the sync badge, each while it applies; no width
// when none does.
class StateBadges : public QWidget {
public:
    explicit StateBadges(std::shared_ptr<MediaItemViewModel> item, QWidget *parent = nullptr);
    // The texts shown, in order.
    QStringList texts() const;

private:
    void refresh();
    std::shared_ptr<MediaItemViewModel> item_;
    QHBoxLayout *layout_;
};

} // namespace dorv
