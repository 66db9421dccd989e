// The control link against an independent peer written in Python: frame bytes, key order, escapes,
// ping and pong, and both directions of the PIN proof with its key exchange.
#include "DorvCore/sync/SyncAuth.h"
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/sync/SyncThreads.h"
#include "SyncNetTestSupport.h"
#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace dorv;
using namespace dorv::test;

// The test takes the listening side. When the Python peer's Hello arrives, the handler answers
// with our Hello and then our proof. It then checks the peer's Auth against the proof this side
// expects, so both directions of the PIN proof are exercised.
TEST(SyncPeerInterop, PythonPeerReadsOurFramesAndProofsAndWeReadItsOwn) {
    DORV_NEEDS_TOOL(haveProgram("python3"), "python3");
    // The PIN mixes digits, a dash and accented letters, so both implementations must derive from
    // the same bytes for either proof to match.
    const std::string pin = "73-ção";
    const Uuid ourId = Uuid::random();
    const Uuid peerId = Uuid::random();
    const std::string ourNonce = SyncAuth::newNonce();
    // One exchange serves both directions, so the share sent in our Hello is the one both our
    // proof and the expected peer proof are computed with.
    const SyncAuth::Exchange ours(pin, false);

    // These guard and hold everything the message callback writes. The callback runs on connection
    // threads, while the test thread reads the results after the script exits.
    std::mutex mutex;
    std::shared_ptr<SyncConnection> connection;
    std::string peerNonce;
    std::string peerShare;
    std::optional<bool> peerProofHeld;

    SyncThreads threads;
    SyncListener listener(0);
    listener.setOnAccept([&](int fd, const std::string &) {
        auto accepted = SyncConnection::create(fd, SystemMonotonicClock::shared());
        accepted->onMessage = [&](SyncConnection &link, const SyncEnvelope &envelope, double) {
            std::lock_guard lock(mutex);
            if (envelope.type() == SyncMessageType::hello) {
                auto hello = envelope.body<HelloBody>();
                if (!hello)
                    return;
                peerNonce = hello->nonce;
                peerShare = hello->pinShare.value_or("");
                link.admit(); // the peer's ping follows its Hello and is to be answered
                HelloBody mine;
                mine.nodeId = ourId;
                mine.platform = std::string(SyncProtocol::platformThis);
                mine.machineName = "Sé & cia";
                mine.nonce = ourNonce;
                mine.pinRequired = true;
                mine.pinShare = ours.share();
                link.send(SyncMessageType::hello, mine);
                // The proof we send passes the peer's nonce before ours and our id before the
                // peer's. The expected proof below swaps both pairs, so each direction is bound to
                // who proves to whom.
                link.send(SyncMessageType::auth,
                          AuthBody{ours.proof(peerShare, peerNonce, ourNonce, ourId, hello->nodeId).value_or("")});
            } else if (envelope.type() == SyncMessageType::auth) {
                auto auth = envelope.body<AuthBody>();
                const auto expected = ours.proof(peerShare, ourNonce, peerNonce, peerId, ourId);
                // This stays empty until an Auth arrives. It is false for an unreadable body, a
                // failed derivation or a mismatch.
                peerProofHeld = auth && expected && SyncAuth::matches(*expected, auth->proof);
                link.send(SyncMessageType::pending, PendingBody{*peerProofHeld ? "Accepted" : "Refused", ""});
            }
        };
        // The connection is stored under the same lock as the callback state, so the test thread's
        // later read is ordered with it.
        std::lock_guard lock(mutex);
        connection = accepted;
        accepted->start(threads);
    });
    listener.start();

    // The script gets the port, the PIN, the auth label and the upper-case peerId. The expected
    // proof uses that same id, so the peer must present it as its own.
    auto result = runProcess({"python3", "tests/DorvCore/sync/sync_peer.py", std::to_string(listener.port()), pin,
                              std::string(SyncAuth::label), peerId.toUpperString()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::lock_guard lock(mutex);
    EXPECT_EQ(peerProofHeld, true);
    ASSERT_TRUE(connection);
    // The test closes and waits, so the connection's threads end before the locals its callbacks
    // capture go out of scope.
    connection->close("fim do teste");
    EXPECT_TRUE(connection->waitFinished(10000));
}
