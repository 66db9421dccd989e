/*
 * Tests the copy of a file from a master that serves it to a slave that writes it into a media
 * folder, over real loopback sockets. The fixture runs FileServer::serve on a thread and
 * FileClient::fetch on the test thread. ScriptedMaster and a hand-driven slave stand in for one
 * side to send broken or unusual conversations. The atomics rate and running are read by the
 * server's callbacks while a copy runs, and CollectingLog gathers the lines the server writes.
 * TokenBucket and TransferInfo are also tested on their own, with a hand-stepped clock.
 */
#include "DorvCore/sync/FileTransfer.h"

#include "DorvCore/sync/FileKey.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/SyncError.h"

#include "SyncNetTestSupport.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace dorv;
using namespace dorv::test;
namespace fs = std::filesystem;

namespace {

// 1048576 bytes. Copies resume at a whole multiple of this, and the server's data blocks are a
// quarter of it (262144 bytes).
constexpr std::int64_t MiB = 1024 * 1024;

// The same seed always gives the same bytes, so each test's file content can be rebuilt and
// compared; only the low 8 bits of each generator output are kept.
std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto &byte : bytes)
        byte = char(generator() & 0xff);
    return bytes;
}

// serve writes from the master thread while the test reads from its own, so both sides take the
// mutex; all() returns a copy, so callers compare it without holding the lock.
struct CollectingLog : SyncLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(const std::string &line) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Every path below `root`, relative to it, folders included.
std::set<std::string> tree(const fs::path &root) {
    std::set<std::string> paths;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(entry.path(), root).string());
    return paths;
}

// Turns an exception into its what() text so a case table can compare messages; a call that
// returns normally gives "(nothing thrown)", which matches no expected error. Only std::exception
// is caught.
std::string thrownBy(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// A master serving files of master/ by their names under "C:\Show\", and a slave copying into
// slave/media, over 127.0.0.1.
class FileTransferTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and masterFolder and media are built from dir,
    // so dir must stay declared first.
    TempDir dir;
    std::string masterFolder = dir.file("master").string();
    std::string media = dir.file("slave/media").string();
    CollectingLog log;
    // Read by the server's rate callback at each use, so a change lands during a copy; it stays 0
    // except in the tests that slow the master down.
    std::atomic<double> rate{0};
    // Read by the server's keep-going callback; clearing it mid-copy makes the master stop before
    // the end of the file.
    std::atomic<bool> running{true};

    void SetUp() override {
        fs::create_directories(masterFolder);
        fs::create_directories(media);
    }

    std::string master(const std::string &name, const std::string &bytes) {
        return dir.write("master/" + name, bytes).string();
    }

    // Maps "C:\Show\big.bin" to masterFolder + "/big.bin", keeping the rest of the name as it is.
    // Any other prefix gives nullopt, which the server answers with NotFound, as the "D:\Other"
    // case expects.
    std::optional<std::string> resolve(const std::string &requested) const {
        const std::string prefix = "C:\\Show\\";
        if (!requested.starts_with(prefix))
            return std::nullopt;
        return masterFolder + "/" + requested.substr(prefix.size());
    }

    struct Outcome {
        std::string key;   // the key fetch gave
        std::string error; // or what it threw
    };

    // One copy through a real server; `keepGoing` may stop it.
    Outcome copy(
        const std::string &remote, const std::optional<std::string> &key, const std::string &target, TransferInfo &info,
        std::function<bool()> keepGoing = [] { return true; }) {
        // Each copy gets its own listening socket and master thread. If accept fails, the thread
        // ends without serving, so the join below still returns.
        LoopbackServer server;
        std::thread master([&] {
            int fd = server.accept();
            if (fd < 0)
                return;
            FramedSocket socket(fd, SystemMonotonicClock::shared());
            // The callbacks read resolve, rate and running by reference at each call, so the
            // fixture's current values apply to this serve.
            FileServer::serve(
                socket, [&](const std::string &path) { return resolve(path); }, [&] { return rate.load(); },
                SystemMonotonicClock::shared(), log, [&] { return running.load(); });
            socket.close();
        });
        FramedSocket socket(dial(server.port), SystemMonotonicClock::shared());
        Outcome outcome;
        // Only SyncError becomes an Outcome error; any other exception leaves copy and fails the
        // test.
        try {
            outcome.key = FileClient::fetch(socket, remote, key, media, target, info, keepGoing);
        } catch (const SyncError &error) {
            outcome.error = error.message();
        }
        // The slave side is closed before the join, because the join waits for the serving thread,
        // which the tests expect to finish once the slave has gone.
        socket.close();
        master.join();
        return outcome;
    }
    // The throwaway TransferInfo lists size 0, which fetch treats as no listed size to check
    // against, as the "size not listed" case shows.
    Outcome copy(const std::string &remote, const std::optional<std::string> &key, const std::string &target) {
        TransferInfo info(remote, "x", 0);
        return copy(remote, key, target, info);
    }
};

TEST_F(FileTransferTest, AWholeCopyArrivesIntactAndIsRenamedIntoPlace) {
    // 12345 bytes past 10 MiB make the last block short and put the file above 4 MiB, where the
    // key samples only some regions.
    std::string bytes = randomBytes(std::size_t(10 * MiB + 12345), 1);
    std::string source = master("big.bin", bytes);
    std::string key = FileKey::computePath(source);
    std::string target = media + "/big.bin";
    TransferInfo info("C:\\Show\\big.bin", "big.bin", std::int64_t(bytes.size()));

    Outcome outcome = copy("C:\\Show\\big.bin", key, target, info);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.key, key);
    EXPECT_TRUE(readFile(target) == bytes);
    // Only the final name is left: the partial file was renamed into place, not copied.
    EXPECT_EQ(tree(media), std::set<std::string>{"big.bin"}); // no partial file left
    EXPECT_EQ(info.size.load(), std::int64_t(bytes.size()));
    EXPECT_EQ(info.received.load(), std::int64_t(bytes.size()));
    EXPECT_TRUE(info.done.load());
    EXPECT_EQ(info.percent(), 100);
    EXPECT_EQ(log.all(), std::vector<std::string>{"arquivo enviado: big.bin (10 MB)"});

    // Without a key any complete file is accepted and its key given; an empty file works the same.
    master("empty.bin", "");
    Outcome empty = copy("C:\\Show\\empty.bin", std::nullopt, media + "/empty.bin");
    EXPECT_EQ(empty.error, "");
    EXPECT_EQ(empty.key, FileKey::computeData(""));
    EXPECT_TRUE(fs::exists(media + "/empty.bin"));
    EXPECT_EQ(fs::file_size(media + "/empty.bin"), 0u);
}

TEST_F(FileTransferTest, APartialCopyResumesAtAWholeMebibyte) {
    // The partial is 5.5 MiB. Resuming rounds it down to 5 MiB (5242880), so the half MiB of '#'
    // is cut off and fetched again from the master.
    std::string bytes = randomBytes(std::size_t(10 * MiB), 2);
    std::string key = FileKey::computePath(master("clip.mov", bytes));
    std::string target = media + "/clip.mov";
    // 5.5 MiB arrived before; the half MiB beyond the last whole one is garbage and must be dropped.
    std::string partial = bytes.substr(0, std::size_t(5 * MiB)) + std::string(std::size_t(MiB / 2), '#');
    // The partial file sits next to the target, named target + ".dorvpart".
    dir.write("slave/media/clip.mov.dorvpart", partial);

    Outcome outcome = copy("C:\\Show\\clip.mov", key, target);
    ASSERT_EQ(outcome.error, "");
    EXPECT_TRUE(readFile(target) == bytes);
    // The master was asked from 5242880 on: 5 MiB of the file went over the wire.
    EXPECT_EQ(log.all(), std::vector<std::string>{"arquivo enviado: clip.mov (5 MB)"});
}

TEST_F(FileTransferTest, AWrongKeyRemovesThePartialFile) {
    std::string bytes = randomBytes(std::size_t(6 * MiB), 3);
    master("clip.mov", bytes);
    std::string target = media + "/clip.mov";
    Outcome outcome = copy("C:\\Show\\clip.mov", "q1-00000000000000000000000000000000", target);
    EXPECT_EQ(outcome.error, "A cópia não confere com o original (chave diferente); será copiada de novo.");
    // After a key mismatch neither the target nor its partial file is left.
    EXPECT_TRUE(tree(media).empty());
}

TEST_F(FileTransferTest, WhatTheMasterDoesNotServe) {
    fs::create_directories(masterFolder + "/folder.mov");
    // A folder, a FIFO and a dangling link all open in some sense but are not regular readable
    // files, so the master reports each as NotFound.
    ASSERT_EQ(::mkfifo((masterFolder + "/pipe.mov").c_str(), 0600), 0);
    fs::create_symlink("/nonexistent", masterFolder + "/dangling.mov");
    master("secret.mov", "private");
    ::chmod((masterFolder + "/secret.mov").c_str(), 0);
    // Mode 0 does not stop root from reading, so as root the secret copy succeeds and no error is
    // expected.
    bool root = ::geteuid() == 0;
    struct Case {
        std::string remote, error;
    } cases[] = {
        {"D:\\Other\\x.mov", "O master não encontrou o arquivo (NotFound)."},
        {"C:\\Show\\missing.mov", "O master não encontrou o arquivo (NotFound)."},
        {"C:\\Show\\folder.mov", "O master não encontrou o arquivo (NotFound)."},
        {"C:\\Show\\pipe.mov", "O master não encontrou o arquivo (NotFound)."},
        {"C:\\Show\\dangling.mov", "O master não encontrou o arquivo (NotFound)."},
        {"C:\\Show\\secret.mov", root ? "" : "O master não encontrou o arquivo (ReadError: Permission denied)."},
    };
    for (const auto &c : cases) {
        Outcome outcome = copy(c.remote, std::nullopt, media + "/x.mov");
        EXPECT_EQ(outcome.error, c.error) << c.remote;
    }
}

TEST_F(FileTransferTest, CancellingKeepsThePartialFileForTheNextAttempt) {
    std::string bytes = randomBytes(std::size_t(4 * MiB), 4);
    master("clip.mov", bytes);
    std::string target = media + "/clip.mov";
    TransferInfo info("C:\\Show\\clip.mov", "clip.mov", 0);
    // keepGoing is asked before each block is written: calls 1 to 3 say go, the 4th says stop,
    // leaving 3 × 262144 = 786432 bytes in the partial file.
    int calls = 0;
    Outcome outcome = copy("C:\\Show\\clip.mov", std::nullopt, target, info, [&] { return ++calls < 4; });
    EXPECT_EQ(outcome.error, "Cópia cancelada.");
    EXPECT_FALSE(fs::exists(target));
    // Three blocks were written before the fourth question said stop.
    EXPECT_EQ(fs::file_size(target + ".dorvpart"), 3u * 262144u);
    EXPECT_EQ(info.received.load(), 3 * 262144);
    EXPECT_FALSE(info.done.load());

    // The master stopping half-way still ends the file; the copy is short and the partial file stays.
    std::string second = randomBytes(std::size_t(3 * MiB), 5);
    master("second.mov", second);
    running = true;
    // Waits until the partial file has bytes, so the master is surely mid-file, then clears
    // running for the master's keep-going callback.
    std::thread stopper([&] {
        waitUntil([&] {
            return fs::exists(media + "/second.mov.dorvpart") && fs::file_size(media + "/second.mov.dorvpart") > 0;
        });
        running = false;
    });
    // At 524288 bytes/s each 262144-byte block costs 500 ms from a fresh bucket, so the 12 blocks
    // of 3 MiB would take about 6 s, leaving time for the stop to land.
    rate = 512 * 1024; // slow enough for the stop to land mid-file
    Outcome stopped = copy("C:\\Show\\second.mov", std::nullopt, media + "/second.mov");
    stopper.join();
    // How much arrived before the stop depends on timing, so only the fixed start and end of the
    // message are checked.
    EXPECT_TRUE(stopped.error.starts_with("Tamanho diferente (")) << stopped.error;
    EXPECT_TRUE(stopped.error.ends_with(" de 3145728 bytes).")) << stopped.error;
    EXPECT_TRUE(fs::exists(media + "/second.mov.dorvpart"));
    EXPECT_FALSE(fs::exists(media + "/second.mov"));
}

TEST_F(FileTransferTest, NothingIsWrittenOutsideTheMediaFolder) {
    std::string bytes = randomBytes(100000, 6);
    master("clip.mov", bytes);
    std::string outside = dir.write("outside/keep.txt", "keep").string();
    // A snapshot of the whole temporary tree, master files included, to prove later that nothing
    // was added outside slave/media.
    auto before = tree(dir.path());

    // A target that leaves the folder is refused before anything is asked or written.
    for (const auto &target :
         {media + "/../escape.mov", media, dir.file("outside/x.mov").string(), std::string("relative.mov")}) {
        Outcome outcome = copy("C:\\Show\\clip.mov", std::nullopt, target);
        EXPECT_TRUE(outcome.error.starts_with("Não foi possível gravar ")) << target << ": " << outcome.error;
    }
    // The tree is unchanged, so not even a partial file was created for a refused target.
    EXPECT_EQ(tree(dir.path()), before);

    // A link planted at the partial file's place is not followed.
    fs::create_symlink(outside, media + "/planted.mov.dorvpart");
    Outcome planted = copy("C:\\Show\\clip.mov", std::nullopt, media + "/planted.mov");
    EXPECT_TRUE(planted.error.starts_with("Não foi possível gravar " + media + "/planted.mov.dorvpart: "))
        << planted.error;
    EXPECT_EQ(readFile(outside), "keep");

    // A link at the target is replaced by the copy, never written through.
    fs::create_symlink(outside, media + "/linked.mov");
    Outcome linked = copy("C:\\Show\\clip.mov", std::nullopt, media + "/linked.mov");
    EXPECT_EQ(linked.error, "");
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_FALSE(fs::is_symlink(media + "/linked.mov"));
    EXPECT_TRUE(readFile(media + "/linked.mov") == bytes);

    auto after = tree(dir.path());
    for (const auto &path : after)
        EXPECT_TRUE(before.count(path) || path.starts_with("slave/media/")) << path;
}

TEST_F(FileTransferTest, ACappedCopyKeepsToTheRateAfterTheBurst) {
    // With a 4 MiB/s rate, the bound 12 MiB ≤ 4 MiB/s × seconds + 4 MiB + 262144 only holds once
    // the copy takes at least about 1.94 s.
    const std::int64_t size = 12 * MiB;
    master("big.bin", randomBytes(std::size_t(size), 7));
    rate = 4.0 * double(MiB);
    auto started = std::chrono::steady_clock::now();
    Outcome outcome = copy("C:\\Show\\big.bin", std::nullopt, media + "/big.bin");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(outcome.error, "");
    // What passed is at most the burst plus the rate over the time taken (one block of slack for the
    // block sent before its wait).
    EXPECT_LE(double(size), rate * seconds + 4.0 * double(MiB) + 262144.0) << seconds << " s";
}

// A hand-made master: reads the request, then plays `script` on the connection.
struct ScriptedMaster {
    LoopbackServer server;
    std::optional<FileRequestBody> request;
    std::thread thread;

    explicit ScriptedMaster(std::function<void(FramedSocket &)> script) {
        // The thread captures this, so the object must not move while it runs; request is written
        // on the thread and read only after the join.
        thread = std::thread([this, script] {
            int fd = server.accept();
            if (fd < 0)
                return;
            FramedSocket socket(fd, SystemMonotonicClock::shared());
            try {
                // The script runs only after a FileRequest with a body has been read; any
                // exception from here on ends the script and the thread quietly.
                request = socket.readMessage(10000).body<FileRequestBody>();
                script(socket);
                // Keeps the master's end open after the script, so the slave reads every scripted
                // frame before it sees a hang-up; it waits at most 10000.
                socket.read(10000); // until the slave hangs up
            } catch (const std::exception &) {
            }
            socket.close();
        });
    }
    // Joins if the test has not already done so, so the thread never outlives the server and
    // request it uses.
    ~ScriptedMaster() {
        if (thread.joinable())
            thread.join();
    }
};

TEST_F(FileTransferTest, TheClientRefusesAMasterThatBreaksTheConversation) {
    // Builds a step that announces a file named "p" with the given size and start offset; data
    // builds a step that sends one raw data block at an offset.
    auto start = [](std::int64_t size, std::int64_t offset) {
        return [=](FramedSocket &s) { s.send(SyncMessageType::fileStart, FileStartBody{"p", size, offset}); };
    };
    auto data = [](std::int64_t offset, const std::string &bytes) {
        return [=](FramedSocket &s) { s.sendRaw(FrameCodec::encodeData(offset, bytes)); };
    };
    using Step = std::function<void(FramedSocket &)>;
    // partialAfter "-" means the partial file must not exist. "" means it exists but is empty, as
    // in the broken-block case, where a valid FileStart came before the bad frame.
    struct Case {
        const char *what;
        std::vector<Step> script;
        std::string error;
        std::string partialAfter; // what the partial file holds afterwards
    } cases[] = {
        {"data first", {data(0, "abc")}, "Esperava uma mensagem.", "-"},
        {"another message",
         {[](FramedSocket &s) { s.send(SyncMessageType::ping, FileEndBody{}); }},
         "Resposta inesperada: Ping",
         "-"},
        {"start without a body",
         {[](FramedSocket &s) { s.sendRaw(FrameCodec::encode(1, R"({"Type":"FileStart","Seq":1})")); }},
         "Resposta inesperada: FileStart",
         "-"},
        {"a negative size", {start(-1, 0)}, "Resposta inesperada: FileStart", "-"},
        {"an offset past the size", {start(5, 6)}, "Resposta inesperada: FileStart", "-"},
        {"an offset past the request", {start(10, 4)}, "Resposta inesperada: FileStart", "-"},
        {"a gap", {start(10, 0), data(0, "ab"), data(3, "cd")}, "Bloco fora de ordem.", "ab"},
        {"a repeated block", {start(10, 0), data(0, "ab"), data(0, "ab")}, "Bloco fora de ordem.", "ab"},
        {"a block past the size", {start(4, 0), data(0, "abc"), data(3, "de")}, "Bloco fora de ordem.", "abc"},
        {"a short file",
         {start(4, 0), data(0, "abc"), [](FramedSocket &s) { s.send("FileEnd", FileEndBody{4}); }},
         "Tamanho diferente (3 de 4 bytes).",
         "abc"},
        {"a failure during the data",
         {start(4, 0), data(0, "ab"), [](FramedSocket &s) { s.send("FileError", FileErrorBody{"disco"}); }},
         "Falha no master: disco",
         "ab"},
        {"a broken block",
         {start(4, 0), [](FramedSocket &s) { s.sendRaw(FrameCodec::encode(2, "abc")); }},
         "Bloco de arquivo inválido.",
         ""},
        {"a master that hangs up",
         {start(4, 0), data(0, "ab"), [](FramedSocket &s) { s.close(); }},
         "Conexão encerrada pelo outro computador.",
         "ab"},
    };
    for (const auto &c : cases) {
        std::string target = media + "/t.bin";
        // Removing any leftover partial makes every request ask from offset 0, which the "offset
        // past the request" case (a start at 4) relies on.
        fs::remove(target + ".dorvpart");
        ScriptedMaster master([&](FramedSocket &s) {
            for (const auto &step : c.script)
                step(s);
        });
        FramedSocket socket(dial(master.server.port), SystemMonotonicClock::shared());
        TransferInfo info("r", "t.bin", 0);
        EXPECT_EQ(
            thrownBy([&] { FileClient::fetch(socket, "r", std::nullopt, media, target, info, [] { return true; }); }),
            c.error)
            << c.what;
        socket.close();
        // Joined before the checks, so the master has finished all its steps when the partial file
        // is read.
        master.thread.join();
        if (c.partialAfter == "-")
            EXPECT_FALSE(fs::exists(target + ".dorvpart")) << c.what;
        else
            EXPECT_EQ(readFile(target + ".dorvpart"), c.partialAfter) << c.what;
        EXPECT_FALSE(fs::exists(target)) << c.what;
    }
}

TEST_F(FileTransferTest, NothingIsWrittenOfASizeOtherThanListedOrBeyondTheFreeSpace) {
    // 2^60 bytes, a size no disk here has free, so fetch must refuse before writing.
    const std::int64_t huge = std::int64_t(1) << 60;
    struct Case {
        const char *what;
        // 0 in a case means no size is listed, so only the free-space check can refuse it.
        std::int64_t listed; // the size in the master's document
        std::int64_t announced;
        std::string error;
    } cases[] = {
        {"more than the document lists", 10, 1000, "Tamanho diferente (1000 de 10 bytes)."},
        {"less than the document lists", 1000, 10, "Tamanho diferente (10 de 1000 bytes)."},
        {"beyond the free space", huge, huge, "Falha ao gravar a cópia (disco cheio?)."},
        {"beyond the free space, size not listed", 0, huge, "Falha ao gravar a cópia (disco cheio?)."},
    };
    for (const auto &c : cases) {
        const std::string target = media + "/t.bin";
        ScriptedMaster master([&](FramedSocket &s) {
            s.send(SyncMessageType::fileStart, FileStartBody{"r", c.announced, 0});
        });
        FramedSocket socket(dial(master.server.port), SystemMonotonicClock::shared());
        TransferInfo info("r", "t.bin", c.listed);
        EXPECT_EQ(
            thrownBy([&] { FileClient::fetch(socket, "r", std::nullopt, media, target, info, [] { return true; }); }),
            c.error)
            << c.what;
        socket.close();
        master.thread.join();
        // In every case the refusal comes before the partial file is created.
        EXPECT_FALSE(fs::exists(target + ".dorvpart")) << c.what;
    }
}

// A hand-made slave: sends the requests, and collects what comes back until the master goes quiet.
struct Answer {
    // The non-data messages in the order received, each data block's offset, and the total data
    // bytes.
    std::vector<SyncEnvelope> messages;
    std::vector<std::int64_t> dataOffsets;
    std::int64_t dataBytes = 0;
};

TEST_F(FileTransferTest, TheServerStartsWhereAskedAndServesRequestsInTurn) {
    master("ten.bin", randomBytes(std::size_t(10 * MiB), 8));
    LoopbackServer server;
    std::thread master([&] {
        int fd = server.accept();
        FramedSocket socket(fd, SystemMonotonicClock::shared());
        FileServer::serve(
            socket, [&](const std::string &path) { return resolve(path); }, [] { return 0.0; },
            SystemMonotonicClock::shared(), log, [] { return true; });
        socket.close();
    });
    FramedSocket slave(dial(server.port), SystemMonotonicClock::shared());
    // Sends one request and reads until a message other than FileStart arrives, so the answer ends
    // at a FileEnd or a FileError, with data blocks counted along the way.
    auto ask = [&](std::int64_t offset) {
        slave.send(SyncMessageType::fileRequest, FileRequestBody{"C:\\Show\\ten.bin", std::nullopt, offset});
        Answer answer;
        for (;;) {
            Frame frame = slave.read(30000);
            if (frame.kind == FrameCodec::kindData) {
                auto block = FrameCodec::parseData(frame.payload);
                answer.dataOffsets.push_back(block.offset);
                answer.dataBytes += std::int64_t(block.bytes.size());
                continue;
            }
            answer.messages.push_back(SyncEnvelope::decode(frame.payload));
            if (answer.messages.back().type() != "FileStart")
                return answer;
        }
    };
    // Something that is no request, and a request without a body, are passed over; a request whose
    // path resolves to nothing is answered NotFound.
    slave.send(SyncMessageType::ping, FileEndBody{});
    slave.sendRaw(FrameCodec::encode(1, R"({"Type":"FileRequest","Seq":2})"));
    slave.send(SyncMessageType::fileRequest, FileEndBody{});
    // Only one reply comes for the three sends; the bodyless FileEndBody request names no path,
    // which resolves to nothing.
    SyncEnvelope unknown = slave.readMessage(30000);
    EXPECT_EQ(unknown.type(), "FileError");
    EXPECT_EQ(unknown.body<FileErrorBody>()->reason, "NotFound");

    // An offset past the size starts at the size (10 MiB) and sends no data; a negative offset
    // starts at 0.
    struct Case {
        std::int64_t offset, start;
        std::string logged;
    } cases[] = {
        {3 * MiB, 3 * MiB, "arquivo enviado: ten.bin (7 MB)"},
        {20 * MiB, 10 * MiB, "arquivo enviado: ten.bin (0 KB)"},
        {-5, 0, "arquivo enviado: ten.bin (10 MB)"},
    };
    std::size_t served = 0;
    for (const auto &c : cases) {
        Answer answer = ask(c.offset);
        ASSERT_EQ(answer.messages.size(), 2u) << c.offset;
        auto started = answer.messages[0].body<FileStartBody>();
        ASSERT_TRUE(started);
        EXPECT_EQ(started->path, "C:\\Show\\ten.bin");
        EXPECT_EQ(started->size, 10 * MiB);
        EXPECT_EQ(started->offset, c.start);
        EXPECT_EQ(answer.messages[1].type(), "FileEnd");
        EXPECT_EQ(answer.messages[1].body<FileEndBody>()->size, 10 * MiB);
        EXPECT_EQ(answer.dataBytes, 10 * MiB - c.start);
        // Blocks follow each other 262144 bytes apart from the start, with no gap or repeat.
        if (c.start < 10 * MiB) {
            EXPECT_EQ(answer.dataOffsets.front(), c.start);
            for (std::size_t i = 1; i < answer.dataOffsets.size(); ++i)
                EXPECT_EQ(answer.dataOffsets[i], answer.dataOffsets[i - 1] + 262144);
        } else {
            EXPECT_TRUE(answer.dataOffsets.empty());
        }
        // The line is written once the end has gone out.
        ++served;
        // The line is written after FileEnd is sent, so the slave can read FileEnd before it
        // appears; waitUntil polls for it.
        ASSERT_TRUE(waitUntil([&] { return log.all().size() == served; }));
        EXPECT_EQ(log.all().back(), c.logged);
    }
    // A data frame from the slave ends the serve.
    slave.sendRaw(FrameCodec::encodeData(0, "x"));
    // The master closes its side after the stray data frame, and the serving thread then returns.
    EXPECT_TRUE(peerClosed(slave.fd()));
    master.join();
    slave.close();
}

// A clock that moves only when the test sets now, so every wait the bucket computes is exact.
struct StepClock : MonotonicClock {
    double now = 0;
    double nowMs() const override { return now; }
};

TEST(TokenBucket, HoldsTheRateAfterTheBurst) {
    StepClock clock;
    TokenBucket bucket(clock);
    bucket.bytesPerSecond = 1048576;
    // A fresh bucket holds no tokens: 262144 bytes at 1048576 bytes/s is 250 ms of waiting.
    EXPECT_EQ(bucket.take(262144), 250);
    // The debt of that take is paid back first.
    clock.now += 250;
    // After exactly 250 ms the debt is paid and the next block again costs 250 ms, never less.
    EXPECT_EQ(bucket.take(262144), 250);

    TokenBucket rested(clock);
    rested.bytesPerSecond = 1048576;
    // After a 10 s rest, only 16 blocks (4 MiB) pass without waiting, not 10 s × 1 MiB; the 17th
    // waits 250 ms, so the saved tokens stop at that burst.
    clock.now += 10000;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rested.take(262144), 0) << i;
    EXPECT_EQ(rested.take(262144), 250);

    // A bucket with no rate set never asks to wait; last() still follows the clock and tokens stay
    // 0.
    TokenBucket free(clock);
    clock.now += 500;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(free.take(262144), 0);
    EXPECT_EQ(free.last(), clock.now);
    EXPECT_EQ(free.tokens(), 0);
}

TEST(TransferInfo, PercentAndCopy) {
    TransferInfo info("C:\\a.mov", "a.mov", 0);
    // With no size and not done, percent is 0. Done gives 100, 50 of 200 gives 25, and 300 of 200
    // is held to 100.
    EXPECT_EQ(info.percent(), 0);
    info.done = true;
    EXPECT_EQ(info.percent(), 100);
    info.done = false;
    info.size = 200;
    info.received = 50;
    EXPECT_EQ(info.percent(), 25);
    info.received = 300;
    EXPECT_EQ(info.percent(), 100);
    info.error = "falhou";
    // copy() gives a snapshot whose counters no longer follow the original, as the later change to
    // received shows.
    TransferInfo snapshot = info.copy();
    info.received = 1;
    EXPECT_EQ(snapshot.received.load(), 300);
    EXPECT_EQ(snapshot.size.load(), 200);
    EXPECT_EQ(snapshot.error, "falhou");
    EXPECT_EQ(snapshot.remotePath, "C:\\a.mov");
    EXPECT_EQ(snapshot.name, "a.mov");
}

} // namespace
