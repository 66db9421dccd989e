#pragma once
// The input picker: a 460 × 420 dialog listing inputs (kind, name, resolution per row) under a title,
// with "Cancelar" and an OK button of the caller's title. It opens with the first input highlighted; a
// click highlights a row, a double click or OK hands the highlighted input to `onResult`, "Cancelar"
// (or Esc) hands none. OK with nothing highlighted does nothing. The picker never closes itself and
// changes nothing in the project. Rows are painted only as they scroll into view. Main thread only.
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QListView;

namespace dorv {

class MediaItemViewModel;

class PickItemView : public DialogFrame {
public:
    using Items = std::vector<std::shared_ptr<MediaItemViewModel>>;
    using Result = std::function<void(std::shared_ptr<MediaItemViewModel>)>;

    PickItemView(Items items, const QString &title, const QString &okTitle, Result onResult, QWidget *parent = nullptr);
    ~PickItemView() override;

    // The identifier of the highlighted input; none when nothing is.
    const std::optional<Uuid> &selected() const { return selected_; }
    QListView *list() const { return list_; }
    DialogButtons *buttons() const { return buttons_; }

    // What a row says of a broken input in place of its resolution: the short form of its reason ("arquivo não
    // encontrado", "dados inválidos"), beside the "✕" before its name; none for an input that works. The row's
    // tool tip has the whole reason.
    static std::optional<QString> brokenText(const MediaItemViewModel &item);

    // The OK action: the first offered input whose identifier is highlighted, else nothing happens.
    void ok();
    void cancel();

private:
    class Rows;
    void choose(int row);

    Items items_;
    Result onResult_;
    std::optional<Uuid> selected_;
    QListView *list_ = nullptr;
    DialogButtons *buttons_ = nullptr;
    std::unique_ptr<Rows> rows_;
};

} // namespace dorv
