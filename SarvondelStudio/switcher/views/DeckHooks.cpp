/*
 * Gives a widget a tooltip whose key hint is read again from the hooks each time the tooltip is
 * about to show. tipWithHint makes a HintedTip parented to the widget, so the helper is deleted
 * along with the widget. The helper filters the widget's events and rewrites the tip on each
 * ToolTip event.
 */
#include "SarvondelStudio/switcher/views/DeckHooks.h"

#include <QEvent>
#include <QWidget>

#include <string>

namespace dorv {

namespace {

class HintedTip : public QObject {
public:
    HintedTip(QWidget *widget, QString text, std::string_view command, std::shared_ptr<const DeckHooks> hooks)
        : QObject(widget), widget_(widget), text_(std::move(text)), command_(command), hooks_(std::move(hooks)) {
        widget->installEventFilter(this);
        apply();
    }
    void apply() { widget_->setToolTip(text_ + (hooks_ ? hooks_->hintFor(command_) : QString())); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == widget_ && event->type() == QEvent::ToolTip)
            apply();
        // Returning false lets Qt go on to show the tooltip that was just rewritten.
        return false;
    }

private:
    QWidget *widget_;
    QString text_;
    std::string command_;
    std::shared_ptr<const DeckHooks> hooks_;
};

} // namespace

void tipWithHint(QWidget *widget, QString text, std::string_view command, std::shared_ptr<const DeckHooks> hooks) {
    new HintedTip(widget, std::move(text), command, std::move(hooks));
}

} // namespace dorv
