#pragma once
// The borderless card shown while the start-up builds the GPU context and the controller on the main
// thread: logo, word mark, version, one status line and a busy bar. Because the caller keeps the main
// thread busy, show() and report() let the event loop run for 20 ms so the card reaches the screen.
#include <QObject>
#include <QString>
#include <QWidget>

class QLabel;

namespace dorv {

// The card's one observable field. Writing the current text again notifies nobody.
class SplashModel : public QObject {
    Q_OBJECT
public:
    explicit SplashModel(QObject *parent = nullptr) : QObject(parent) {}
    const QString &status() const { return status_; }
    void setStatus(const QString &status);

signals:
    void statusChanged();

private:
    QString status_ = "Iniciando…";
};

class SplashWindow : public QWidget {
public:
    SplashWindow();

    SplashModel &model() { return model_; }
    QLabel *statusLabel() const { return status_; }
    // Whether the logo and the word mark were found (missing images leave their places out).
    bool hasLogo() const { return hasLogo_; }
    bool hasWordmark() const { return hasWordmark_; }

    // Raises the card and lets the event loop run 20 ms.
    void showSplash();
    // Sets the status, redraws and lets the event loop run 20 ms.
    void report(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void pump();

    SplashModel model_;
    QLabel *status_;
    bool hasLogo_ = false;
    bool hasWordmark_ = false;
};

} // namespace dorv
