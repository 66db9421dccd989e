#pragma once
// The sheet in which the operator converts one input's file into the project format: the codec, what
// the conversion will produce, its estimated size against the free disk space and what happens to the
// input. It starts nothing: confirming hands the codec back. Main thread only.
#include "DorvCore/model/ConversionPlan.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QRadioButton;

namespace dorv {

class DialogButtons;
class ConversionController;
class MediaItemViewModel;

class ConvertDialogView : public QWidget {
public:
    ConvertDialogView(std::shared_ptr<MediaItemViewModel> item, ConversionController &conversion,
                      std::function<void(std::optional<ConversionCodec>)> onDone, QWidget *parent = nullptr);

    // The free space of a target's volume; tests replace it.
    std::function<std::optional<std::int64_t>(const std::string &)> freeSpace;

    void setCodec(ConversionCodec codec);
    void refresh();
    void confirm();
    void cancel();
    const std::optional<ConversionPlan> &plan() const { return plan_; }
    std::optional<std::string> warning() const;
    std::string notes() const;

    QLabel *resultLabel() const { return result_; }
    QLabel *sizeLabel() const { return size_; }
    QLabel *pathLabel() const { return path_; }
    QLabel *notesLabel() const { return notes_; }
    DialogButtons *buttons() const { return buttons_; }

private:
    std::shared_ptr<MediaItemViewModel> item_;
    ConversionController &conversion_;
    std::function<void(std::optional<ConversionCodec>)> onDone_;
    ConversionCodec codec_ = ConversionCodec::hap;
    std::optional<ConversionPlan> plan_;
    std::optional<std::int64_t> free_;
    QRadioButton *hap_;
    QRadioButton *h264_;
    QLabel *result_;
    QLabel *size_;
    QLabel *path_;
    QLabel *notes_;
    DialogButtons *buttons_;
};

} // namespace dorv
