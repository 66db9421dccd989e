/*
 * Reads and writes a project's settings as one JSON object with a key per section, and clones
 * settings by writing them out and reading them back. fromJson fills the six required sections
 * with fresh objects when they are missing. It leaves the other sections null, and it adds up the
 * elements each section dropped into droppedOnRead. toJson writes the same keys in the same order,
 * leaving null handling to the writer's skipNulls setting.
 */
#include "DorvCore/model/ProjectSettings.h"

#include "DorvCore/model/ModelJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace ProjectSettingsKey {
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
} // namespace ProjectSettingsKey

// A section that is always there: the one read, else a fresh one.
template <typename T> std::shared_ptr<T> sectionOrFresh(const JsonReader &in, std::string_view key) {
    // A missing or unreadable section yields a default-built object, which keeps the never-null
    // sections non-null after a read.
    auto section = ModelJson::readShared<T>(in, key);
    return section ? section : std::make_shared<T>();
}

} // namespace

std::shared_ptr<ProjectSettings> ProjectSettings::clone() const {
    // The copy is rebuilt from text, so it shares no section object with this one. A decode
    // failure throws instead of returning partial settings.
    std::string text = DotNetJson::encodeRecord(*this, false, false);
    return std::make_shared<ProjectSettings>(DotNetJson::decodeRecord<ProjectSettings>(text));
}

ProjectSettings ProjectSettings::fromJson(const Json &value) {
    JsonReader in(value);
    ProjectSettings s;
    // This counter collects the extra outputs dropped by readSharedList and then gets each
    // section's own count added to it.
    int dropped = 0;
    s.session = ModelJson::readShared<SessionState>(in, ProjectSettingsKey::session);
    s.layout = ModelJson::readShared<LayoutState>(in, ProjectSettingsKey::layout);
    s.output = sectionOrFresh<OutputSettings>(in, ProjectSettingsKey::output);
    s.aux = sectionOrFresh<AuxOutputSettings>(in, ProjectSettingsKey::aux);
    s.extraAux = ModelJson::readSharedList<AuxOutputSettings>(in, ProjectSettingsKey::extraAux, dropped);
    s.encoding = sectionOrFresh<EncodingSettings>(in, ProjectSettingsKey::encoding);
    s.audio = sectionOrFresh<AudioSettings>(in, ProjectSettingsKey::audio);
    s.transition = sectionOrFresh<TransitionSettings>(in, ProjectSettingsKey::transition);
    s.mixer = sectionOrFresh<AudioMixerSettings>(in, ProjectSettingsKey::mixer);
    // A missing key means the inputs list view.
    s.gridView = in.readBool(ProjectSettingsKey::gridView, false);
    s.composition = ModelJson::readShared<CompositionSettings>(in, ProjectSettingsKey::composition);
    int droppedPresets = 0;
    // The dropped presets are counted separately and added to the total below.
    s.placePresets = in.list<PlacePreset>(ProjectSettingsKey::placePresets, &droppedPresets);
    // The text is kept exactly as stored, even when it names no mode; ProjectMode decides how to
    // treat it.
    s.mode = in.optionalString(ProjectSettingsKey::mode);
    s.led3D = ModelJson::readShared<Led3DSettings>(in, ProjectSettingsKey::led3D);

    // Every unreadable element that a section skipped, so that the loss can be reported before a save
    // makes it permanent.
    dropped += droppedPresets;
    // The optional sections are checked for null before their counts are read.
    if (s.session)
        dropped += s.session->droppedOnRead;
    // These four come from sectionOrFresh and are never null, so no check is needed. audio and
    // transition add nothing here.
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
    // The writer's skip setting is read once and applies to every optional field below.
    bool skip = out.skipNulls();
    ModelJson::writeShared(out, ProjectSettingsKey::session, session);
    ModelJson::writeShared(out, ProjectSettingsKey::layout, layout);
    ModelJson::writeShared(out, ProjectSettingsKey::output, output);
    ModelJson::writeShared(out, ProjectSettingsKey::aux, aux);
    // writeSharedList needs a vector, so an absent list is written here as an explicit null, or
    // left out when nulls are skipped.
    if (extraAux)
        ModelJson::writeSharedList(out, ProjectSettingsKey::extraAux, *extraAux);
    else if (!skip)
        out.encodeNull(ProjectSettingsKey::extraAux);
    ModelJson::writeShared(out, ProjectSettingsKey::encoding, encoding);
    ModelJson::writeShared(out, ProjectSettingsKey::audio, audio);
    ModelJson::writeShared(out, ProjectSettingsKey::transition, transition);
    ModelJson::writeShared(out, ProjectSettingsKey::mixer, mixer);
    out.encode(ProjectSettingsKey::gridView, gridView);
    ModelJson::writeShared(out, ProjectSettingsKey::composition, composition);
    // The absent optionals follow the same skip rule as extraAux.
    out.encodeMaybe(ProjectSettingsKey::placePresets, placePresets, skip);
    out.encodeMaybe(ProjectSettingsKey::mode, mode, skip);
    ModelJson::writeShared(out, ProjectSettingsKey::led3D, led3D);
}

} // namespace dorv
