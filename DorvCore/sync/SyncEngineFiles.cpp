// Media transfers: the master serves the files of the project it publishes to its partner over file
// connections; the slave copies what it lacks, one file at a time, in order of need, with retries.
#include "DorvCore/sync/FileTransfer.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/FramedSocket.h"
#include "DorvCore/sync/SyncAuth.h"
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/sync/SyncThreads.h"
#include "DorvCore/syncdoc/SyncTransferRank.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <future>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace dorv {

namespace {

// Serves and fetches media files over file connections separate from the control link. On the
// master, serveFiles wraps serveFilesOn, which asks the engine thread through askEngine whether
// the caller is the linked partner, exchanges hellos and optional PIN proofs, then hands the
// socket to FileServer; its path resolver, rate limit and keep-going callbacks reach the engine
// only through a weak pointer. On the slave, updateTransfers rebuilds transfers_ from the
// projection's pending files, prioritizeTransfers orders them, and startNextTransfer runs at most
// one copy at a time on a worker thread. That thread's result returns to the engine thread through
// onTransferDone, which either records the file or schedules a retry with a growing delay. Engine
// answers are awaited at most engineAnswerWait, two seconds.
constexpr auto engineAnswerWait = std::chrono::seconds(2);

// A path the master could have listed: absolute, no NUL, no "." or ".." component. Anything else is
// answered as not found without looking at the disk.
bool plausibleMasterPath(const std::string &path) {
    // Rejects empty, relative or NUL-bearing paths first; for example "video.mp4" fails the
    // leading-slash test.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return false;
    // Components are scanned from just after the leading slash. start may reach path.size(), so an
    // empty trailing component is examined as well. For "/a/../b" the parts are "a" and then "..",
    // and the scan stops on "..".
    std::size_t start = 1;
    while (start <= path.size()) {
        // find returns npos once no slash is left, and min clamps that to the end of the string.
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..")
            return false;
        // Steps past the slash. When end equals size, start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return true;
}

// Runs `work` on the engine thread and waits for its answer a bounded time; nothing when the engine is
// gone, disposed or too busy to answer.
template <typename T>
std::optional<T> askEngine(const std::function<void(std::function<void(SyncEngine &)>)> &enqueue,
                           std::function<T(SyncEngine &)> work) {
    // The promise is shared so the queued work can still set its value after this function has
    // given up and returned; the future is then simply dropped.
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    enqueue([answer, work = std::move(work)](SyncEngine &self) { answer->set_value(work(self)); });
    // If the engine thread does not run the work in time, the caller gets nothing after the wait
    // rather than blocking.
    if (future.wait_for(engineAnswerWait) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// The slave's check of the master's proof on a file connection, which follows its own: the next message
// must be the proof that `master` (the partner) knows the PIN. Throws SyncError with the operator's text.
void checkMasterProof(FramedSocket &socket, int timeoutMs, const HelloBody &master, const Uuid &partnerId,
                      const std::function<std::optional<std::string>(const HelloBody &)> &expectedFrom) {
    SyncEnvelope envelope;
    try {
        // A read error, a timeout, a non-JSON frame or a decode failure all end in the single
        // operator message below.
        const auto frame = socket.read(timeoutMs);
        if (frame.kind != FrameCodec::kindJson)
            throw SyncError("Esperava uma mensagem.");
        envelope = SyncEnvelope::decode(frame.payload);
    } catch (const std::exception &) {
        // Closed or silent after this side's proof: a wrong PIN there, or a master without this check.
        throw SyncError("O master não provou a senha da sincronia.");
    }
    // Only an auth message with a decodable body counts; anything else yields no proof.
    const auto auth = envelope.type() == SyncMessageType::auth ? envelope.body<AuthBody>() : std::nullopt;
    // The expected proof is computed only when the master's hello carries the partner's node id,
    // so a different master can never pass.
    const auto expected = master.nodeId == partnerId ? expectedFrom(master) : std::nullopt;
    // A missing proof, a missing expectation or a mismatch all fail with the PIN mismatch text.
    if (!auth || !expected || !SyncAuth::matches(*expected, auth->proof))
        throw SyncError(std::string(RejectBody::pinMismatchText));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Master: serving

void SyncEngine::serveFiles(SyncThreads &threads, const std::weak_ptr<SyncEngine> &weak, int fd, const HelloBody &hello,
                            const std::string &address, std::shared_ptr<std::atomic<int>> slot) {
    {
        // A stopping engine shuts the socket down, which ends a send to a partner that no longer reads.
        SyncThreads::Watch watch(threads, fd);
        // The whole exchange runs while the watch is registered. Afterwards the socket is shut
        // down and closed here, whichever way serveFilesOn returned.
        serveFilesOn(weak, fd, hello, address, std::move(slot));
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void SyncEngine::serveFilesOn(const std::weak_ptr<SyncEngine> &weak, int fd, const HelloBody &hello,
                              const std::string &address, std::shared_ptr<std::atomic<int>> slot) {
    // What the engine thread hands back: whether the caller is admitted, plus the PIN, the term,
    // this side's hello and the key exchange begun for it. All of it is copied out, so the
    // connection thread needs no engine state afterwards.
    struct Admission {
        bool admitted = false;
        std::string pin;
        std::int64_t term = 0;
        HelloBody mine;
        SyncAuth::Exchange exchange;
    };
    // Held only through admission. It is reset below so that serving a file does not keep the
    // engine alive.
    auto engine = weak.lock();
    FramedSocket socket(fd, engine ? engine->clock_ : SystemMonotonicClock::shared());
    // Handshake frames are capped small until the peer is admitted and proven; the cap is raised
    // before file data flows.
    socket.setMaxFrame(SyncProtocol::maxHandshakeFrame);
    // Gives the connection slot back when this function leaves by any path, exceptions included. A
    // null slot means none was taken, and nothing is released.
    struct Release {
        std::shared_ptr<std::atomic<int>> slots;
        ~Release() {
            if (slots)
                slots->fetch_sub(1);
        }
    } release{slot};

    std::optional<Admission> admission;
    // No slot means the connection limit was reached, and no engine means it is gone. In either
    // case admission stays empty and the peer is refused.
    if (engine && slot) {
        auto enqueue = [engine](std::function<void(SyncEngine &)> work) { engine->enqueue(std::move(work)); };
        // Runs on the engine thread, so control_ and partner_ are read there. The caller must
        // match the partner's node id and the remote address of the open control link.
        admission = askEngine<Admission>(enqueue, [hello, address](SyncEngine &self) {
            Admission result;
            // Only the linked partner, from the address of its control link.
            if (!self.control_ || self.control_->isClosed() || !self.partner_ ||
                hello.nodeId != self.partner_->nodeId || address != self.control_->remoteAddress())
                return result;
            result.admitted = true;
            result.pin = self.pin();
            result.term = self.term();
            // The first argument is false on this master side; the slave's copy passes true.
            const Handshake handshake = Handshake::begin(false, HelloIntent::files, result.pin);
            result.mine = self.myHello(handshake, SyncChannel::files);
            result.exchange = handshake.exchange;
            return result;
        });
    }
    // Clock, log and hello timeout are captured before the engine reference is dropped. 3000 ms is
    // the fallback timeout when the engine is already gone.
    const MonotonicClock &clock = engine ? engine->clock_ : SystemMonotonicClock::shared();
    SyncLog *log = engine ? &engine->log_ : nullptr;
    const double helloTimeoutMs = engine ? engine->t_.helloTimeoutMs : 3000;
    // From here on the engine is reached only through weak, so a disposed engine can be freed
    // while a file is being served.
    engine.reset();

    // A file connection that asked for the PIN's proof and got none, or a wrong one, counts like a
    // control connection's.
    auto countFailure = [](const std::weak_ptr<SyncEngine> &engine, const std::string &from) {
        if (auto alive = engine.lock())
            alive->enqueue([from](SyncEngine &self) { self.countFailedProof(from); });
    };
    // Every refusal is in the sync log, so a partner whose copies fail can be told why.
    auto refused = [&weak, &address](const std::string &why) {
        if (auto alive = weak.lock())
            alive->enqueue([text = "conexão de arquivos de " + address + " recusada: " + why](SyncEngine &self) {
                self.logLine(text);
            });
    };
    try {
        // The reason is chosen in order: no slot first, then no answer within engineAnswerWait,
        // then a caller that is not the linked partner. Each case gets the same notPartner reject
        // on the wire.
        if (!admission || !admission->admitted) {
            refused(!slot        ? "já há " + std::to_string(maxFileConnections) + " cópias em andamento"
                    : !admission ? std::string("a sincronia não respondeu a tempo")
                                 : std::string("não é o parceiro ligado"));
            socket.send(SyncMessageType::reject,
                        RejectBody{RejectReason::notPartner, std::string(RejectBody::notPartnerText)});
            return;
        }
        // Frames are stamped with the term the engine had at admission.
        socket.term = admission->term;
        socket.send(SyncMessageType::hello, admission->mine);
        // An empty PIN skips the proof exchange entirely.
        if (!admission->pin.empty()) {
            SyncEnvelope envelope;
            try {
                const auto frame = socket.read(int(helloTimeoutMs));
                if (frame.kind != FrameCodec::kindJson)
                    throw SyncError("Esperava uma mensagem.");
                envelope = SyncEnvelope::decode(frame.payload);
            } catch (const std::exception &) {
                // A failed read is counted against the address and logged, then rethrown to the
                // outer catch, which ends the connection quietly.
                countFailure(weak, address);
                refused("sem a prova da senha da sincronia");
                throw;
            }
            const auto auth = envelope.type() == SyncMessageType::auth ? envelope.body<AuthBody>() : std::nullopt;
            // Without the slave's pinShare no proof can be derived, and the check below fails.
            const auto expected = hello.pinShare
                                      ? admission->exchange.proof(*hello.pinShare, admission->mine.nonce, hello.nonce,
                                                                  hello.nodeId, admission->mine.nodeId)
                                      : std::nullopt;
            // Also refuses an invalid slave nonce and one equal to this side's own nonce.
            if (!auth || !expected || !SyncAuth::validNonce(hello.nonce) || hello.nonce == admission->mine.nonce ||
                !SyncAuth::matches(*expected, auth->proof)) {
                countFailure(weak, address);
                refused("senha da sincronia diferente");
                return;
            }
            // As on the control link, this side proves the PIN once the slave has, to a slave that checks.
            if (hello.wantsProof)
                if (const auto mine = admission->exchange.proof(*hello.pinShare, admission->mine.nonce, hello.nonce,
                                                                admission->mine.nodeId, hello.nodeId))
                    socket.send(SyncMessageType::auth, AuthBody{*mine});
        }
        // Admitted and proven: frames may now be full size for file data.
        socket.setMaxFrame(FrameDecoder::defaultMaxFrame);
        // A missing engine log falls back to the shared null log.
        SyncLog &out = log ? *log : NullSyncLog::shared();
        FileServer::serve(
            socket,
            [weak](const std::string &path) -> std::optional<std::string> {
                auto alive = weak.lock();
                if (!alive)
                    return std::nullopt;
                // Each requested path is resolved when it is asked for; a vanished engine makes
                // every request not found.
                return alive->resolveServePath(path);
            },
            [weak]() -> double {
                auto alive = weak.lock();
                if (!alive)
                    return 0;
                // The rate is in bytes per second: the MB/s setting times 1024 × 1024 while the
                // on-air callback reports true, so 5 gives 5242880. It is 0 otherwise, including
                // when no limit or no callback is set.
                const std::int64_t limit = alive->transferLimitMBps_.wrapped();
                const auto onAir = alive->isOnAir_.wrapped();
                return limit > 0 && onAir && onAir() ? double(limit) * 1024 * 1024 : 0;
            },
            clock, out,
            [weak] {
                // Serving goes on only while the engine exists and is not disposed.
                auto alive = weak.lock();
                return alive && !alive->isDisposed();
            });
    } catch (const std::exception &) {
    }
}

bool SyncEngine::isDisposed() {
    // Read under cond_, because file-serving and copy threads call this off the engine thread.
    std::lock_guard guard(cond_);
    return disposed_;
}

// Maps a path the slave asked for to a local file to send, or nothing. It is called on a
// connection thread; the listing check is sent to the engine thread through askEngine.
std::optional<std::string> SyncEngine::resolveServePath(const std::string &path) {
    // Checked before anything is asked or looked at: the wire carries the master's absolute paths as
    // they are, and nothing is joined or normalised here.
    if (!plausibleMasterPath(path))
        return std::nullopt;
    auto enqueueHere = [this](std::function<void(SyncEngine &)> work) { enqueue(std::move(work)); };
    // Only paths listed in the currently published document are served. No document, a timeout or
    // an unlisted path all answer not found.
    const auto listed = askEngine<bool>(enqueueHere, [path](SyncEngine &self) {
        if (!self.latestDoc_)
            return false;
        return std::any_of(self.latestDoc_->files.begin(), self.latestDoc_->files.end(),
                           [&](const SyncFileRef &ref) { return ref.path == path; });
    });
    if (!listed || !*listed)
        return std::nullopt;
    // A computer that was slave before serves its own copies of the other computer's files.
    for (const auto &entry : memory_.all()) {
        if (entry.remote != path || entry.local.rfind("slate://", 0) == 0)
            continue;
        if (MediaLocator::defaultStat(entry.local))
            return entry.local;
    }
    // Otherwise the master's own path is served, if it exists.
    if (MediaLocator::defaultStat(path))
        return path;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Slave: copying

void SyncEngine::updateTransfers() {
    // Paths the current projection still lacks. With no projection the set is empty, so every
    // waiting transfer that is not running is dropped.
    std::set<std::string> needed;
    if (projection_)
        for (const auto &ref : projection_->pendingFiles)
            needed.insert(ref.path);
    // Drops unfinished transfers that are no longer needed. Finished ones stay for the status
    // totals, and the active one stays so its thread's result still has an entry to land on.
    std::erase_if(transfers_, [&](const std::shared_ptr<TransferInfo> &entry) {
        return !entry->done.load() && entry != activeTransfer_ && !needed.contains(entry->remotePath);
    });
    if (projection_)
        for (const auto &ref : projection_->pendingFiles) {
            const auto waiting = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto &entry) {
                return entry->remotePath == ref.path && !entry->done.load();
            });
            if (waiting == transfers_.end())
                transfers_.push_back(std::make_shared<TransferInfo>(ref.path, ref.name, ref.size));
            else if (*waiting != activeTransfer_)
                (*waiting)->size = ref.size; // the copy checks the master's answer against the listed size
        }
    // Once every transfer is done the list is emptied, so the totals restart with the next batch.
    // An empty list also satisfies all_of.
    if (std::all_of(transfers_.begin(), transfers_.end(), [](const auto &entry) { return entry->done.load(); }))
        transfers_.clear();
    prioritizeTransfers();
    // The next copy starts now, not at the next tick: with many small files the ticks would add up.
    if (role_ == SyncRole::slave)
        startNextTransfer(clock_.nowMs());
}

void SyncEngine::prioritizeTransfers() {
    // Ranks need the mirrored document, and fewer than two entries need no sorting.
    if (!mirror_ || transfers_.size() < 2)
        return;
    const auto ranks = SyncTransferRank::byPath(*mirror_, mirrorLive_ ? &*mirrorLive_ : nullptr);
    // Finished entries sort first with key -1, ranked paths by their rank, and unranked ones last
    // at LLONG_MAX. stable_sort keeps the previous order among equal keys; for example, entries
    // keyed unranked, done and rank 4 end up as done, rank 4, unranked.
    auto key = [&](const std::shared_ptr<TransferInfo> &entry) -> long long {
        if (entry->done.load())
            return -1;
        const auto found = ranks.find(entry->remotePath);
        return found == ranks.end() ? LLONG_MAX : found->second;
    };
    std::stable_sort(transfers_.begin(), transfers_.end(),
                     [&](const auto &a, const auto &b) { return key(a) < key(b); });
}

// True while any unfinished transfer has failed fewer than three times. A file that has failed
// three or more times no longer counts, so it stops blocking takeOverAsMaster.
bool SyncEngine::copyingMedia() const {
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const auto &entry) {
        if (entry->done.load())
            return false;
        const auto failures = transferFailures_.find(entry->remotePath);
        return failures == transferFailures_.end() || failures->second < 3;
    });
}

// Starts the first eligible transfer on a copy thread, at most one at a time, and only on a slave
// whose open control link knows its peer. Everything the thread needs is copied out here, on the
// engine thread.
void SyncEngine::startNextTransfer(double now) {
    if (activeTransfer_ || !control_ || control_->isClosed() || !control_->peer || role_ != SyncRole::slave)
        return;
    std::shared_ptr<TransferInfo> next;
    for (const auto &entry : transfers_) {
        if (entry->done.load())
            continue;
        const auto retry = retryAt_.find(entry->remotePath);
        // Eligible means never failed, failed with no retry time recorded, or failed with its
        // retry time reached. Entries are tried in transfers_ order, as prioritizeTransfers left
        // it.
        if (!entry->error || retry == retryAt_.end() || now >= retry->second) {
            next = entry;
            break;
        }
    }
    if (!next)
        return;
    std::optional<std::string> key;
    // The mirrored document's key for this file, if it is listed, is passed both to the choice of
    // target and to the fetch.
    if (mirror_)
        for (const auto &ref : mirror_->files)
            if (ref.path == next->remotePath) {
                key = ref.key;
                break;
            }
    const std::string folder = mediaFolder();
    const std::string target = MediaLocator::targetPath(folder, next->name, next->size.load(), key, files_.get());
    // Marked active before the thread starts, so further calls return early and updateTransfers
    // leaves this entry alone.
    activeTransfer_ = next;
    next->active = true;
    next->error.reset();

    const std::string host = control_->remoteAddress();
    const int port = int(control_->peer->port);
    const std::int64_t currentTerm = term();
    const std::string pinText = pin();
    const int helloTimeoutMs = int(t_.helloTimeoutMs);
    const Uuid ownId = store_->nodeId();
    const Uuid partnerId = control_->peer->nodeId;
    const Handshake handshake = Handshake::begin(true, HelloIntent::files, pinText);
    HelloBody mine = myHello(handshake, SyncChannel::files);
    // Asks the master to prove the PIN too, whenever there is one.
    mine.wantsProof = !pinText.empty();
    const SyncAuth::Exchange exchange = handshake.exchange;
    logLine("copiando " + next->name + " (" + SyncText::size(next->size.load()) + ")");

    std::weak_ptr<SyncEngine> weak = weak_from_this();
    const MonotonicClock &clock = clock_;
    // Shared with the engine: it holds the copy socket's fd, so a stop can shut the socket down
    // from elsewhere, and the stopped flag checked right after connecting.
    auto copySocket = copySocket_;
    const bool started = threads_->start("Dorv sync copy", [weak, next, folder, target, key, host, port, currentTerm,
                                                            pinText, helloTimeoutMs, ownId, partnerId, mine, exchange,
                                                            &clock, copySocket] {
        std::optional<std::string> gotKey;
        std::optional<std::string> error;
        try {
            // The engine's dial cancel flag, if there is one, lets a stop interrupt the connect;
            // 3000 is the connect timeout passed in.
            std::shared_ptr<std::atomic<bool>> cancel;
            if (auto engine = weak.lock())
                cancel = engine->dialCancel_;
            FramedSocket socket(SyncSocket::connect(host, port, 3000, cancel.get()), clock);
            {
                // If stopping has already begun, the new socket is shut down at once, so the
                // handshake below fails instead of waiting.
                std::lock_guard guard(copySocket->mutex);
                if (copySocket->stopped)
                    ::shutdown(socket.fd(), SHUT_RDWR);
                copySocket->fd = socket.fd();
            }
            try {
                socket.setMaxFrame(SyncProtocol::maxHandshakeFrame);
                socket.term = currentTerm;
                socket.send(SyncMessageType::hello, mine);
                const auto frame = socket.read(helloTimeoutMs);
                if (frame.kind != FrameCodec::kindJson)
                    throw SyncError("Esperava uma mensagem.");
                const auto envelope = SyncEnvelope::decode(frame.payload);
                // A reject carries the master's own operator text, such as the not-partner
                // message; an empty message falls back to a generic one.
                if (envelope.type() == SyncMessageType::reject) {
                    const auto body = envelope.body<RejectBody>();
                    throw SyncError(body && !body->message.empty() ? body->message : std::string("Recusado."));
                }
                const auto master =
                    envelope.type() == SyncMessageType::hello ? envelope.body<HelloBody>() : std::nullopt;
                if (!master)
                    throw SyncError("Resposta inesperada.");
                // A wrong proof here fails this copy, which is tried again later and not forever; it
                // never counts against the address, which is the live master's own.
                if (!pinText.empty() || master->pinRequired) {
                    const auto proof = master->pinShare ? exchange.proof(*master->pinShare, mine.nonce, master->nonce,
                                                                         ownId, master->nodeId)
                                                        : std::nullopt;
                    if (!proof)
                        throw SyncError(std::string(RejectBody::pinMismatchText));
                    socket.send(SyncMessageType::auth, AuthBody{*proof});
                }
                // The expected master proof uses the node ids in the reverse order of this side's
                // proof, mirroring how the master builds its proof.
                if (!pinText.empty())
                    checkMasterProof(socket, helloTimeoutMs, *master, partnerId, [&](const HelloBody &from) {
                        return exchange.proof(from.pinShare.value_or(""), mine.nonce, from.nonce, from.nodeId, ownId);
                    });
                socket.setMaxFrame(FrameDecoder::defaultMaxFrame);
                // The fetch continues only while the engine is alive, still slave and not
                // disposed; it returns the key it obtained, if any.
                gotKey = FileClient::fetch(socket, next->remotePath, key, folder, target, *next, [weak] {
                    auto engine = weak.lock();
                    return engine && engine->slaveNow_.load() && !engine->isDisposed();
                });
            } catch (const std::exception &failure) {
                error = failure.what();
            }
            {
                // The shared fd is cleared before closing, so a stop no longer reaches this
                // descriptor once it is closed.
                std::lock_guard guard(copySocket->mutex);
                copySocket->fd = -1;
            }
            socket.close();
        } catch (const std::exception &failure) {
            // Connect failures land here, outside the inner try.
            error = failure.what();
        }
        // The outcome goes back to the engine thread; if the engine is gone, it is dropped.
        if (auto engine = weak.lock())
            engine->enqueue(
                [next, target, gotKey, error](SyncEngine &self) { self.onTransferDone(next, target, gotKey, error); });
    });
    // Calls onTransferDone directly, since this is already the engine thread; that clears
    // activeTransfer_ and sets a retry time.
    if (!started) {
        // No thread to be had: this attempt fails like any other and is retried later.
        onTransferDone(next, target, std::nullopt, std::string("sem recursos para a cópia"));
        return;
    }
    postStatusNow();
}

// The engine-thread end of a copy. It frees the single copy slot, then either schedules a retry or
// records the copied file and reprojects so the file is found.
void SyncEngine::onTransferDone(const std::shared_ptr<TransferInfo> &entry, const std::string &target,
                                const std::optional<std::string> &key, const std::optional<std::string> &error) {
    if (activeTransfer_ == entry)
        activeTransfer_.reset();
    entry->active = false;
    const double now = clock_.nowMs();
    if (error) {
        // The retry delay grows by 2 s per consecutive failure and caps at 60 s: the 1st failure
        // waits 2000 ms, the 3rd 6000 ms, and the 30th and later 60000 ms.
        const int failures = ++transferFailures_[entry->remotePath];
        entry->error = *error;
        retryAt_[entry->remotePath] = now + std::min(double(failures) * 2000, 60000.0);
        logLine("falha na cópia de " + entry->name + ": " + *error);
        // The entry is retried when startNextTransfer next runs at or after its retryAt_ time.
        postStatusNow();
        return;
    }
    entry->done = true;
    // Success clears the failure count, so a later failure starts again at 2 s.
    transferFailures_.erase(entry->remotePath);
    // Registered with files_ only when the fetch reported a key and the target can be statted.
    if (key)
        if (const auto stat = MediaLocator::defaultStat(target))
            files_->add(target, *key, stat->size, stat->modified);
    if (partner_) {
        // Remembered for the partner, so later projections find the file at the target. The store
        // is saved about 2 s later unless a save is already scheduled.
        partner_->paths[entry->remotePath] = target;
        if (saveAt_ < 0)
            saveAt_ = now + 2000;
    }
    logLine("copiado: " + entry->name);
    // Reprojecting takes the file out of the pending list, and through updateTransfers starts the
    // next copy.
    reproject(false, {}, {}, false, std::nullopt);
}

} // namespace dorv
