#pragma once
// The aux output cards of the "Saídas" page: one control card per aux output (switch, name, monitor or
// NDI, what it shows, multiview options, slices, window options, status and warnings), the card that
// adds outputs, and the NDI failover card. Each card is built from the models as they are now; the page
// rebuilds them when an observed value changes. Main thread.
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace dorv {

class AuxOutputViewModel;
class OutputsController;

// The output's name field: commits on Return and when it loses focus, trimmed of spaces and tabs and cut
// to 40 user-perceived characters; an unchanged name sets nothing.
class AuxNameField : public QLineEdit {
public:
    AuxNameField(std::shared_ptr<AuxOutputViewModel> aux, QWidget *parent = nullptr);
    void commit();
    // What a typed name is stored as.
    static std::string cleaned(const QString &text);

private:
    std::shared_ptr<AuxOutputViewModel> aux_;
};

namespace AuxSections {
// `openScreen` opens the advanced output editor on this output's screen (may be empty).
QWidget *auxSection(OutputsController &outputs, const std::shared_ptr<AuxOutputViewModel> &aux,
                    std::function<void()> openScreen);
QWidget *addAuxSection(OutputsController &outputs);
QWidget *ndiSection(OutputsController &outputs);
} // namespace AuxSections

} // namespace dorv
