/*
 * Tracks the children this process starts so they do not outlive it, and removes those left behind
 * by a process that died. Each child is held in three places, all updated under lock(): a map that
 * owns its handle, a map of its persisted Entry, and a fixed table of pids that the signal handler
 * reads. registerChild and unregisterChild update all three, then rewrite this process's share of
 * a JSON file that several processes share. installExitHandlers sends SIGTERM to the children on
 * exit or on a fatal or terminating signal. cleanupOrphans reads that file and ends any recorded
 * ffmpeg whose owner is no longer its parent.
 */
#include "SarvondelStudio/encoding/ChildProcesses.h"

#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/StreamLog.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dorv::ChildProcesses {

namespace {

// A 65th concurrent child still enters both maps but finds no free slot, so the signal handler
// never signals it.
constexpr int kSlots = 64;

// Allocated once and never freed, so the signal handler neither allocates nor frees.
std::atomic<std::int32_t> *slots() {
    // Value-initialised, so every slot starts at 0, which marks it free; the handler skips pids <=
    // 0.
    static auto *table = new std::atomic<std::int32_t>[kSlots]();
    return table;
}
struct sigaction *previousActions() {
    // Indexed by signal number 1..31; holds the action that install replaced, so the handler can
    // restore and chain to it.
    static auto *table = new struct sigaction[32]();
    return table;
}

// Leaked on purpose so exit-time code such as atExit can still lock it; it guards both maps,
// writes to the slots and handlersInstalled.
std::mutex &lock() {
    static auto *m = new std::mutex();
    return *m;
}
// Serialises store updates between threads of this process; flock in updateStore serialises them
// between processes.
std::mutex &storeLock() {
    static auto *m = new std::mutex();
    return *m;
}
std::map<std::int32_t, std::shared_ptr<ChildProcess>> &processes() {
    static auto *m = new std::map<std::int32_t, std::shared_ptr<ChildProcess>>();
    return *m;
}
std::map<std::int32_t, Entry> &entries() {
    static auto *m = new std::map<std::int32_t, Entry>();
    return *m;
}
bool handlersInstalled = false;

// Uses only kill and sigaction, both async-signal-safe, and reads the slots with relaxed loads
// because it may interrupt registerChild at any point.
void handleSignal(int number, siginfo_t *info) {
    std::atomic<std::int32_t> *table = slots();
    for (int i = 0; i < kSlots; ++i) {
        std::int32_t pid = table[i].load(std::memory_order_relaxed);
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    if (number >= 1 && number < 32)
        ::sigaction(number, &previousActions()[number], nullptr);
    else
        ::signal(number, SIG_DFL);
    // A real hardware fault returns: the faulting instruction runs again and meets the restored
    // action. A fault signal sent by kill or sigqueue would not recur, so it is raised again, as
    // are all other signals.
    bool fault = number == SIGILL || number == SIGTRAP || number == SIGFPE || number == SIGBUS || number == SIGSEGV;
    if (fault && (info == nullptr || (info->si_code != SI_USER && info->si_code != SI_QUEUE)))
        return; // the faulting instruction runs again and meets the restored action
    ::raise(number);
}

void signalHandler(int number, siginfo_t *info, void *) {
    // kill and sigaction may set errno, which the interrupted code may be about to read.
    int saved = errno;
    handleSignal(number, info);
    errno = saved;
}

// Runs on exit() or on a return from main, and sends SIGTERM to each registered child that is
// still running.
void atExit() {
    killAll();
}

// Terminating signals are taken only while still at SIG_DFL; SIG_IGN and handlers of the
// application count as custom and are left alone. Crash signals replace any action except plain
// SIG_IGN, and the handler chains to the replaced action.
void install(int number, bool crash) {
    if (number < 1 || number > 31)
        return;
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0)
        return;
    bool custom = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
    if (!crash && custom)
        return;
    if (crash && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)
        return;
    previousActions()[number] = current;
    struct sigaction action {};
    action.sa_sigaction = signalHandler;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK lets a SIGSEGV from stack overflow still run the handler; without SA_RESETHAND
    // the handler restores the old action itself.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(number, &action, nullptr);
}

// The stack the handler runs on when the thread's own stack is exhausted.
void giveAlternateStack() {
    stack_t current{};
    // sigaltstack is per thread, so this covers only the calling thread, and an alternate stack it
    // already has is kept.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;
    std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    stack_t alt{};
    alt.ss_sp = std::malloc(size); // kept for the life of the process
    alt.ss_size = size;
    alt.ss_flags = 0;
    if (alt.ss_sp)
        ::sigaltstack(&alt, nullptr);
}

// Body-runs the read-modify-write of the shared file under both locks.
template <typename Body> void updateStore(Body &&body) {
    // On any open or lock failure it returns without calling body, so cleanupOrphans then reports
    // no kills.
    std::lock_guard guard(storeLock());
    AppPaths::ensureCreated();
    std::string path = storePath();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return;
        }
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // An empty, unreadable or malformed file becomes an empty list, so a new file works, but one
    // bad entry also drops the entries of every other process when the file is written back.
    std::vector<Entry> list = decodeStore(bytes).value_or(std::vector<Entry>{});
    body(list);
    std::string out = encodeStore(list);
    // The contents are truncated and rewritten from offset 0; if truncation or seeking fails, the
    // old contents stay.
    if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0)
        writeAllBytes(fd, out.data(), out.size());
    ::close(fd); // releases the file lock
}

// Replaces every entry owned by this pid with the current entries(), sorted by pid, and leaves
// other processes' entries alone. Lock order is storeLock then lock(); callers release lock()
// before calling it.
void persist() {
    std::int32_t me = std::int32_t(::getpid());
    updateStore([&](std::vector<Entry> &list) {
        std::erase_if(list, [&](const Entry &e) { return e.owner == me; });
        std::vector<Entry> mine;
        {
            std::lock_guard guard(lock());
            for (const auto &[pid, entry] : entries())
                mine.push_back(entry);
        }
        std::sort(mine.begin(), mine.end(), [](const Entry &a, const Entry &b) { return a.pid < b.pid; });
        list.insert(list.end(), mine.begin(), mine.end());
    });
}

bool probeGone(std::int32_t pid) {
    // EPERM means the pid exists but belongs to another user, so it counts as alive; ESRCH or any
    // other error counts as gone.
    return ::kill(pid, 0) != 0 && errno != EPERM;
}

void terminate(std::int32_t pid) {
    if (::kill(pid, SIGTERM) != 0)
        return;
    // Polls every 20 ms for up to one second for the pid to vanish, then sends SIGKILL.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
}

void removeFifos(const std::vector<std::string> &paths) {
    std::set<std::string> folders;
    for (const auto &path : paths) {
        struct stat st {};
        // lstat does not follow symlinks, so only an actual FIFO is unlinked, never a regular file
        // or a link target.
        if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            ::unlink(path.c_str());
        auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            continue;
        std::string folder = path.substr(0, slash);
        auto nameAt = folder.find_last_of('/');
        std::string name = nameAt == std::string::npos ? folder : folder.substr(nameAt + 1);
        // For example, /tmp/dorv-ab/v.fifo yields folder /tmp/dorv-ab. rmdir fails while the
        // folder still holds anything, and a path whose only slash is at index 0 is skipped.
        if (name.rfind("dorv-", 0) == 0)
            folders.insert(folder);
    }
    for (const auto &folder : folders)
        ::rmdir(folder.c_str());
}

std::string readText(const std::string &path) {
    // A missing or unreadable file yields an empty string, which the callers below reject.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold blanks and parentheses.
std::optional<std::vector<std::string>> statFields(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string text = readText("/proc/" + std::to_string(pid) + "/stat");
    // The command name can contain ')', so the last one marks its end: "7 (a) b) S 1" yields
    // fields S, 1.
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::vector<std::string> fields;
    std::istringstream in(text.substr(close + 1));
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields; // fields[0] is field 3 (state)
}

std::optional<double> bootTime() {
    std::istringstream in(readText("/proc/stat"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("btime ", 0) == 0) {
            long long value = 0;
            auto r = std::from_chars(line.data() + 6, line.data() + line.size(), value);
            if (r.ec == std::errc())
                return double(value);
        }
    return std::nullopt;
}

void appendEscaped(std::string &out, const std::string &text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

} // namespace

std::string storePath() {
    return AppPaths::dataDir() + "/children.json";
}

std::string encodeStore(const std::vector<Entry> &list) {
    std::string out = "{\"children\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Entry &e = list[i];
        if (i)
            out += ',';
        out += "{\"fifos\":[";
        for (std::size_t f = 0; f < e.fifos.size(); ++f) {
            if (f)
                out += ',';
            appendEscaped(out, e.fifos[f]);
        }
        // Keys are written in alphabetical order, for example
        // {"fifos":[],"owner":10,"pid":20,"started":1.500000}.
        out += "],\"owner\":" + std::to_string(e.owner) + ",\"pid\":" + std::to_string(e.pid) + ",\"started\":";
        // A non-finite start time would produce invalid JSON, so it is written as 0, which
        // cleanupOrphans treats as unknown.
        double started = std::isfinite(e.started) ? e.started : 0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", started);
        out += buf;
        out += '}';
    }
    out += "]}";
    return out;
}

// Strict: a wrong type or a missing key in any child rejects the whole document.
std::optional<std::vector<Entry>> decodeStore(const std::string &text) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    auto children = doc.find("children");
    if (children == doc.end() || !children->is_array())
        return std::nullopt;
    std::vector<Entry> list;
    // Accepts only integers that fit in int32: 4294967296 and 12.0 are both rejected.
    auto int32 = [](const nlohmann::json &v) -> std::optional<std::int32_t> {
        if (!v.is_number_integer())
            return std::nullopt;
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > std::uint64_t(INT32_MAX))
                return std::nullopt;
            return std::int32_t(u);
        }
        auto s = v.get<std::int64_t>();
        if (s < INT32_MIN || s > INT32_MAX)
            return std::nullopt;
        return std::int32_t(s);
    };
    for (const auto &child : *children) {
        if (!child.is_object())
            return std::nullopt;
        auto fifos = child.find("fifos");
        auto owner = child.find("owner");
        auto pid = child.find("pid");
        auto started = child.find("started");
        if (fifos == child.end() || owner == child.end() || pid == child.end() || started == child.end())
            return std::nullopt;
        if (!fifos->is_array() || !started->is_number())
            return std::nullopt;
        Entry e;
        auto o = int32(*owner);
        auto p = int32(*pid);
        if (!o || !p)
            return std::nullopt;
        e.owner = *o;
        e.pid = *p;
        e.started = started->get<double>();
        if (!std::isfinite(e.started))
            return std::nullopt;
        for (const auto &f : *fifos) {
            if (!f.is_string())
                return std::nullopt;
            e.fifos.push_back(f.get<std::string>());
        }
        list.push_back(std::move(e));
    }
    return list;
}

// Field 22 is the start time in clock ticks since boot. With btime 1000, 250 ticks and hz 100 the
// result is 1002.5 seconds since the epoch, comparable across processes.
std::optional<double> startTimeOf(std::int32_t pid) {
    auto fields = statFields(pid);
    // Field 22 of the file is index 19 here (fields start at field 3).
    if (!fields || fields->size() < 20)
        return std::nullopt;
    unsigned long long ticks = 0;
    const std::string &f = (*fields)[19];
    if (std::from_chars(f.data(), f.data() + f.size(), ticks).ec != std::errc())
        return std::nullopt;
    auto boot = bootTime();
    long hz = ::sysconf(_SC_CLK_TCK);
    if (!boot || hz <= 0)
        return std::nullopt;
    return *boot + double(ticks) / double(hz);
}

std::optional<std::int32_t> parentOf(std::int32_t pid) {
    auto fields = statFields(pid);
    if (!fields || fields->size() < 2)
        return std::nullopt;
    std::int32_t ppid = 0;
    // Index 1 is field 4, the parent pid.
    const std::string &f = (*fields)[1];
    if (std::from_chars(f.data(), f.data() + f.size(), ppid).ec != std::errc())
        return std::nullopt;
    return ppid;
}

std::optional<std::string> executableOf(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no terminator, so the length it returns bounds the string; a process of
    // another user usually fails here and yields nullopt.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    return std::string(buf, std::size_t(n));
}

// Runs once per process; a later call returns at once.
void installExitHandlers() {
    {
        std::lock_guard guard(lock());
        if (handlersInstalled)
            return;
        handlersInstalled = true;
    }
    // Forces both tables to be allocated now, so the handler never runs a first-time static
    // initialisation.
    slots();
    previousActions();
    // The alternate stack must exist before handlers asking for SA_ONSTACK are installed.
    giveAlternateStack();
    std::atexit(atExit);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        install(s, false);
    for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGTRAP, SIGFPE})
        install(s, true);
}

void registerChild(const std::shared_ptr<ChildProcess> &process, const std::vector<std::string> &fifos) {
    if (!process || process->pid() <= 0)
        return;
    std::int32_t pid = process->pid();
    // The start time tells this child apart from a later process reusing its pid; when it cannot
    // be read it is stored as 0, and cleanupOrphans then accepts any ffmpeg at that pid.
    Entry entry{pid, std::int32_t(::getpid()), startTimeOf(pid).value_or(0), fifos};
    {
        std::lock_guard guard(lock());
        processes()[pid] = process;
        entries()[pid] = entry;
        std::atomic<std::int32_t> *table = slots();
        bool present = false;
        for (int i = 0; i < kSlots; ++i)
            present = present || table[i].load() == pid;
        // Registering the same pid twice overwrites both map entries but does not take a second
        // slot.
        if (!present)
            for (int i = 0; i < kSlots; ++i)
                if (table[i].load() == 0) {
                    table[i].store(pid);
                    break;
                }
    }
    persist();
}

bool unregisterChild(const std::shared_ptr<ChildProcess> &process) {
    if (!process || process->pid() <= 0)
        return false;
    std::int32_t pid = process->pid();
    {
        std::lock_guard guard(lock());
        auto it = processes().find(pid);
        // Only the exact handle that was registered removes the entry, so a stale handle whose pid
        // was reused cannot drop the newer child.
        if (it == processes().end() || it->second != process)
            return false;
        processes().erase(it);
        entries().erase(pid);
        std::atomic<std::int32_t> *table = slots();
        for (int i = 0; i < kSlots; ++i)
            if (table[i].load() == pid)
                table[i].store(0);
    }
    persist();
    return true;
}

void killAll() {
    // Copies the handles under lock() and signals after releasing it, so sendSignal's own lock is
    // never taken inside lock(); sendSignal skips children that have ended.
    std::vector<std::shared_ptr<ChildProcess>> all;
    {
        std::lock_guard guard(lock());
        for (const auto &[pid, process] : processes())
            all.push_back(process);
    }
    for (const auto &process : all)
        if (process->isRunning())
            process->sendSignal(SIGTERM);
}

std::vector<std::int32_t> cleanupOrphans() {
    std::vector<std::int32_t> killed;
    std::int32_t me = std::int32_t(::getpid());
    updateStore([&](std::vector<Entry> &list) {
        std::vector<Entry> kept;
        for (const Entry &e : list) {
            // Entries of this process are kept as they are; persist maintains them.
            if (e.owner == me) {
                kept.push_back(e);
                continue;
            }
            std::optional<double> started = startTimeOf(e.pid);
            std::optional<std::int32_t> parent = parentOf(e.pid);
            std::optional<std::string> exe = executableOf(e.pid);
            bool isOurFfmpeg = false;
            if (e.pid > 0 && started && parent && exe) {
                // Without a slash, find_last_of returns npos and npos + 1 wraps to 0, so the whole
                // path is the name.
                std::string name = exe->substr(exe->find_last_of('/') + 1);
                // The 0.01-second tolerance absorbs the rounding of the ticks and of the six
                // decimals in the file.
                isOurFfmpeg = name == "ffmpeg" && (e.started <= 0 || std::fabs(*started - e.started) < 0.01);
            }
            if (isOurFfmpeg) {
                // An ffmpeg whose parent is still the recorded owner belongs to a live process.
                // Otherwise the owner has died: for example, owner 500 crashed and ffmpeg 600 now
                // has parent 1, so 600 is terminated.
                if (*parent == e.owner) {
                    kept.push_back(e);
                    continue;
                }
                terminate(e.pid);
                killed.push_back(e.pid);
                removeFifos(e.fifos);
                continue;
            }
            // The pid is no longer the recorded ffmpeg; the entry is dropped once its owner is
            // gone, and kept while the owner may still be using its FIFOs.
            if (e.owner <= 0 || probeGone(e.owner)) {
                removeFifos(e.fifos);
                continue;
            }
            kept.push_back(e);
        }
        list = std::move(kept);
    });
    if (!killed.empty()) {
        // Written to the stream log, listing every pid ended in this pass.
        std::string text = "ffmpeg órfão de uma execução anterior encerrado (pid ";
        for (std::size_t i = 0; i < killed.size(); ++i)
            text += (i ? ", " : "") + std::to_string(killed[i]);
        text += ")";
        Log::write(StreamLog::fileName(), text);
    }
    return killed;
}

// A snapshot of the pids the signal handler would signal.
std::vector<std::int32_t> slotPids() {
    std::vector<std::int32_t> out;
    std::atomic<std::int32_t> *table = slots();
    for (int i = 0; i < kSlots; ++i)
        if (std::int32_t pid = table[i].load(); pid > 0)
            out.push_back(pid);
    return out;
}

// Counts the owned handles, which can exceed the number of occupied slots.
std::size_t registeredCount() {
    std::lock_guard guard(lock());
    return processes().size();
}

} // namespace dorv::ChildProcesses
