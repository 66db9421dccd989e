/*
 * Reads and writes the slave's status report and its checklist lines as JSON, with ChecklistItem
 * converters used for each entry of the report's optional checklist. Missing counters read as 0, a
 * missing flag as false, a missing phase as idle, and a missing checklist state as info. The
 * optional parts stay empty unless their key is present, and on writing they are left to
 * encodeMaybe or skipped when unset.
 */
#include "DorvCore/sync/SlaveStatus.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

ChecklistItem ChecklistItem::fromJson(const Json &value) {
    JsonReader in(value);
    // Braced initialization fills key, state and text in declaration order, so the three reads
    // must stay in that order.
    return ChecklistItem{in.readString("Key"), in.value<ChecklistState>("State", ChecklistState::info),
                         in.readString("Text")};
}

void ChecklistItem::toJson(JsonWriter &out) const {
    out.encode("Key", key);
    out.encodeValue("State", state);
    out.encode("Text", text);
}

SlaveStatusBody SlaveStatusBody::fromJson(const Json &value) {
    JsonReader in(value);
    SlaveStatusBody status;
    status.phase = in.value<SyncPhase>("Phase", SyncPhase::idle);
    status.docRev = in.readInt64("DocRev", 0);
    status.filesPending = in.readInt("FilesPending", 0);
    status.filesTotal = in.readInt("FilesTotal", 0);
    status.bytesPending = in.readInt64("BytesPending", 0);
    status.bytesTotal = in.readInt64("BytesTotal", 0);
    status.bytesPerSec = in.readDouble("BytesPerSec", 0);
    status.conflicts = in.readInt("Conflicts", 0);
    status.programErrorMs = in.readDouble("ProgramErrorMs", 0);
    status.recording = in.readBool("Recording", false);
    status.recordError = in.optionalString("RecordError");
    // One entry that is no object makes the whole list unreadable.
    status.checklist = in.optional<std::vector<ChecklistItem>>("Checklist");
    status.warnings = in.optional<std::vector<std::string>>("Warnings");
    // Read as optionals so that an absent error or count stays distinct from a real 0.
    status.compositionErrorMs = in.optional<double>("CompositionErrorMs");
    status.compositionFilesPending = in.optional<std::int64_t>("CompositionFilesPending");
    return status;
}

void SlaveStatusBody::toJson(JsonWriter &out) const {
    out.encodeValue("Phase", phase);
    out.encode("DocRev", docRev);
    out.encode("FilesPending", filesPending);
    out.encode("FilesTotal", filesTotal);
    out.encode("BytesPending", bytesPending);
    out.encode("BytesTotal", bytesTotal);
    out.encodeDouble("BytesPerSec", bytesPerSec);
    out.encode("Conflicts", conflicts);
    out.encodeDouble("ProgramErrorMs", programErrorMs);
    out.encode("Recording", recording);
    out.encodeMaybe("RecordError", recordError, true);
    out.encodeMaybe("Checklist", checklist, true);
    out.encodeMaybe("Warnings", warnings, true);
    // Written only when present, and through encodeDouble like the other doubles, rather than
    // through encodeMaybe.
    if (compositionErrorMs)
        out.encodeDouble("CompositionErrorMs", *compositionErrorMs);
    out.encodeMaybe("CompositionFilesPending", compositionFilesPending, true);
}

} // namespace dorv
