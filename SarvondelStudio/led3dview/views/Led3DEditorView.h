#pragma once
// The content of the LED screens editor window: the screens column and the field column side by side
// (the field column disabled while no screen is selected), a divider and the footer with its note and
// "Fechar". It follows the model's changes and hands every change of the LED 3D revision to the model's
// `externalChange`, so undo, an opened project or a sync master's settings reach an open editor. Main
// thread only.
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;

namespace dorv {

class DVButton;
class Led3DEditorModel;
class Led3DFieldColumn;
class Led3DScreensColumn;

class Led3DEditorView : public QWidget {
    Q_OBJECT
public:
    // `close` closes the window as its close button does.
    Led3DEditorView(std::shared_ptr<Led3DEditorModel> model, std::function<void()> close, QWidget *parent = nullptr);

    void sync();

    Led3DScreensColumn *screensColumn() const { return screens_; }
    Led3DFieldColumn *fieldColumn() const { return fields_; }
    QScrollArea *fieldScroll() const { return fieldScroll_; }
    QLabel *footerNote() const { return footer_; }
    DVButton *closeButton() const { return close_; }

private:
    std::shared_ptr<Led3DEditorModel> model_;
    Led3DScreensColumn *screens_;
    Led3DFieldColumn *fields_;
    QScrollArea *fieldScroll_;
    QLabel *footer_;
    DVButton *close_;
};

} // namespace dorv
