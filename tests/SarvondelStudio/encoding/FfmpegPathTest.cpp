// Which ffmpeg the application runs and what it hands it: the locator's rules over a program folder and
// PATH, and the arguments a wrapper named ffmpeg, found on PATH, receives from a real recording.
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace dorv {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::spinUntil;

// Writes a script with exactly the given permission bits: the temporary stream closes the file at
// the end of its statement, and chmod then sets the mode without the umask trimming it.
void writeProgram(const fs::path &path, const std::string &text, mode_t mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string after(const Args &args, const std::string &option) {
    auto it = std::find(args.begin(), args.end(), option);
    return it == args.end() || it + 1 == args.end() ? "<none>" : *(it + 1);
}

TEST(FfmpegLocatorTest, TheFirstSafeExecutableWins) {
    test::TempDir dir;
    auto folder = [&](const std::string &name) { return dir.file(name).string(); };
    const std::string script = "#!/bin/sh\nexit 0\n";
    // Each candidate sits in its own folder: 0755 and 0700 are acceptable, while 0775 is
    // group-writable, 0757 other-writable and 0644 not executable.
    writeProgram(dir.file("app/ffmpeg"), script, 0755);
    writeProgram(dir.file("good/ffmpeg"), script, 0755);
    writeProgram(dir.file("good2/ffmpeg"), script, 0700);
    writeProgram(dir.file("groupwritable/ffmpeg"), script, 0775);
    writeProgram(dir.file("otherwritable/ffmpeg"), script, 0757);
    writeProgram(dir.file("notexecutable/ffmpeg"), script, 0644);
    fs::create_directories(dir.file("directory/ffmpeg"));
    fs::create_directories(dir.file("link"));
    // The link's target is the group-writable program, and the case that puts link first expects
    // good, so this link is passed over.
    fs::create_symlink(dir.file("groupwritable/ffmpeg"), dir.file("link/ffmpeg"));

    struct Case {
        std::string programFolder;
        std::string path;
        std::string expected;
    };
    // Each case lists the program folder, the PATH value and the expected result; an existing
    // program folder beats PATH, a missing one falls through to PATH, and an empty PATH gives
    // /usr/bin/ffmpeg.
    const Case cases[] = {
        {folder("app"), folder("good"), folder("app") + "/ffmpeg"},
        {"", folder("good"), folder("good") + "/ffmpeg"},
        {folder("nothing"), folder("groupwritable") + ":" + folder("good2"), folder("good2") + "/ffmpeg"},
        {"", folder("otherwritable") + ":" + folder("notexecutable") + ":" + folder("directory") + ":" + folder("good"),
         folder("good") + "/ffmpeg"},
        {"", folder("link") + ":" + folder("good"), folder("good") + "/ffmpeg"},
        // Relative entries and blanks never count, however they are written.
        {"", "good: :" + folder("good2"), folder("good2") + "/ffmpeg"},
        {"", "", "/usr/bin/ffmpeg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FfmpegLocator::findIn(c.programFolder, c.path.c_str()), c.expected) << c.path;
    // An unset PATH, passed as null, falls back exactly as an empty one does.
    EXPECT_EQ(FfmpegLocator::findIn("", nullptr), "/usr/bin/ffmpeg");
}

// Puts a folder in front of PATH for the life of the object.
struct PathInFront {
    // An unset PATH is read as empty, so the destructor then sets PATH to an empty string rather
    // than unsetting it.
    explicit PathInFront(const fs::path &folder) {
        const char *old = std::getenv("PATH");
        previous = old ? old : "";
        ::setenv("PATH", (folder.string() + ":" + previous).c_str(), 1);
    }
    ~PathInFront() { ::setenv("PATH", previous.c_str(), 1); }
    std::string previous;
};

// Every run of the wrapper, each as its argument list.
std::vector<Args> invocations(const fs::path &log) {
    // The wrapper writes one line per run and ends every argument with the 0x1f separator, so
    // getline yields each argument whole, spaces included, with no empty word at the end.
    std::vector<Args> out;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        Args args;
        std::stringstream words(line);
        std::string word;
        while (std::getline(words, word, '\x1f'))
            args.push_back(word);
        out.push_back(args);
    }
    return out;
}

TEST(FfmpegWrapperTest, ARecordingRunsTheFfmpegOnThePathWithTheArgumentsItBuilt) {
    FfmpegSession::resetProbes();
    test::TempDir bin;
    fs::path log = bin.file("argv.log");
    // The wrapper runs /usr/bin/ffmpeg by absolute path, so it cannot find itself again through
    // the PATH it was placed in front of.
    writeProgram(bin.file("ffmpeg"),
                 // One line per run, written at once, so that runs at the same time do not mix.
                 "#!/bin/sh\nsep=$(printf '\\037')\nline=\nfor a in \"$@\"; do line=\"$line$a$sep\"; done\n"
                 "printf '%s\\n' \"$line\" >>'" +
                     log.string() + "'\nexec /usr/bin/ffmpeg \"$@\"\n",
                 0755);
    PathInFront path(bin.path());
    // A hard stop here: if a different ffmpeg won, the log would stay empty and every later check
    // would be meaningless.
    ASSERT_EQ(FfmpegLocator::find(), bin.file("ffmpeg").string());

    test::TempDir out;
    test::FakeHost host(640, 360, 25);
    host.settings->recordFolder = out.path().string();
    host.settings->encoder = VideoEncoder::auto_;
    host.settings->recordBitrateKbps = 3000;
    host.settings->fps = 25;
    test::RecordingPrompts prompts;
    auto vm = EncodingViewModel::create(test::borrow<EncodingHost>(host), test::borrow<EncodingPrompts>(prompts));
    host.program->startClock(25);
    host.taps->startClock();
    bool answered = false, started = false;
    vm->startRecord(true, std::nullopt, "", [&](bool ok) {
        started = ok;
        answered = true;
    });
    ASSERT_TRUE(spinUntil([&] { return answered; }, 60));
    ASSERT_TRUE(started) << (prompts.alerts.empty() ? "" : prompts.alerts[0].second);
    // Waiting for a second of encoded time guarantees the encode run has started and written its
    // line to the log.
    ASSERT_TRUE(spinUntil([&] { return vm->recordElapsed() >= 1.0; }, 30));
    bool stopped = false;
    vm->stopRecord([&] { stopped = true; });
    ASSERT_TRUE(spinUntil([&] { return stopped; }, 20));
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(out.path()))
        files.push_back(e.path());
    // Exactly one recording must exist, because its path is compared below with the encoder's last
    // argument.
    ASSERT_EQ(files.size(), 1u);

    auto runs = invocations(log);
    // Returns the first logged run containing word, as a pointer into runs, which lives until the
    // end of the test; null when no run contains it.
    auto find = [&](const std::string &word) -> const Args * {
        for (const auto &args : runs)
            if (std::find(args.begin(), args.end(), word) != args.end())
                return &args;
        return nullptr;
    };
    // The hardware encoder is tried once, on a test picture, and fails here.
    const Args *probe = find("h264_vaapi");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(after(*probe, "-vaapi_device"), "/dev/dri/renderD128");
    EXPECT_EQ(after(*probe, "-vf"), "format=nv12,hwupload");
    // A trailing "-" sends the probe's output to stdout, so no file is written.
    EXPECT_EQ(probe->back(), "-");

    // The encode itself: x264 from the two pipes into a fragmented file that reaches the disk as it grows.
    const Args *encode = find("libx264");
    ASSERT_NE(encode, nullptr);
    const std::pair<std::string, std::string> expected[] = {
        {"-pixel_format", "bgra"},
        {"-video_size", "640x360"},
        {"-framerate", "25"},
        {"-c:v", "libx264"},
        {"-b:v", "3000k"},
        {"-g", "50"},
        {"-x264-params", "nal-hrd=vbr"},
        {"-r", "25"},
        {"-pix_fmt", "yuv420p"},
        {"-colorspace", "smpte170m"},
        {"-c:a", "aac"},
        {"-ar", "48000"},
        {"-f", "rawvideo"},
        {"-movflags", "+frag_keyframe+empty_moov+default_base_moof"},
        {"-flush_packets", "1"},
        {"-protocol_whitelist", "file"},
    };
    for (const auto &[option, value] : expected)
        EXPECT_EQ(after(*encode, option), value) << option;
    // The output carries the file: prefix, which stays within the file-only protocol whitelist
    // checked above.
    EXPECT_EQ(encode->back(), "file:" + files[0].string());
    std::string video = after(*encode, "-i");
    // rfind with position 0 tests for a prefix: the input pipe must sit in a folder whose name
    // starts with "dorv-".
    EXPECT_EQ(fs::path(video).parent_path().filename().string().rfind("dorv-", 0), 0u) << video;
    for (const char *absent : {"-vaapi_device", "-local_addr", "-tls_verify", "-tune"})
        EXPECT_EQ(std::find(encode->begin(), encode->end(), absent), encode->end()) << absent;

    bool done = false;
    // Shutting down and waiting here means nothing is still running when out, path and bin are
    // destroyed at the end of the scope.
    vm->shutdown([&] { done = true; });
    spinUntil([&] { return done; }, 15);
}

} // namespace
} // namespace dorv
