#pragma once
// Update packages made at test time: gzip tars written by python's tarfile (which writes hostile entries
// as asked), signed with an Ed25519 key of the test's own through the openssl program.
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace dorv::test {

struct UpdateKey {
    UpdateKey() {
        privateKey = dir.file("key.pem").string();
        auto made = runProcess({"openssl", "genpkey", "-algorithm", "ed25519", "-out", privateKey});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string der = dir.file("public.der").string();
        auto pub = runProcess({"openssl", "pkey", "-in", privateKey, "-pubout", "-outform", "DER", "-out", der});
        EXPECT_EQ(pub.exitCode, 0) << pub.err;
        // The last 32 bytes of the DER form are the raw key.
        std::string bytes = readFile(der);
        for (std::size_t i = bytes.size() >= 32 ? bytes.size() - 32 : 0; i < bytes.size(); ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
            publicHex += hex;
        }
    }
    // Writes the signature of `path` to `path` + ".sig".
    void sign(const std::string &path) const {
        auto signed_ = runProcess(
            {"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", privateKey, "-in", path, "-out", path + ".sig"});
        EXPECT_EQ(signed_.exitCode, 0) << signed_.err;
    }
    TempDir dir;
    std::string privateKey;
    std::string publicHex;
};

// Entries: {"name", "type" (file, dir, symlink, hardlink, fifo; file when absent), "data", "mode", "target"}.
inline void writePackage(const std::string &path, const nlohmann::json &entries) {
    static const char *maker = R"(import io, json, sys, tarfile
out, entries = sys.argv[1], json.loads(sys.argv[2])
with tarfile.open(out, "w:gz") as tar:
    for e in entries:
        info = tarfile.TarInfo(e["name"])
        kind = e.get("type", "file")
        data = e.get("data", "").encode()
        info.mode = e.get("mode", 0o755 if kind == "dir" else 0o644)
        if kind == "dir":
            info.type = tarfile.DIRTYPE
        elif kind == "symlink":
            info.type, info.linkname = tarfile.SYMTYPE, e["target"]
        elif kind == "hardlink":
            info.type, info.linkname = tarfile.LNKTYPE, e["target"]
        elif kind == "fifo":
            info.type = tarfile.FIFOTYPE
        else:
            info.size = len(data)
        tar.addfile(info, io.BytesIO(data) if kind == "file" else None)
)";
    auto made = runProcess({"/usr/bin/python3", "-c", maker, path, entries.dump()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
}

// A program that writes `word` into "ran" two folders above its own (beside the app folder).
inline std::string fakeProgram(const std::string &word) {
    return "#!/bin/sh\necho " + word + " > \"${0%/*}/../../ran\"\n";
}

// The marker of a folder the install step made: its version and the files it lists.
inline std::string folderRecord(const std::string &version, const std::vector<std::string> &files) {
    std::string text = "Made by the install step.\nversion=" + version + "\n";
    for (const auto &file : files)
        text += "file=" + file + "\n";
    return text;
}

// A good package of `version`: one folder with the program, a library and its link, and the marker.
inline nlohmann::json goodPackage(const std::string &word, const std::string &version = "99.0") {
    return nlohmann::json::array({
        {{"name", "SarvondelStudio"}, {"type", "dir"}},
        {{"name", "SarvondelStudio/bin"}, {"type", "dir"}},
        {{"name", "SarvondelStudio/bin/SarvondelStudio"}, {"data", fakeProgram(word)}, {"mode", 04777}},
        {{"name", "SarvondelStudio/lib"}, {"type", "dir"}},
        {{"name", "SarvondelStudio/lib/libDorvCore.so.1"}, {"data", "library"}},
        {{"name", "SarvondelStudio/lib/libDorvCore.so"}, {"type", "symlink"}, {"target", "libDorvCore.so.1"}},
        {{"name", "SarvondelStudio/sarvondel-studio.relocatable"},
         {"data", folderRecord(version, {"bin/SarvondelStudio", "lib/libDorvCore.so.1", "lib/libDorvCore.so"})}},
    });
}

} // namespace dorv::test
