#pragma once
// A small show for the sync document tests: two clips, an image, a capture, an NDI source and a composite
// with a file, an NDI and a text layer, and a wait-screen image.
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"

#include <memory>
#include <string>

namespace dorv::SyncDocTest {

inline std::shared_ptr<CompositeLayer> layer(LayerSourceKind kind, std::string name, std::string source) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = kind;
        data.name = std::move(name);
        data.source = std::move(source);
    });
}

inline std::shared_ptr<Project> show() {
    auto project = std::make_shared<Project>();
    project->name = "Culto";
    project->items.push_back(MediaItem::fromFile("/m/abertura.mov"));
    project->items.push_back(MediaItem::fromFile("/m/louvor.mp4"));
    project->items.push_back(MediaItem::fromFile("/m/logo.png"));
    project->items.push_back(MediaItem::fromCapture("fmt://v4l2?video=usb-cam-1&name=Cam%201", "Câmera 1"));
    project->items.push_back(MediaItem::fromNdi("PC (Saida)"));
    auto composite = MediaItem::fromComposite("Mosaico");
    composite->layers = {layer(LayerSourceKind::file, "fundo", "/m/fundo.mov"),
                         layer(LayerSourceKind::ndi, "ndi", "PC (Saida)"),
                         layer(LayerSourceKind::text, "titulo", "Bem-vindos")};
    project->items.push_back(composite);
    project->settings->output->waitScreenImagePath = "/m/espera.png";
    return project;
}

} // namespace dorv::SyncDocTest
