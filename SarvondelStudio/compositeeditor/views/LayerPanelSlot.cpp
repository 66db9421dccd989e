#include "SarvondelStudio/compositeeditor/views/LayerPanel.h"

#include <QWidget>

namespace dorv {

// Until the property sections exist, the column stays empty.
QWidget *makeLayerPanel(const std::shared_ptr<CompositeEditorModel> &, QWidget *parent) {
    auto *panel = new QWidget(parent);
    panel->setObjectName("layerPanel");
    return panel;
}

} // namespace dorv
