#pragma once
// The change between two revisions of one sync document, and its application to the slave's copy.
// Pure functions without locks: the engine calls them on its own thread on documents it holds.
#include "DorvCore/sync/DocMessages.h"
#include "DorvCore/syncdoc/SyncDocument.h"

#include <optional>

namespace dorv {

namespace DocumentDiffer {

// What changed from `base` to `next`, as a patch from base's revision to the one after it. No patch when
// the two are different documents (their ids differ): the caller sends the whole document instead. A
// patch with nothing in it (`isEmpty`) means nothing changed. Inputs and file references are compared by
// their JSON text, settings section by section.
std::optional<DocPatchBody> diff(const SyncDocument &base, const SyncDocument &next);

} // namespace DocumentDiffer

namespace DocumentPatcher {

// Brings `doc` forward by `patch` in place. False, with `doc` untouched, when the patch is for another
// document or was made from another revision; the caller then asks for the whole document. Runs in time
// linear in the sizes of the document and the patch (plus one sort when the order changes), whatever
// the patch holds.
bool apply(SyncDocument &doc, const DocPatchBody &patch);

} // namespace DocumentPatcher

} // namespace dorv
