// A slave in a process of its own for the two-process sync test: links to the master named on its
// command line and reports on stdout, one line each, what reaches its host. Ends when stdin closes.
//   sync_test_peer <master port> <pin> <store file> <media folder>
// Lines: "LINKED", "ROLE <role>" (any other role taken), "EVENT <seq>", "COPIED <local path>".
// With "master" for the port it dials nobody and waits to be dialed: its first line is "PORT <port>".
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncEngine.h"
#include "tests/DorvCore/sync/HostMainThread.h"
#include "tests/support/core/NullSyncHost.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace dorv;

namespace {

std::mutex outputMutex;

void say(const std::string &line) {
    std::lock_guard guard(outputMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class PeerHost final : public test::NullSyncHost {
public:
    explicit PeerHost(std::string mediaFolder) : media_(std::move(mediaFolder)) {}
    void post(std::function<void()> work) override { main_.post(std::move(work)); }
    void onRoleChanged(SyncRole role, RoleChangeReason) override {
        say(role == SyncRole::slave ? std::string("LINKED") : "ROLE " + std::string(DotNetEnum::name(role)));
    }
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &update) override {
        for (const auto &item : update->projection.items)
            if (item->path.rfind(media_, 0) == 0 && reported_.insert(item->path).second)
                say("COPIED " + item->path);
    }
    void applyEvent(const SyncEvent &event, double) override { say("EVENT " + std::to_string(event.eventSeq)); }

private:
    std::string media_;
    std::set<std::string> reported_;
    test::HostMainThread main_;
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: sync_test_peer <master port> <pin> <store file> <media folder>\n");
        return 2;
    }
    auto settings = std::make_shared<SyncSettings>();
    settings->port = 0;
    settings->discoveryPort = 0;
    settings->pin = argv[2];
    settings->mediaFolder = argv[4];
    settings->machineName = "Peer";
    auto store = std::make_shared<SyncStore>(std::string(argv[3]));
    auto host = std::make_shared<PeerHost>(argv[4]);
    auto engine = SyncEngine::create(host, settings, store, SyncIdentity("Peer", "1.0"), NullSyncLog::shared(),
                                     SystemMonotonicClock::shared());
    engine->start();
    if (std::string(argv[1]) == "master") {
        while (engine->listeningPort() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        say("PORT " + std::to_string(engine->listeningPort()));
    } else {
        engine->connectAsSlave(std::string("127.0.0.1:") + argv[1]);
    }
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    engine->dispose();
    return 0;
}
