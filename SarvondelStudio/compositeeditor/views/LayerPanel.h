#pragma once
// The property column of the composite editor sheet: the sections for the selected layer (or, in the
// adjust modes, for the adjusted input), bound to the model's fields and change handlers. The sheet
// makes it once, puts it in its scrolling side column, and greys it out while no layer is selected; the
// panel follows the model's selection and fields on its own. Main thread only.
#include <memory>

class QWidget;

namespace dorv {

class CompositeEditorModel;

QWidget *makeLayerPanel(const std::shared_ptr<CompositeEditorModel> &model, QWidget *parent);

} // namespace dorv
