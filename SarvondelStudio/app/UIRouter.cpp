/*
 * Holds the main window's current modal sheet and builds the widget for each sheet kind. The
 * `Sheet` factories fill only the fields their kind needs, `id()` turns kind plus item or title
 * into an identity string, and `setSheet` stores the sheet and emits `sheetChanged`. `viewFor`
 * wraps every view's result in a callback that checks the router still exists, closes the sheet,
 * then acts through the view model only if it is still alive. The action methods (rename, clip and
 * composite editing, solid colour, new project, downloads) pick a sheet kind and reach back
 * through the router's `vm` when the user answers.
 */
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/encoding/views/ConvertDialogView.h"
#include "SarvondelStudio/encoding/views/EncodingSettingsView.h"
#include "SarvondelStudio/foundation/SettingsService.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/sync/SyncSettings.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/HexColor.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/ShortcutsView.h"
#include "SarvondelStudio/app/StartupView.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/views/AudioSheets.h"
#include "SarvondelStudio/compositeeditor/views/CompositeEditorView.h"
#include "SarvondelStudio/compositeeditor/views/PickItemView.h"
#include "SarvondelStudio/encoding/ConversionController.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/main/MainCompositeEditorHost.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/ClipDialog.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/service/ServerConnection.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/service/views/FeedbackView.h"
#include "SarvondelStudio/sources/views/AddInputDialogView.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/views/SyncConflictsView.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

namespace dorv {

// Both values go unchanged to `StartupView` in `viewFor`; nothing here checks them.
Sheet Sheet::startup(std::optional<QString> last, std::vector<QString> recents) {
    Sheet sheet = of(Kind::startup);
    sheet.last = std::move(last);
    sheet.recents = std::move(recents);
    return sheet;
}

// `done` receives the text only when the dialog returns one; `viewFor` closes the sheet before
// calling it.
Sheet Sheet::input(const QString &title, const QString &prompt, const QString &initial,
                   std::function<void(const QString &)> done) {
    Sheet sheet = of(Kind::input);
    sheet.title = title;
    sheet.prompt = prompt;
    sheet.initial = initial;
    sheet.done = std::move(done);
    return sheet;
}

Sheet Sheet::rename(const QString &title, const QString &prompt, const QString &initial,
                    std::function<void(const QString &)> done) {
    // Built through `input` so it has the same fields; only the kind differs, which changes the id
    // prefix and makes `viewFor` pass true as the rename flag.
    Sheet sheet = input(title, prompt, initial, std::move(done));
    sheet.kind = Kind::rename;
    return sheet;
}

// `audioInput` is a QPointer, so if the mixer input is destroyed before presenting, `viewFor`
// returns null for this sheet.
Sheet Sheet::audioPatch(InputViewModel *input) {
    Sheet sheet = of(Kind::audioPatch);
    sheet.audioInput = input;
    return sheet;
}

// Example: a composite sheet for item id X in adjust-only mode gives "composite-X-true", so
// switching the same item to the full editor yields a new id and fresh content. With no item the
// media part is empty, e.g. "clip-". Input and rename sheets are keyed by title alone.
QString Sheet::id() const {
    QString media = item ? QString::fromStdString(item->id().toString()) : QString();
    switch (kind) {
    case Kind::clip:
        return "clip-" + media;
    case Kind::composite:
        return "composite-" + media + "-" + (adjustOnly ? "true" : "false");
    case Kind::cells:
        return "cells-";
    case Kind::audioPatch:
        return "patch-" + (audioInput ? QString::fromStdString(audioInput->id().toString()) : QString());
    case Kind::input:
        return "input-" + title;
    case Kind::startup:
        return "startup";
    case Kind::convert:
        return "convert-" + media;
    case Kind::pickInput:
        return "pickInput";
    case Kind::clipTrim:
        return "clipTrim-" + media;
    case Kind::rename:
        return "rename-" + title;
    case Kind::addInput:
        return "addInput";
    case Kind::encoding:
        return "encoding";
    case Kind::feedback:
        return "feedback";
    case Kind::shortcuts:
        return "shortcuts";
    case Kind::addAudioInput:
        return "addAudioInput";
    case Kind::newProject:
        return "newProject";
    case Kind::syncConflicts:
        return "syncConflicts";
    }
    // Reached only when `kind` holds a value outside the enum.
    return {};
}

UIRouter::UIRouter(QObject *parent) : QObject(parent) {}

// Clearing an already empty sheet returns silently; every other assignment, even one with an
// unchanged id, emits `sheetChanged`.
void UIRouter::setSheet(std::optional<Sheet> sheet) {
    if (!sheet && !sheet_)
        return;
    sheet_ = std::move(sheet);
    Q_EMIT sheetChanged();
}

namespace {

// What may stand in the logs and must not leave with them: the stream keys (of this computer's
// defaults and of the open project), the sync PIN and the control API's password.
std::vector<std::string> loggedSecrets(MainViewModel &model) {
    // Each stream key is added as it stands and, when it holds a non-blank character, again
    // trimmed of spaces and tabs, so " abc\t" adds both " abc\t" and "abc".
    std::vector<std::string> secrets;
    auto keysOf = [&](const std::shared_ptr<EncodingSettings> &encoding) {
        if (!encoding)
            return;
        for (const StreamSettings &stream : encoding->streams) {
            secrets.push_back(stream.key);
            auto first = stream.key.find_first_not_of(" \t");
            if (first != std::string::npos)
                secrets.push_back(stream.key.substr(first, stream.key.find_last_not_of(" \t") - first + 1));
        }
    };
    // Three encoding sources are read: this computer's settings, its defaults and the open
    // project; each null one is skipped inside `keysOf`.
    keysOf(model.appSettings.encoding);
    if (model.appSettings.defaults)
        keysOf(model.appSettings.defaults->encoding);
    if (model.project() && model.project()->settings)
        keysOf(model.project()->settings->encoding);
    if (model.appSettings.apiPassword)
        secrets.push_back(*model.appSettings.apiPassword);
    // The sync settings are stored as JSON text and parsed on every call; a parse or conversion
    // failure leaves the list without a PIN.
    try {
        secrets.push_back(SyncSettings::fromJson(DotNetJson::parse(model.appSettings.sync)).pin);
    } catch (const std::exception &) {
        // Unreadable sync settings hold no PIN that the sync could use.
    }
    return secrets;
}

} // namespace

// The QPointers let callbacks outlive the router or view model. Every callback checks `self` first
// and the view model before acting. A null return means the sheet lacks what its view needs (item,
// mixer, settings, cells or `listActions`).
QWidget *UIRouter::viewFor(const Sheet &sheet, MainViewModel &model) {
    QPointer<UIRouter> self(this);
    QPointer<MainViewModel> vmRef(&model);
    switch (sheet.kind) {
    case Sheet::Kind::startup:
        return new StartupView(sheet.last, sheet.recents, [self, vmRef](const StartupChoice &choice) {
            if (!self)
                return;
            // Closing before acting means a sheet opened by the action is not cleared afterwards
            // by this close.
            self->close();
            if (choice.kind == StartupChoice::Kind::open) {
                if (vmRef)
                    vmRef->document().openProjectFile(choice.value.toStdString());
            } else {
                self->newProject(choice.value);
            }
        });
    case Sheet::Kind::newProject:
        // An empty mode means the user cancelled: the sheet only closes.
        return new NewProjectView([self](std::optional<QString> mode) {
            if (!self)
                return;
            self->close();
            if (mode)
                self->newProject(*mode);
        });
    case Sheet::Kind::shortcuts:
        return new ShortcutsView(model.appSettings, [self] {
            if (self)
                self->close();
        });
    case Sheet::Kind::input:
    case Sheet::Kind::rename: {
        // Copied because closing destroys the stored sheet, and the callback still needs `done`
        // after that.
        auto done = sheet.done;
        return new InputDialogView(sheet.title, sheet.prompt, sheet.initial, sheet.kind == Sheet::Kind::rename,
                                   [self, done](std::optional<QString> text) {
                                       if (!self)
                                           return;
                                       self->close();
                                       if (text && done)
                                           done(*text);
                                   });
    }
    case Sheet::Kind::clip:
    case Sheet::Kind::clipTrim: {
        // Needs the media list actions, set by the main view, and an item; without either there is
        // no view.
        if (!listActions || !sheet.item)
            return nullptr;
        auto item = sheet.item;
        auto *dialog =
            new ClipDialog(item, *listActions, sheet.kind == Sheet::Kind::clipTrim, [self, vmRef, item](bool saved) {
                if (!self)
                    return;
                self->close();
                if (saved && vmRef)
                    vmRef->inputs().applyClipEdit(item);
            });
        // With the Qt::Widget flag the dialog embeds as a child of the sheet rather than opening
        // its own top-level window.
        dialog->setWindowFlags(Qt::Widget);
        return dialog;
    }
    case Sheet::Kind::audioPatch: {
        if (!sheet.audioInput)
            return nullptr;
        return new AudioPatchView(sheet.audioInput, [self] {
            if (self)
                self->close();
        });
    }
    case Sheet::Kind::addAudioInput: {
        // The mixer may be absent; it is checked again in the callback, since it can disappear
        // while the sheet is open.
        AudioMixerViewModel *mixer = model.audio().mixer();
        if (!mixer)
            return nullptr;
        return new AddAudioInputView(mixer->backend(), [self, vmRef](std::optional<AudioEndpointInfo> device) {
            if (!self)
                return;
            self->close();
            if (device && vmRef && vmRef->audio().mixer())
                vmRef->audio().mixer()->addInput(*device);
        });
    }
    case Sheet::Kind::addInput:
        // The view gets the show's output frame rate; a returned item is added as a live input
        // only if the model still exists.
        return new sources::AddInputDialogView(model.document().show.outputFrameRate.get().fps(),
                                               [self, vmRef](std::shared_ptr<MediaItem> item) {
                                                   if (!self)
                                                       return;
                                                   self->close();
                                                   if (item && vmRef)
                                                       vmRef->inputs().addLiveInput(std::move(item), true);
                                               });
    case Sheet::Kind::convert: {
        if (!sheet.item)
            return nullptr;
        auto item = sheet.item;
        return new ConvertDialogView(item, model.conversion(),
                                     [self, vmRef, item](std::optional<ConversionCodec> codec) {
                                         if (!self)
                                             return;
                                         self->close();
                                         if (codec && vmRef)
                                             vmRef->conversion().startConversion(item, *codec);
                                     });
    }
    case Sheet::Kind::encoding: {
        // Only the open project's encoding settings are edited; without a project or its encoding
        // no view is made.
        auto settings = model.project() ? model.project()->settings->encoding : nullptr;
        if (!settings)
            return nullptr;
        return new EncodingSettingsView(settings, std::int64_t(model.document().canvasWidth()),
                                        std::int64_t(model.document().canvasHeight()), [self, vmRef](bool saved) {
                                            if (!self)
                                                return;
                                            self->close();
                                            if (!vmRef)
                                                return;
                                            // Every stream slot bumps its revision on each close,
                                            // saved or cancelled; saving also writes the app
                                            // settings and marks the project dirty.
                                            if (vmRef->encoding)
                                                for (const auto &slot : vmRef->encoding->streams())
                                                    slot->bumpRevision();
                                            if (saved) {
                                                SettingsService::save(vmRef->appSettings);
                                                vmRef->markDirty();
                                            }
                                        });
    }
    case Sheet::Kind::composite: {
        if (!sheet.item)
            return nullptr;
        auto item = sheet.item;
        // Copied so the callback knows which edit to apply after the sheet is gone.
        bool adjustOnly = sheet.adjustOnly;
        return new CompositeEditorView(
            item, makeCompositeEditorHost(model), adjustOnly, std::nullopt, {},
            [self, vmRef, item, adjustOnly](bool saved) {
                if (!self)
                    return;
                self->close();
                if (!vmRef)
                    return;
                // Cancel re-syncs the input timers; a save applies a geometry edit in adjust-only
                // mode and a full composite edit otherwise.
                if (!saved)
                    vmRef->inputs().syncTimers();
                else if (adjustOnly)
                    vmRef->inputs().applyGeometryEdit(item);
                else
                    vmRef->inputs().applyCompositeEdit(item);
            },
            compositeEditorFileAsker());
    }
    case Sheet::Kind::cells: {
        if (sheet.cells.empty())
            return nullptr;
        // The editor opens in adjust-only mode on the first cell's item; cell edits go to
        // `onCells`, and closing only re-syncs timers whatever the result.
        CompositeEditorView::Column column{sheet.cells, sheet.selectedCell, sheet.title.toStdString()};
        auto onCells = sheet.onCells;
        auto item = sheet.cells.front().item;
        return new CompositeEditorView(
            item, makeCompositeEditorHost(model), true, std::move(column),
            [onCells](const std::vector<CompositeEditorModel::CellEdit> &edits) {
                if (onCells)
                    onCells(edits);
            },
            [self, vmRef](bool) {
                if (!self)
                    return;
                self->close();
                if (vmRef)
                    vmRef->inputs().syncTimers();
            });
    }
    case Sheet::Kind::feedback: {
        FeedbackServices services;
        services.serviceBase = model.updates().serviceBaseUrl();
        // Held weakly so the screenshot callback returns nullopt once the window controller is
        // gone.
        QPointer<MainWindowController> main = controller;
        services.captureMainWindow = [main]() -> std::optional<QByteArray> {
            return main ? FeedbackView::picture(main->window()) : std::nullopt;
        };
        services.logs.folder = AppPaths::dataDir() + "/logs";
        // Secrets are gathered when the logs are read, not when the sheet opens, so keys changed
        // in between are included; an empty list if the model is gone.
        services.logs.secrets = [vmRef] { return vmRef ? loggedSecrets(*vmRef) : std::vector<std::string>{}; };
        return new FeedbackView(std::move(services), [self, vmRef](bool sent) {
            if (!self)
                return;
            self->close();
            if (sent && vmRef)
                vmRef->statusText.set("Feedback enviado. Obrigado!");
        });
    }
    case Sheet::Kind::pickInput: {
        // Copied for the same reason as `done`: the sheet is destroyed by `close()` before
        // `picked` is called.
        auto picked = sheet.picked;
        return new PickItemView(model.inputs().items.get(), QStringLiteral("Escolher input…"),
                                QStringLiteral("Colocar na célula"),
                                [self, picked](std::shared_ptr<MediaItemViewModel> item) {
                                    if (!self)
                                        return;
                                    self->close();
                                    if (item && picked)
                                        picked(item);
                                });
    }
    case Sheet::Kind::syncConflicts:
        return new SyncConflictsView(model.sync(), [self] {
            if (self)
                self->close();
        });
    default:
        // The views of the other sheets come with their own subsystems.
        return nullptr;
    }
}

// Order matters: discarding is confirmed first, so a refusal leaves the current project untouched.
// Settings come from a clone of the defaults, or empty ones without defaults; a clone failure
// shows an alert and stops.
void UIRouter::newProject(const QString &mode) {
    if (!vm || !vm->document().confirmDiscard())
        return;
    std::shared_ptr<ProjectSettings> settings;
    try {
        settings = vm->appSettings.defaults ? vm->appSettings.defaults->clone() : std::make_shared<ProjectSettings>();
    } catch (const std::exception &error) {
        Alerts::error(QString::fromUtf8(error.what()));
        return;
    }
    ProjectDefaults::strip(*settings);
    // The new project keeps the defaults' encoding minus its streams, in a fresh object rather
    // than an edit in place.
    settings->encoding = std::make_shared<EncodingSettings>(settings->encoding->withoutStreams());
    std::string modeId = mode.toStdString();
    ProjectMode::start(*settings, modeId);
    // Asked before loading, so declining the link features still leaves the current project open.
    if (!vm->document().confirmLinkFeatures(*settings))
        return;
    vm->document().loadProjectIntoUi(std::make_shared<Project>(settings), std::nullopt,
                                     ProjectController::LoadMode::local);
    // Runs only after the new project is loaded with no path, so the recovery copy of the replaced
    // project is dropped.
    ProjectController::deleteRecovery();
    vm->statusText.set(ProjectModeText::created(modeId));
}

void UIRouter::rename(const std::shared_ptr<MediaItemViewModel> &item) {
    if (!item)
        return;
    // A weak pointer so the pending input sheet does not keep the item alive; if it is removed
    // before confirming, nothing is renamed.
    std::weak_ptr<MediaItemViewModel> weak = item;
    QPointer<UIRouter> self(this);
    setSheet(Sheet::input("Renomear", "Nome exibido na lista", QString::fromStdString(item->name()),
                          [self, weak](const QString &name) {
                              auto held = weak.lock();
                              if (self && self->vm && held)
                                  self->vm->inputs().renameItem(held, name.toStdString());
                          }));
}

namespace {
// An item without a model counts as not composite.
bool isComposite(const MediaItemViewModel &item) {
    return item.model && item.model->kind == MediaKind::composite;
}
} // namespace

void UIRouter::editClip(MainViewModel &model) {
    if (auto item = model.commandTarget())
        editClipFor(item);
}

void UIRouter::editClipFor(const std::shared_ptr<MediaItemViewModel> &item) {
    if (!item)
        return;
    // `of` leaves `adjustOnly` false, so a composite gets the full editor here.
    Sheet sheet = Sheet::of(isComposite(*item) ? Sheet::Kind::composite : Sheet::Kind::clip);
    sheet.item = item;
    setSheet(sheet);
}

void UIRouter::adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item, MainViewModel &model) {
    if (!item)
        return;
    // Audio-only inputs stop here with a status message and no sheet.
    if (item->model && item->model->kind == MediaKind::audio) {
        model.statusText.set("Input só de áudio: nada para ajustar na tela.");
        return;
    }
    Sheet sheet = Sheet::of(Sheet::Kind::composite);
    sheet.item = item;
    // Non-composite inputs get the adjust-only editor; composites the full one.
    sheet.adjustOnly = !isComposite(*item);
    setSheet(sheet);
}

void UIRouter::addComposite(MainViewModel &model) {
    const auto &items = model.inputs().items();
    // Counts existing composites, skipping null rows: with two present the new one is named
    // "Composto 3".
    auto count = std::count_if(items.begin(), items.end(),
                               [](const std::shared_ptr<MediaItemViewModel> &row) { return row && isComposite(*row); });
    model.inputs().addLiveInput(MediaItem::fromComposite("Composto " + std::to_string(count + 1)), true);
    // The editor opens for whichever item is selected after the add; with no selection no sheet
    // opens.
    if (auto selected = model.inputs().selectedItem()) {
        Sheet sheet = Sheet::of(Sheet::Kind::composite);
        sheet.item = selected;
        sheet.adjustOnly = false;
        setSheet(sheet);
    }
}

void UIRouter::adjustInput(MainViewModel &model) {
    if (auto item = model.commandTarget())
        adjustInputFor(item, model);
}

void UIRouter::openThirdPartyLicenses() {
    // A missing resource and a failed open give the same alert.
    auto path = AppPaths::resource("THIRD-PARTY-LICENSES.txt");
    if (!path || !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*path))))
        Alerts::ask(Alerts::Style::informational, "Não foi possível abrir o arquivo de licenças.", {"OK"}, 0);
}

void UIRouter::openDownloadPage(MainViewModel &model) {
    QPointer<MainViewModel> vm(&model);
    // The address arrives through a callback; if the model has gone by then, `data()` is null and
    // a failure sets no status text.
    ServerConnection::resolveBaseUrl(model.updates().serviceBaseUrl(), [vm](std::string address) {
        openDownloadAddress(QString::fromStdString(address), vm.data());
    });
}

void UIRouter::solidColor() {
    QPointer<UIRouter> self(this);
    // The answer is trimmed before parsing. An invalid colour still shows its alert after the
    // router is gone; a valid one is added only while router and model exist.
    setSheet(Sheet::input("Cor sólida", "Cor (#AARRGGBB ou #RRGGBB)", "#FF000000", [self](const QString &answer) {
        std::string text = answer.trimmed().toStdString();
        if (!HexColor::parse(text)) {
            Alerts::ask(Alerts::Style::informational, "Cor inválida. Use #RRGGBB ou #AARRGGBB.", {"OK"}, 0);
            return;
        }
        if (self && self->vm)
            self->vm->inputs().addLiveInput(MediaItem::fromSolidColor(text), true);
    }));
}

bool UIRouter::openDownloadAddress(const QString &address, MainViewModel *vm) {
    QUrl url(address, QUrl::StrictMode);
    QString scheme = url.scheme().toLower();
    bool web = url.isValid() && (scheme == "https" || scheme == "http") && !url.host().isEmpty();
    if (!web || !QDesktopServices::openUrl(url)) {
        if (vm)
            vm->statusText.set("Não foi possível abrir o navegador.");
        return false;
    }
    return true;
}

} // namespace dorv

#include "moc_UIRouter.cpp"
