#include "DorvCore/model/ProjectSettings.h"

#include "DorvCore/model/ModelJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace K {
constexpr std::string_view session = "Session";
constexpr std::string_view layout = "Layout";
constexpr std::string_view output = "Output";
constexpr std::string_view aux = "Aux";
constexpr std::string_view extraAux = "ExtraAux";
constexpr std::string_view encoding = "Encoding";
constexpr std::string_view audio = "Audio";
constexpr std::string_view transition = "Transition";
constexpr std::string_view mixer = "Mixer";
constexpr std::string_view gridView = "GridView";
constexpr std::string_view composition = "Composition";
constexpr std::string_view placePresets = "PlacePresets";
constexpr std::string_view mode = "Mode";
constexpr std::string_view led3D = "Led3D";
} // namespace K

// A section that is always there: the one read, else a fresh one.
template <typename T> std::shared_ptr<T> sectionOrFresh(const JsonReader &in, std::string_view key) {
    auto section = ModelJson::readShared<T>(in, key);
    return section ? section : std::make_shared<T>();
}

} // namespace

std::shared_ptr<ProjectSettings> ProjectSettings::clone() const {
    std::string text = DotNetJson::encodeRecord(*this, false, false);
    return std::make_shared<ProjectSettings>(DotNetJson::decodeRecord<ProjectSettings>(text));
}

ProjectSettings ProjectSettings::fromJson(const Json &value) {
    JsonReader in(value);
    ProjectSettings s;
    int dropped = 0;
    s.session = ModelJson::readShared<SessionState>(in, K::session);
    s.layout = ModelJson::readShared<LayoutState>(in, K::layout);
    s.output = sectionOrFresh<OutputSettings>(in, K::output);
    s.aux = sectionOrFresh<AuxOutputSettings>(in, K::aux);
    s.extraAux = ModelJson::readSharedList<AuxOutputSettings>(in, K::extraAux, dropped);
    s.encoding = sectionOrFresh<EncodingSettings>(in, K::encoding);
    s.audio = sectionOrFresh<AudioSettings>(in, K::audio);
    s.transition = sectionOrFresh<TransitionSettings>(in, K::transition);
    s.mixer = sectionOrFresh<AudioMixerSettings>(in, K::mixer);
    s.gridView = in.readBool(K::gridView, false);
    s.composition = ModelJson::readShared<CompositionSettings>(in, K::composition);
    int droppedPresets = 0;
    s.placePresets = in.list<PlacePreset>(K::placePresets, &droppedPresets);
    s.mode = in.optionalString(K::mode);
    s.led3D = ModelJson::readShared<Led3DSettings>(in, K::led3D);

    // Every unreadable element that a section skipped, so that the loss can be reported before a save
    // makes it permanent.
    dropped += droppedPresets;
    if (s.session)
        dropped += s.session->droppedOnRead;
    dropped += s.output->droppedOnRead + s.aux->droppedOnRead + s.mixer->droppedOnRead + s.encoding->droppedOnRead;
    if (s.extraAux)
        for (const auto &extra : *s.extraAux)
            dropped += extra->droppedOnRead;
    if (s.composition)
        dropped += s.composition->droppedOnRead;
    if (s.led3D)
        dropped += s.led3D->droppedOnRead;
    s.droppedOnRead = dropped;
    return s;
}

void ProjectSettings::toJson(JsonWriter &out) const {
    bool skip = out.skipNulls();
    ModelJson::writeShared(out, K::session, session);
    ModelJson::writeShared(out, K::layout, layout);
    ModelJson::writeShared(out, K::output, output);
    ModelJson::writeShared(out, K::aux, aux);
    if (extraAux)
        ModelJson::writeSharedList(out, K::extraAux, *extraAux);
    else if (!skip)
        out.encodeNull(K::extraAux);
    ModelJson::writeShared(out, K::encoding, encoding);
    ModelJson::writeShared(out, K::audio, audio);
    ModelJson::writeShared(out, K::transition, transition);
    ModelJson::writeShared(out, K::mixer, mixer);
    out.encode(K::gridView, gridView);
    ModelJson::writeShared(out, K::composition, composition);
    out.encodeMaybe(K::placePresets, placePresets, skip);
    out.encodeMaybe(K::mode, mode, skip);
    ModelJson::writeShared(out, K::led3D, led3D);
}

} // namespace dorv
