#pragma once
// The zoom controls beside a stage: zoom out, the scale in percent, zoom in, fit and one-to-one, all
// acting on the viewport the stage shows. Main thread only.
#include "SarvondelStudio/compositeeditor/StageViewport.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace dorv {

class DVButton;

class StageZoomBar : public QWidget {
    Q_OBJECT
public:
    explicit StageZoomBar(QWidget *parent = nullptr);
    ~StageZoomBar() override;

    // Follows `viewport` from now on; null shows nothing and disables the buttons.
    void setViewport(std::shared_ptr<StageViewport> viewport);
    const std::shared_ptr<StageViewport> &viewport() const { return viewport_; }

    DVButton *zoomOutButton() const { return out_; }
    DVButton *zoomInButton() const { return in_; }
    DVButton *fitButton() const { return fit_; }
    DVButton *oneToOneButton() const { return one_; }
    QLabel *percentLabel() const { return percent_; }

private:
    void sync();

    std::shared_ptr<StageViewport> viewport_;
    SignalToken token_;
    DVButton *out_;
    QLabel *percent_;
    DVButton *in_;
    DVButton *fit_;
    DVButton *one_;
};

} // namespace dorv
