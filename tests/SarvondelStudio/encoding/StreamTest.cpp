/*
 * Runs real ffmpeg encoders from EncodingViewModel and its StreamSlotViewModel slots. They publish
 * to loopback RTMP listeners, and the tests check the user-visible texts, the stream log and what
 * reaches the receiver. Streamer builds a fake host with an x264 encoder, a view model and running
 * clocks, and it waits for the view model's shutdown when destroyed. Local helpers provide a
 * server that refuses after the handshake, one that stays silent, and a TLS relay. Failures are
 * caused by dropping listeners or by signalling the encoder process. Every wait polls with
 * spinUntil under generous limits, because each step starts processes.
 */
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/encoding/StreamLog.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/NetworkAdapters.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace dorv {
namespace {

using test::freeLoopbackPort;
using test::Listener;
using test::listening;
using test::spinUntil;

// The members are built in declaration order, so dir, host and prompts exist before the
// constructor body creates vm. The destructor body runs before any member is destroyed, so
// shutdown finishes while the host and prompts are still alive.
struct Streamer {
    Streamer() : host(320, 240) {
        host.settings->encoder = VideoEncoder::x264;
        vm = EncodingViewModel::create(test::borrow<EncodingHost>(host), test::borrow<EncodingPrompts>(prompts));
        // Both clocks are started here so that an encoder has input as soon as a stream starts.
        host.program->startClock(30);
        host.taps->startClock();
    }
    ~Streamer() {
        bool done = false;
        // shutdown reports completion through its callback. Waiting up to 20 s for it keeps the
        // fake host alive until the view model says it is done.
        vm->shutdown([&] { done = true; });
        spinUntil([&] { return done; }, 20);
    }
    StreamSettings &stream(int i) { return host.settings->streams[std::size_t(i)]; }
    StreamSlotViewModel &slot(int i) { return *vm->streams()[std::size_t(i)]; }
    // Points slot i at a loopback server with the app path /live. The key is stored exactly as
    // given, blanks included, so tests can see how the view model treats it. The service name is
    // what detail() shows first.
    void configure(int i, int port, const std::string &key, bool enabled = true) {
        stream(i).url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
        stream(i).key = key;
        stream(i).enabled = enabled;
        stream(i).service = "Personalizado";
    }
    test::TempDir dir;
    test::FakeHost host;
    test::RecordingPrompts prompts;
    std::shared_ptr<EncodingViewModel> vm;
};

// Flushes the logger first, since the last lines may still be buffered. Then it reads the whole of
// today's stream log from the data directory. A missing file reads as an empty string.
std::string readLog() {
    Log::flush();
    std::ifstream in(AppPaths::dataDir() + "/logs/" + StreamLog::fileName());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StreamTest, ThreeDestinationsPublishDropAndReconnect) {
    // Three encoders and three listeners start, fail and start again: on a loaded machine any step may take
    // long, so each waits as long as a whole run may take; one that never comes still fails.
    constexpr double patience = 120;
    Streamer s;
    std::vector<int> ports{freeLoopbackPort(), freeLoopbackPort(), freeLoopbackPort()};
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(std::make_unique<Listener>(ports[std::size_t(i)], "k" + std::to_string(i + 1),
                                                       s.dir.file("out" + std::to_string(i) + ".flv").string()));
        // Slot 1's key is padded with blanks, while its listener expects k1. The publish
        // succeeding shows that keys are trimmed before use, and the log check below shows that
        // the trimmed key still never appears.
        s.configure(i, ports[std::size_t(i)], i == 0 ? " k1 " : "k" + std::to_string(i + 1));
    }
    for (int port : ports)
        ASSERT_TRUE(spinUntil([&] { return listening(port); }, patience));
    bool done = false;
    s.vm->toggleStreamNow([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, patience));
    ASSERT_TRUE(s.slot(0).isLive() && s.slot(1).isLive() && s.slot(2).isLive())
        << s.slot(0).lastError() << s.slot(1).lastError() << s.slot(2).lastError();
    // rfind at position 0 tests a prefix. The button shows the live count, ×3 here, followed by
    // the running time.
    ASSERT_TRUE(spinUntil([&] { return s.vm->streamText().rfind("⬆ NO AR ×3 ", 0) == 0; }, patience))
        << s.vm->streamText();
    EXPECT_TRUE(s.vm->isStreaming());
    EXPECT_EQ(s.slot(1).menuText().rfind("● Stream 2 — no ar", 0), 0u) << s.slot(1).menuText();

    // The platform goes away: the publisher learns it and the slot reconnects.
    listeners[1].reset();
    // Removing the listener closes the connection. The slot turns to reconnecting, and the status
    // text carries the reason that hint gives for a broken pipe.
    ASSERT_TRUE(spinUntil([&] { return s.slot(1).isReconnecting(); }, patience));
    EXPECT_NE(s.vm->streamText().find("(+1 reconectando)"), std::string::npos) << s.vm->streamText();
    EXPECT_EQ(s.slot(1).stateText().rfind("reconectando", 0), 0u);
    EXPECT_EQ(s.vm->statusText(), "Stream 2: a transmissão caiu (a plataforma encerrou a conexão). Reconectando…");
    std::string log = readLog();
    EXPECT_NE(log.find("Stream 2 caiu (código"), std::string::npos);
    EXPECT_NE(log.find("/live/****"), std::string::npos);
    // The log keeps the masked address but neither key: not k2, and not k1 even though it arrived
    // padded with blanks.
    EXPECT_EQ(log.find("/live/k2"), std::string::npos);
    EXPECT_EQ(log.find("k1"), std::string::npos);
    // A new listener on the same port with the same key lets the retry succeed. A new file name
    // keeps the first recording intact.
    listeners[1] = std::make_unique<Listener>(ports[1], "k2", s.dir.file("again.flv").string());
    ASSERT_TRUE(spinUntil([&] { return s.slot(1).isLive(); }, patience)) << s.slot(1).stateText();
    EXPECT_NE(s.vm->statusText().find("Stream 2: reconectado após "), std::string::npos) << s.vm->statusText();

    // An encoder killed while publishing: the slot reconnects by itself.
    ::kill(s.slot(2).session()->childPid(), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return s.slot(2).isReconnecting(); }, patience));
    EXPECT_NE(s.slot(2).stateText().find("falha no envio"), std::string::npos) << s.slot(2).stateText();

    done = false;
    // The second toggle stops the slots, including the one still reconnecting, which then reads
    // parado.
    s.vm->toggleStreamNow([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, patience));
    EXPECT_EQ(s.vm->streamText(), "⬆ STREAM");
    EXPECT_EQ(s.slot(2).stateText(), "parado");
    // Once publishing ends, the first listener exits and its file is probed for one h264 and one
    // aac stream. The receiver's own log must not report an unexpected stream.
    for (int i = 0; i < 1; ++i) {
        ASSERT_TRUE(spinUntil([&] { return !listeners[0]->process->isRunning(); }, patience));
        auto probed = test::runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                        "default=nw=1", s.dir.file("out0.flv").string()});
        EXPECT_NE(probed.out.find("codec_name=h264"), std::string::npos) << probed.out << probed.err;
        EXPECT_NE(probed.out.find("codec_name=aac"), std::string::npos) << probed.out;
        EXPECT_EQ(listeners[0]->log->wrapped().find("Unexpected stream"), std::string::npos)
            << listeners[0]->log->wrapped();
    }
}

TEST(StreamTest, RefusalsStartNothing) {
    Streamer s;
    int port = freeLoopbackPort();
    // Keys equal but for letter case are one destination for the platform.
    s.configure(0, port, "Key");
    s.configure(1, port, "kEY");
    s.stream(2).enabled = false;
    int requested = 0;
    // Counts requests to open the settings. The duplicate-key refusal asks once, and the
    // no-destination refusal at the end asks a second time.
    auto token = s.vm->settingsRequested.add([&] { ++requested; });
    bool done = false;
    s.vm->toggleStreamNow([&] { done = true; });
    // done is already true because the refusal is decided before any encoder starts.
    EXPECT_TRUE(done);
    ASSERT_EQ(s.prompts.alerts.size(), 1u);
    EXPECT_EQ(s.prompts.alerts[0].second.rfind("Stream 1 e Stream 2 usam o mesmo servidor e a mesma chave.", 0), 0u);
    EXPECT_EQ(s.vm->statusText(), "Stream 1 e Stream 2 usam a mesma chave: cada stream precisa da sua.");
    EXPECT_EQ(requested, 1);
    EXPECT_FALSE(s.slot(0).busy() || s.slot(1).busy());

    // Nobody listens: the platform refused, said once, no second attempt.
    s.configure(1, port, "other", false);
    s.host.settings->encoder = VideoEncoder::auto_;
    done = false;
    s.slot(0).start(false, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 40));
    EXPECT_EQ(s.slot(0).lastError().rfind("A plataforma recusou a conexão", 0), 0u) << s.slot(0).lastError();
    // The error text must not show the key Key.
    EXPECT_EQ(s.slot(0).lastError().find("/live/Key"), std::string::npos) << s.slot(0).lastError();
    // The refusal stays in the stream's own state, and the start was logged with all ffmpeg wrote.
    EXPECT_EQ(s.slot(0).stateText().rfind("parado: ", 0), 0u) << s.slot(0).stateText();
    // The reason has brackets of its own, so it follows a dash: the line reads without brackets in brackets.
    const std::string why = EncodingViewModel::hint(s.slot(0).lastError());
    ASSERT_NE(why.find('('), std::string::npos) << why;
    EXPECT_EQ(s.vm->statusText(), "Stream 1: não foi possível iniciar a transmissão — " + why + ".");
    EXPECT_NE(readLog().find("Stream 1: não foi possível iniciar a transmissão"), std::string::npos);

    // Only rtmp:// and rtmps:// leave, and an address with a blank or a control character in its key
    // does not either: each refusal says which.
    struct Refused {
        std::string url, key, error;
    };
    // Each row exercises one check: the URL scheme, a blank in the key, and a control character in
    // the key.
    const std::vector<Refused> refused{
        {"srt://127.0.0.1:9000", "Key", "Stream 1: o servidor precisa começar com rtmp:// ou rtmps://."},
        {"rtmp://127.0.0.1:9000/live", "Ke y", "Stream 1: o endereço contém espaços."},
        {"rtmp://127.0.0.1:9000/live", "Ke\x01y", "Stream 1: o destino contém caracteres de controle."},
    };
    for (const Refused &r : refused) {
        s.stream(0).url = r.url;
        s.stream(0).key = r.key;
        s.prompts.alerts.clear();
        done = false;
        s.slot(0).start(true, [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }, 10));
        EXPECT_EQ(s.slot(0).lastError(), r.error);
        ASSERT_EQ(s.prompts.alerts.size(), 1u);
        // The alert joins the generic headline and the specific reason with a blank line.
        EXPECT_EQ(s.prompts.alerts[0].second, "Stream 1: não foi possível iniciar a transmissão.\n\n" + r.error);
    }

    // A chosen adapter that is gone.
    s.configure(0, port, "Key");
    s.stream(0).networkAdapter = "gone0";
    s.stream(0).networkAdapterName = "Placa X";
    s.prompts.alerts.clear();
    done = false;
    s.slot(0).start(true, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 10));
    ASSERT_EQ(s.prompts.alerts.size(), 1u);
    EXPECT_NE(s.prompts.alerts[0].second.find("A placa de rede “Placa X” não está conectada."), std::string::npos);

    // A present adapter this ffmpeg cannot bind to.
    auto adapters = NetworkAdapters::list();
    // This runs only where some adapter exists and the ffmpeg at that path cannot bind to a local
    // address. The slot's error then names the adapter, and the status shows the reason hint maps
    // that sentence to.
    if (!adapters.empty() && !FfmpegSession::localAddressSupported("/usr/bin/ffmpeg")) {
        s.stream(0).networkAdapter = adapters[0].id;
        s.stream(0).networkAdapterName = "Placa Y";
        done = false;
        s.slot(0).start(false, [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }, 20));
        EXPECT_EQ(s.slot(0).lastError(),
                  "A placa de rede “Placa Y” não pode ser usada por este ffmpeg. Escolha “Automática” em ⚙ Gravação "
                  "e streaming.");
        EXPECT_NE(s.vm->statusText().find("a placa de rede deste stream não está conectada"), std::string::npos);
    }

    // No destination at all.
    for (int i = 0; i < 3; ++i)
        s.stream(i).key = "";
    s.prompts.alerts.clear();
    s.vm->toggleStreamNow();
    ASSERT_EQ(s.prompts.alerts.size(), 1u);
    EXPECT_EQ(s.prompts.alerts[0].second,
              "Configure pelo menos um stream (servidor RTMP + chave) em ⚙ Gravação e streaming.");
    EXPECT_EQ(requested, 2);
    // Cancelling detaches the counter, so no later change calls into this test's locals.
    token.cancel();
}

// A loopback server that refuses publishing the way a platform refuses a wrong key: it answers the RTMP
// handshake, reads the client's first command and closes the connection. With `silent` it takes the
// connection and never says a word.
struct RefusingServer {
    explicit RefusingServer(bool silent) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        port = freeLoopbackPort();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 4);
        if (silent)
            return; // the kernel completes the connection; nobody reads it
        // The thread captures the descriptor by value, so it does not depend on where this object
        // lives.
        int fd = listener;
        serving = startThread("test refusing server", ThreadQos::utility, [fd] {
            // Serves at most one client: one accept, the handshake, then close. The destructor's
            // shutdown makes a pending accept fail when no client came, and the thread then
            // returns.
            int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                return;
            // Loops until count bytes have arrived, since one read may return fewer. It returns
            // false on end of stream or on an error.
            auto readExactly = [client](std::string &into, std::size_t count) {
                into.clear();
                char buf[4096];
                while (into.size() < count) {
                    ssize_t got = ::read(client, buf, std::min(sizeof buf, count - into.size()));
                    if (got <= 0)
                        return false;
                    into.append(buf, std::size_t(got));
                }
                return true;
            };
            std::string c0c1, c2;
            // The 1537 bytes are the client's C0 and C1 of the RTMP handshake. The reply is a
            // one-byte S0, a 1536-byte filler S1, and an S2 that echoes the client's C1.
            if (readExactly(c0c1, 1537)) {
                std::string reply = std::string(1, '\x03') + std::string(1536, '\x5a') + c0c1.substr(1);
                (void)!::write(client, reply.data(), reply.size());
                // After C2 the thread reads the client's first command without answering it, then
                // closes. The client sees the connection end right after the handshake.
                if (readExactly(c2, 1536)) {
                    char command[4096];
                    (void)!::read(client, command, sizeof command);
                }
            }
            ::close(client);
        });
    }
    // shutdown unblocks a waiting accept before the join. The close comes last, so the descriptor
    // is not reused while the thread may still use it.
    ~RefusingServer() {
        ::shutdown(listener, SHUT_RDWR);
        if (serving.joinable())
            serving.join();
        ::close(listener);
    }
    int listener = -1;
    int port = 0;
    Thread serving;
};

TEST(StreamTest, ServerRefusalsSayWhyAndARefusedAddressIsTheCallersAnswer) {
    Streamer s;
    s.stream(1).enabled = false;
    s.stream(2).enabled = false;
    // Starts slot 0 alone and returns its state text. A wait that times out is recorded as a
    // failure, but the text is still returned for the next check.
    auto startFirst = [&] {
        bool done = false;
        s.slot(0).start(false, [&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }, 60));
        return s.slot(0).stateText();
    };
    // Nobody listens on the port.
    s.configure(0, freeLoopbackPort(), "k1");
    // Nobody listens on this port, so the connection itself is refused.
    EXPECT_EQ(startFirst(), "parado: o servidor recusou a conexão (confira o endereço e a porta)")
        << s.slot(0).lastError();
    {
        // The server takes the connection and drops it after the handshake: the key was refused.
        RefusingServer refusing(false);
        s.configure(0, refusing.port, "k1");
        EXPECT_EQ(startFirst(), "parado: o servidor recusou a transmissão: confira a chave") << s.slot(0).lastError();
    }
    {
        // The server never answers: the start gives up at its deadline and says so.
        RefusingServer silent(true);
        s.configure(0, silent.port, "k1");
        // The silent server completes the TCP connection but never answers the handshake, so the
        // start runs out its 10 s deadline.
        EXPECT_EQ(startFirst(), "parado: o servidor não respondeu em 10 s (confira o endereço e a porta)")
            << s.slot(0).lastError();
        EXPECT_NE(s.vm->statusText().find("o servidor não respondeu em 10 s"), std::string::npos);
    }

    // An address refused before any ffmpeg runs is the answer of the call that asked (the control API's).
    s.stream(0).url = "srt://127.0.0.1:9000";
    const std::string refusal =
        "Stream 1: não foi possível iniciar a transmissão (o servidor precisa começar com rtmp:// ou rtmps://).";
    // start returns the refusal string, and startStreams passes the same string back to its
    // caller. The status text shows it as well, and the slot is left idle.
    EXPECT_EQ(s.slot(0).start(false), refusal);
    EXPECT_EQ(s.vm->startStreams(false), refusal);
    EXPECT_EQ(s.vm->statusText(), refusal);
    EXPECT_FALSE(s.slot(0).busy());
}

TEST(StreamTest, AFailingStreamDoesNotHoldTheNextWhileItsAlertIsUp) {
    Streamer s;
    const int refusing = freeLoopbackPort(), port = freeLoopbackPort();
    Listener listener(port, "k2", s.dir.file("second.flv").string());
    ASSERT_TRUE(spinUntil([&] { return listening(port); }, 10));
    s.configure(0, refusing, "k1");
    s.configure(1, port, "k2");
    s.stream(2).enabled = false;
    bool liveDuringAlert = false;
    // whileShown runs while the alert is up and waits there for slot 1 to go live. liveDuringAlert
    // therefore shows that slot 1 started without waiting for slot 0's alert to close.
    s.prompts.whileShown = [&] { liveDuringAlert = spinUntil([&] { return s.slot(1).isLive(); }, 60); };
    bool done = false;
    s.vm->toggleStreamNow([&] { done = true; });
    // Nothing listens on the first port, so slot 0 fails and its alert is recorded.
    ASSERT_TRUE(spinUntil([&] { return done && !s.prompts.alerts.empty(); }, 90));
    ASSERT_EQ(s.prompts.alerts.size(), 1u);
    EXPECT_EQ(s.prompts.alerts[0].second.rfind("Stream 1: não foi possível iniciar a transmissão.\n\n", 0), 0u);
    EXPECT_TRUE(liveDuringAlert) << "the second stream waited for the first one's alert";
    EXPECT_TRUE(s.slot(1).isLive()) << s.slot(1).lastError();
    EXPECT_EQ(s.slot(0).stateText().rfind("parado: ", 0), 0u) << s.slot(0).stateText();
}

TEST(StreamTest, StateTexts) {
    test::FakeHost host(1920, 1080);
    test::RecordingPrompts prompts;
    auto vm = EncodingViewModel::create(test::borrow<EncodingHost>(host), test::borrow<EncodingPrompts>(prompts));
    EXPECT_EQ(vm->streamText(), "⬆ STREAM");
    EXPECT_EQ(vm->recordText(), "● REC");
    EXPECT_EQ(host.settings->streams.size(), 3u);
    auto &slotList = vm->streams();
    EXPECT_EQ(slotList[0]->stateText(), "parado");
    EXPECT_EQ(slotList[0]->menuText().rfind("○ ", 0), 0u);
    // setState takes live, reconnecting and the state text. It sets the state directly, with no
    // encoder involved, and the button clock reads 00:00 because no time has passed.
    slotList[0]->setState(true, false, "no ar");
    EXPECT_EQ(slotList[0]->menuText(), "● Stream 1 — no ar");
    EXPECT_EQ(vm->streamText(), "⬆ NO AR 00:00");
    slotList[1]->setState(false, true, "reconectando");
    EXPECT_EQ(slotList[1]->menuText().rfind("↻ ", 0), 0u);
    EXPECT_EQ(vm->streamText(), "⬆ NO AR 00:00 (+1 reconectando)");
    slotList[0]->setState(false, false, "parado");
    // With no slot live and one reconnecting, the button drops the clock and reads RECONECTANDO….
    EXPECT_EQ(vm->streamText(), "⬆ RECONECTANDO…");
    slotList[1]->setState(false, false, "parado");
    EXPECT_EQ(vm->streamText(), "⬆ STREAM");
    EXPECT_FALSE(vm->isStreaming());

    // A name made only of blanks falls back to the numbered default.
    host.settings->streams[1].name = "  ";
    EXPECT_EQ(slotList[1]->name(), "Stream 2");
    // A chosen adapter, together with a key, adds placa escolhida to the detail after the service
    // and the audio bus name.
    host.settings->streams[1].networkAdapter = "eth9";
    host.settings->streams[1].key = "k";
    EXPECT_EQ(slotList[1]->detail(), host.settings->streams[1].service + " · " +
                                         StreamSlotViewModel::busName(host.settings->streams[1].audioBus) +
                                         " · placa escolhida");
    EXPECT_EQ(EncodingViewModel::joinNames({}), "");
    EXPECT_EQ(EncodingViewModel::joinNames({"A"}), "A");
    EXPECT_EQ(EncodingViewModel::joinNames({"A", "B"}), "A e B");
    EXPECT_EQ(EncodingViewModel::joinNames({"A", "B", "C"}), "A, B e C");
    std::string long1000(1000, 'x');
    // Keeps the last 900 characters and marks the cut with a leading ellipsis.
    EXPECT_EQ(EncodingViewModel::cut900(long1000), "…" + std::string(900, 'x'));
    // A 7680 × 2160 program gives the note 3840 × 1080. Once 1280 × 720 is set in the settings,
    // the note is empty.
    host.program->width = 7680;
    host.program->height = 2160;
    EXPECT_EQ(vm->frameSizeNote(), " · sai em 3840 × 1080");
    host.settings->width = 1280;
    host.settings->height = 720;
    EXPECT_EQ(vm->frameSizeNote(), "");

    // A slot whose owner is gone reads default settings.
    StreamSlotViewModel orphan(std::weak_ptr<EncodingViewModel>(), 2);
    EXPECT_EQ(orphan.config().key, "");
    EXPECT_EQ(orphan.name(), StreamSettings().name);
}

TEST(StreamTest, PreparedJobSizes) {
    test::FakeHost host(1920, 1080);
    test::RecordingPrompts prompts;
    auto vm = EncodingViewModel::create(test::borrow<EncodingHost>(host), test::borrow<EncodingPrompts>(prompts));
    vm->ffmpegOverride = "/usr/bin/ffmpeg";
    struct Case {
        int cw, ch, ew, eh;
        bool gpu;
        int fw, fh, ow, oh;
    };
    // Columns are: program size, size set in the settings, GPU present, expected frame size and
    // expected output size. A 7680 × 2160 program with a GPU yields frames already at 3840 × 1080.
    // Without a GPU the full frame is passed on and only the output is 3840 × 1080. A 1920 × 1080
    // setting under a 3840 × 2160 program keeps the full frame and sets the output to 1920 × 1080.
    const Case cases[] = {
        {1920, 1080, 0, 0, true, 1920, 1080, 1920, 1080},
        {7680, 2160, 0, 0, true, 3840, 1080, 3840, 1080},
        {7680, 2160, 0, 0, false, 7680, 2160, 3840, 1080},
        {3840, 2160, 1920, 1080, true, 3840, 2160, 1920, 1080},
    };
    for (const auto &c : cases) {
        host.program->width = c.cw;
        host.program->height = c.ch;
        host.settings->width = c.ew;
        host.settings->height = c.eh;
        host.gpu = c.gpu;
        auto prepared = vm->preflight(false);
        ASSERT_TRUE(prepared);
        // The bitrate passed to make, 8000, must come back unchanged in the job.
        EncodeJob job = prepared->make("/tmp/x.mp4", 8000, AudioBusId::b, std::nullopt);
        EXPECT_EQ(std::make_pair(job.frameWidth, job.frameHeight), std::make_pair(c.fw, c.fh)) << c.cw << " " << c.gpu;
        EXPECT_EQ(std::make_pair(job.outWidth, job.outHeight), std::make_pair(c.ow, c.oh)) << c.cw;
        EXPECT_EQ(job.videoBitrateKbps, 8000);
    }
}

// A TLS front end for an RTMP receiver: takes TLS connections with a self-signed certificate for
// 127.0.0.1 on a port of its own and relays each to the receiver. Prints its port once it listens.
constexpr const char *tlsFrontEnd = R"(import socket, ssl, sys, threading
cert, key, target = sys.argv[1], sys.argv[2], int(sys.argv[3])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(4)
print(srv.getsockname()[1], flush=True)
def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    raw, _ = srv.accept()
    try:
        tls = ctx.wrap_socket(raw, server_side=True)
        up = socket.create_connection(("127.0.0.1", target))
    except OSError:
        raw.close()
        continue
    threading.Thread(target=pump, args=(tls, up), daemon=True).start()
    threading.Thread(target=pump, args=(up, tls), daemon=True).start()
)";

struct TlsFrontEnd {
    TlsFrontEnd(const test::TempDir &dir, int target) {
        cert = dir.file("cert.pem").string();
        std::string key = dir.file("key.pem").string();
        auto made =
            test::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string script = dir.file("front.py").string();
        std::ofstream(script) << tlsFrontEnd;
        ChildProcess::Options o;
        o.program = "/usr/bin/python3";
        o.args = {script, cert, key, std::to_string(target)};
        o.stdoutPipe = true;
        process = ChildProcess::launch(o);
        int out = process->takeStdout();
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out);
        port = line.empty() ? 0 : std::stoi(line);
    }
    // SIGKILL followed by a wait of up to 5 s reaps the relay process.
    ~TlsFrontEnd() {
        process->sendSignal(SIGKILL);
        process->waitFor(5);
    }
    std::shared_ptr<ChildProcess> process;
    std::string cert;
    int port = 0;
};

TEST(StreamTest, RtmpsPublishesToATrustedServerAndRefusesAnUntrustedOne) {
    Streamer s;
    int rtmpPort = freeLoopbackPort();
    auto listener = std::make_unique<Listener>(rtmpPort, "k1", s.dir.file("tls.flv").string());
    ASSERT_TRUE(spinUntil([&] { return listening(rtmpPort); }, 10));
    TlsFrontEnd front(s.dir, rtmpPort);
    ASSERT_GT(front.port, 0);
    s.vm->ffmpegOverride = "/usr/bin/ffmpeg";

    // Trusting its certificate, the same address publishes through the TLS front end.
    auto prepared = s.vm->preflight(false);
    ASSERT_TRUE(prepared);
    EncodeJob job = prepared->make("rtmps://127.0.0.1:" + std::to_string(front.port) + "/live/k1", 2000, AudioBusId::a,
                                   std::nullopt);
    // Trusts the relay's own certificate for this one session.
    job.caFile = front.cert;
    auto session = FfmpegSession::create("/usr/bin/ffmpeg", job);
    std::atomic<int> started{0};
    std::string failure;
    // start blocks until the publish is under way or it throws, so it runs on its own thread.
    // started becomes 1 on success, or 2 on an exception whose message is kept.
    std::thread starter([&] {
        try {
            session->start();
            started = 1;
        } catch (const std::exception &e) {
            failure = e.what();
            started = 2;
        }
    });
    ASSERT_TRUE(spinUntil([&] { return started != 0; }, 60));
    starter.join();
    ASSERT_EQ(started, 1) << failure << "\n" << session->commandLine() << "\n" << session->attemptLog();
    EXPECT_TRUE(spinUntil([&] { return session->framesEncoded() >= 30; }, 30)) << session->stderrTail();
    std::thread stopper([&] { session->stop(); });
    stopper.join();
    // The receiver exits once its publisher has gone, so its file is complete before ffprobe reads
    // it.
    ASSERT_TRUE(spinUntil([&] { return !listener->process->isRunning(); }, 15));
    auto probed = test::runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                    "default=nw=1", s.dir.file("tls.flv").string()});
    EXPECT_NE(probed.out.find("codec_name=h264"), std::string::npos) << probed.out << probed.err;
    EXPECT_EQ(listener->log->wrapped().find("Unexpected stream"), std::string::npos) << listener->log->wrapped();

    // The system's certificates do not know the server: the slot says why it could not start. (The
    // receiver has gone with its one publisher; the certificate is refused before anything reaches it.)
    s.configure(0, front.port, "k1");
    s.stream(0).url = "rtmps://127.0.0.1:" + std::to_string(front.port) + "/live";
    bool done = false;
    s.slot(0).start(false, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 60));
    EXPECT_FALSE(s.slot(0).isLive());
    EXPECT_NE(s.vm->statusText().find("certificado do servidor inválido (confira o endereço)"), std::string::npos)
        << s.vm->statusText() << " / " << s.slot(0).lastError();
    // The key must not appear in the error either.
    EXPECT_EQ(s.slot(0).lastError().find("k1"), std::string::npos) << s.slot(0).lastError();
}

TEST(StreamTest, AStalledEncoderIsReportedAsAStoppedStreamAndReconnects) {
    // ffmpeg stops where it stands while the server still listens: nothing is sent any more, so the slot
    // does not stay "no ar"; it reports the stop and reconnects, as after a dropped connection.
    Streamer s;
    int port = freeLoopbackPort();
    auto listener = std::make_unique<Listener>(port, "k1", s.dir.file("first.flv").string());
    s.configure(0, port, "k1");
    ASSERT_TRUE(spinUntil([&] { return listening(port); }, 30));
    bool done = false;
    s.slot(0).start(false, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 60));
    ASSERT_TRUE(s.slot(0).isLive()) << s.slot(0).lastError();
    ASSERT_TRUE(spinUntil([&] { return s.slot(0).elapsed() >= 1.0; }, 30));
    const int pid = s.slot(0).session()->childPid();
    ASSERT_GT(pid, 0);
    // SIGSTOP freezes ffmpeg without closing its connection. The slot has to notice that nothing
    // is sent for stallSeconds, so the wait allows that long plus 30 s.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(spinUntil([&] { return s.slot(0).isReconnecting(); }, StreamLog::stallSeconds + 30))
        << s.slot(0).stateText();
    EXPECT_EQ(s.vm->statusText(), "Stream 1: a transmissão parou (nada foi enviado em 6 s). Reconectando…");
    EXPECT_EQ(s.slot(0).stateText().rfind("reconectando em 2 s (tentativa 1): nada foi enviado em 6 s", 0), 0u)
        << s.slot(0).stateText();
    EXPECT_NE(readLog().find("Stream 1 parou (código"), std::string::npos);
    // The frozen process is expected to be ended as part of the reconnect.
    EXPECT_TRUE(spinUntil([&] { return test::gone(pid); }, 10));
    done = false;
    s.slot(0).stop([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 30));
    EXPECT_EQ(s.slot(0).stateText(), "parado");
}

TEST(StreamTest, ReconnectAttemptsComeTwoThenFiveSecondsApart) {
    Streamer s;
    int port = freeLoopbackPort();
    auto listener = std::make_unique<Listener>(port, "k1", s.dir.file("first.flv").string());
    s.configure(0, port, "k1");
    ASSERT_TRUE(spinUntil([&] { return listening(port); }, 10));
    bool done = false;
    s.slot(0).start(false, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }, 60));
    ASSERT_TRUE(s.slot(0).isLive()) << s.slot(0).lastError();

    // When each state text first showed.
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<Clock::time_point, std::string>> states;
    // Records each distinct state text with the time it first appeared, because changed can fire
    // again with the same text.
    auto token = s.slot(0).changed.add([&] {
        if (states.empty() || states.back().second != s.slot(0).stateText())
            states.emplace_back(Clock::now(), s.slot(0).stateText());
    });
    auto firstAt = [&](const std::string &prefix) -> std::optional<Clock::time_point> {
        for (const auto &[at, text] : states)
            if (text.rfind(prefix, 0) == 0)
                return at;
        return std::nullopt;
    };
    auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };

    // With the listener gone, attempt 1 follows 2 s later and fails against the empty port, so
    // attempt 2 is scheduled 5 s out. The listener comes back before that attempt can succeed.
    listener.reset();
    ASSERT_TRUE(spinUntil([&] { return firstAt("reconectando em 5 s (tentativa 2").has_value(); }, 40))
        << (states.empty() ? "" : states.back().second);
    listener = std::make_unique<Listener>(port, "k1", s.dir.file("second.flv").string());
    ASSERT_TRUE(spinUntil([&] { return s.slot(0).isLive(); }, 60)) << s.slot(0).stateText();
    token.cancel();

    auto dropped = firstAt("reconectando em 2 s (tentativa 1");
    auto first = firstAt("conectando (tentativa 1)");
    auto failed = firstAt("reconectando em 5 s (tentativa 2");
    auto second = firstAt("conectando (tentativa 2)");
    ASSERT_TRUE(dropped && first && failed && second);
    // Qt may fire a coarse timer a little early; a loaded machine fires it late.
    EXPECT_GE(seconds(*dropped, *first), 1.8);
    // The bounds around the 2 s delay are 1.8 to 8 s, and those around the 5 s delay below are 4.5
    // to 12 s.
    EXPECT_LE(seconds(*dropped, *first), 8.0);
    EXPECT_GE(seconds(*failed, *second), 4.5);
    EXPECT_LE(seconds(*failed, *second), 12.0);
    EXPECT_NE(s.vm->statusText().find("Stream 1: reconectado após "), std::string::npos) << s.vm->statusText();
}

} // namespace
} // namespace dorv
