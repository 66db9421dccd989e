#pragma once
// The one router of the main window's modal sheets. Assigning `sheet` opens, replaces or (with none)
// closes the sheet; the main view presents it. Every result first closes the sheet, then acts. The router
// also decides which sheet a user action needs, and opens two things outside the window (the licence
// notices and the download page). Main thread only.
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace dorv {

class InputViewModel;
class MainViewModel;
class MainWindowController;
class MediaItemViewModel;
class MediaListActions;

struct Sheet {
    enum class Kind {
        clip,
        composite,
        cells,
        audioPatch,
        input,
        startup,
        convert,
        pickInput,
        clipTrim,
        rename,
        addInput,
        encoding,
        feedback,
        shortcuts,
        addAudioInput,
        newProject,
        syncConflicts,
    };
    Kind kind;
    std::shared_ptr<MediaItemViewModel> item;
    bool adjustOnly = false;
    QString title, prompt, initial;
    std::function<void(const QString &)> done;
    std::function<void(const std::shared_ptr<MediaItemViewModel> &)> picked;
    std::optional<QString> last;
    std::vector<QString> recents;
    QPointer<InputViewModel> audioInput; // the mixer input of the patch sheet
    // The grid column of the `cells` sheet: its cells, the chosen one, and where saved placements go
    // (`title` is the column's title).
    std::vector<GridAdjustCell> cells;
    int selectedCell = 0;
    std::function<void(const std::vector<CompositeEditorModel::CellEdit> &)> onCells;

    static Sheet of(Kind kind) {
        Sheet sheet{};
        sheet.kind = kind;
        return sheet;
    }
    static Sheet audioPatch(InputViewModel *input);
    static Sheet startup(std::optional<QString> last, std::vector<QString> recents);
    static Sheet input(const QString &title, const QString &prompt, const QString &initial,
                       std::function<void(const QString &)> done);
    static Sheet rename(const QString &title, const QString &prompt, const QString &initial,
                        std::function<void(const QString &)> done);
    // The identity of the sheet: a new id makes the window present new content.
    QString id() const;
};

class UIRouter : public QObject {
    Q_OBJECT
public:
    explicit UIRouter(QObject *parent = nullptr);

    const std::optional<Sheet> &sheet() const { return sheet_; }
    void setSheet(std::optional<Sheet> sheet);
    void close() { setSheet(std::nullopt); }

    QPointer<MainWindowController> controller;
    QPointer<MainViewModel> vm;
    // The media list's way to the controller, for the clip dialog; set by the main view.
    MediaListActions *listActions = nullptr;

    // The content of the presented sheet, or null for a sheet whose view this build does not have yet.
    QWidget *viewFor(const Sheet &sheet, MainViewModel &vm);

    // The new-project flow: asks to discard, prepares the settings of a new project in `mode`, asks the
    // sync link, loads it without a path, deletes the recovery copy and says so in the status line.
    void newProject(const QString &mode);
    // Opens the licence notices shipped with the program; an alert when they are missing.
    static void openThirdPartyLicenses();
    // Asks for a new name of the input and renames it.
    void rename(const std::shared_ptr<MediaItemViewModel> &item);
    // The clip sheet for the input on PREVIEW, else the selected one; nothing without either.
    void editClip(MainViewModel &vm);
    // The editor of a composite input, the clip sheet of any other.
    void editClipFor(const std::shared_ptr<MediaItemViewModel> &item);
    // The size and crop adjuster (the full editor for a composite); an audio-only input has nothing to
    // adjust and the status line says so.
    void adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item, MainViewModel &vm);
    // `adjustInputFor` of the input on PREVIEW, else the selected one; nothing without either.
    void adjustInput(MainViewModel &vm);
    // Opens `address` in the browser: only http and https addresses; else the status line says so.
    static bool openDownloadAddress(const QString &address, MainViewModel *vm);
    // Opens the download page of the maker's service, at the configured service address.
    static bool openDownloadPage(MainViewModel &vm);
    // Asks for a colour text and adds a solid-colour input of it; an alert for a text that is no colour.
    void solidColor();
    // Adds an empty composite input named "Composto " and the next number, and opens its editor.
    void addComposite(MainViewModel &vm);

signals:
    void sheetChanged();

private:
    std::optional<Sheet> sheet_;
};

} // namespace dorv
