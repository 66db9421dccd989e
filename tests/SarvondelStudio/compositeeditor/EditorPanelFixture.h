#pragma once
// A composite editor model over a real renderer and compositor, with its property panel shown: the
// panels are driven through their widgets as the operator drives them.
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/LayerPropsPanel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "studio/ProgramLayers.h"

#include "EditorTestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv::test {

// A layer record of `kind` named `name` over the whole 1920 × 1080 canvas.
inline LayerData layerOf(LayerSourceKind kind, std::string name, std::string source = {}) {
    LayerData d;
    d.kind = kind;
    d.name = std::move(name);
    d.source = std::move(source);
    d.x = 0;
    d.y = 0;
    d.width = 1920;
    d.height = 1080;
    return d;
}

struct EditorPanelFixture {
    std::shared_ptr<FakeEditorHost> host = std::make_shared<FakeEditorHost>();
    std::shared_ptr<MediaItemViewModel> item;
    std::shared_ptr<CompositeEditorModel> model;
    std::unique_ptr<LayerPropsPanel> panel;

    // Composite editing of a new input made of `layers`, or (with `adjustOnly`) adjusting; with `given`,
    // of that input instead.
    explicit EditorPanelFixture(const std::vector<LayerData> &layers, bool adjustOnly = false,
                                std::shared_ptr<MediaItem> given = nullptr) {
        std::shared_ptr<MediaItem> input = given;
        if (!input) {
            input = MediaItem::fromComposite("Composto 1");
            for (const LayerData &d : layers)
                input->layers.push_back(std::make_shared<CompositeLayer>(d));
        }
        // Text and timer layers painted and timers shared as in the program.
        item = std::make_shared<MediaItemViewModel>(input, test::programLayers());
        host->rows = {item};
        model = CompositeEditorModel::create(item, host, adjustOnly);
        model->start();
        panel = std::make_unique<LayerPropsPanel>(model);
        panel->resize(380, 900);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    ~EditorPanelFixture() {
        panel.reset();
        model->close();
        // The stage's compositor thread may still be setting up its GL context: it must be gone before
        // the process tears its libraries down.
        EXPECT_TRUE(model->compositor()->waitUntilStopped(30));
    }

    std::shared_ptr<LayerRuntime> runtime(std::size_t i) const { return model->renderer()->layers().at(i); }
    LayerData data(std::size_t i) const { return runtime(i)->definition->snapshot(); }
    void select(std::size_t i) const { model->select(runtime(i)); }

    // Replaces a field's text as pasting does: one edit of the whole text.
    static void paste(QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        field->insert(text);
    }
    // Replaces a field's text as typing does, one edit per key: select everything, then type `text`
    // (nothing: just clear).
    static void type(QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(field, text);
    }
};

} // namespace dorv::test
