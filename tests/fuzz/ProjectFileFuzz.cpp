// Any bytes through the project reader: never a crash, and a project that opens writes a text that,
// read and written again, is the same text.
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"

#include <cstdlib>

using namespace dorv;

namespace {
bool nothingExists(const std::string&) { return false; }
const std::optional<std::string> path = "/shows/Festa/Festa.dorv";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<Project> project;
    try {
        project = ProjectSerializer::deserialize(bytes, path, nothingExists);
    } catch (const ProjectFileError&) {
        return 0;
    }
    std::string first = ProjectSerializer::serialize(*project, path);
    std::string second = ProjectSerializer::serialize(*ProjectSerializer::deserialize(first, path, nothingExists), path);
    if (first != second)
        std::abort();
    return 0;
}
