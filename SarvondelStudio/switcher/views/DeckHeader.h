#pragma once
// The small shared views of the monitor decks: the coloured title bar with the input's name and the
// time-bar switch, and the picture of a presenter at the canvas aspect. Their live texts are the
// media list's LiveText.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/switcher/views/LiveText.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class DVButton;
class FramePresenter;
class FrameView;
class Led3DToggle;
class ShowSettings;

// The title bar of a deck: title, input name (cut at its end when narrow), an optional warning badge and
// the button that shows or hides the time bars of both decks. The name is elided again only when it or
// the width changes, and from the head a line can show, so a very long name costs what a short one does.
// In a narrow deck the name gives way first, then the bars button shows its arrow alone (its tool tip
// says what it does), and only then is the title cut, with an ellipsis, whole in its tool tip.
class DeckHeader : public QWidget {
public:
    // The bars button shows and switches the show's deck bars.
    DeckHeader(QString title, QColor color, QColor foreground, ShowSettings &show,
               std::optional<QString> badge = std::nullopt, QWidget *parent = nullptr);
    ~DeckHeader() override;

    void setName(const std::optional<std::string> &name);
    // The short warning beside the name; none hides it.
    void setBadge(const std::optional<QString> &badge);
    // The badge's label while one is shown, else null.
    QLabel *badge() const { return badge_ && !badge_->isHidden() ? badge_ : nullptr; }
    QString name() const;
    DVButton *barsButton() const { return bars_; }
    // Shows the 3D toggle before the bars button (made on the first call), in state `on`; a click runs `toggle`.
    void setThreeD(bool on, std::function<void()> toggle);
    // The 3D toggle, or null on a header without one.
    Led3DToggle *threeDToggle() const { return threeD_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshBars();
    void elideName();
    // Gives the title its room: the bars button's word and then the title itself give way when the header
    // is too narrow for the title whole.
    void fitTitle();

    ShowSettings &show_;
    QColor color_;
    QString title_;
    QLabel *titleLabel_;
    bool barsArrowOnly_ = false;
    QLabel *nameLabel_;
    std::string fullName_;
    QLabel *badge_ = nullptr;
    DVButton *bars_ = nullptr;
    Led3DToggle *threeD_ = nullptr;
    QColor foreground_;
    SignalToken barsToken_;
};

// A presenter's picture kept at the canvas aspect, centred on the deck background, with a thin light
// frame.
class DeckPicture : public QWidget {
public:
    explicit DeckPicture(std::shared_ptr<FramePresenter> presenter, QWidget *parent = nullptr);

    void setCanvas(double width, double height);
    FrameView *view() const { return view_; }

    // Where the picture goes inside an area of `area` (after the 4 pt padding), and the outline width.
    static QRectF pictureRect(QSizeF area, double canvasWidth, double canvasHeight);
    static double outlineWidth(double pictureWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    FrameView *view_;
    QWidget *outline_;
    double canvasWidth_ = 1920;
    double canvasHeight_ = 1080;
};

} // namespace dorv
