/*
 * Log::write stamps and escapes a line on the caller's thread, then queues it for one detached
 * writer thread. That thread takes the whole queue at once and appends each run of same-file lines
 * with a single open, write and close. The counters queued_ and appended_ share one mutex, which
 * lets flush wait for everything queued before it. writeNow flushes first and then appends itself.
 * If no thread can be started, each enqueue appends under the lock instead.
 */
#include "SarvondelStudio/foundation/Log.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

namespace dorv {

namespace {

struct Line {
    std::string file;
    std::string bytes;
};

void appendBytes(const std::string &file, const std::string &bytes) {
    AppPaths::ensureCreated(); // every time, so a deleted folder is made again
    std::string path = AppPaths::dataDir() + "/logs/" + file;
    // The file is opened for each append and closed afterwards, so no descriptor outlives the
    // call, and O_CREAT makes a removed log again.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    // A write may take fewer bytes than asked. The loop resumes after the written part, retries on
    // EINTR, and drops the rest on any other error.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

std::string formatLine(std::string_view text) {
    std::string line = Log::timestamp();
    line.push_back(' ');
    line += Log::escape(text);
    line.push_back('\n');
    return line;
}

// The serial writer: one thread appends the queued lines in order. Made on first use and never
// destroyed, so that lines written while the process exits do not touch a dead object.
class Writer {
public:
    Writer() {
        try {
            thread_ = startThread("Dorv log", ThreadQos::utility, [this] { run(); });
            thread_.detach();
        } catch (const std::exception &) {
            // In this mode queued_ and appended_ both stay zero, so flush returns at once.
            synchronous_ = true; // no thread to be had: append on the caller's thread instead
        }
    }

    void enqueue(std::string file, std::string bytes) {
        if (synchronous_) {
            std::lock_guard guard(lock_);
            appendBytes(file, bytes);
            return;
        }
        {
            std::lock_guard guard(lock_);
            pending_.push_back({std::move(file), std::move(bytes)});
            // The counter is raised under the same lock as the push, so flush's target never
            // counts a line not yet queued.
            ++queued_;
        }
        wake_.notify_one();
    }

    // Waits until every line queued so far has been appended.
    void flush() {
        std::unique_lock guard(lock_);
        // The target is fixed at entry. Lines queued while waiting raise queued_ but not the
        // target, so a busy log cannot hold flush forever.
        unsigned long long target = queued_;
        done_.wait(guard, [&] { return appended_ >= target; });
    }

private:
    void run() {
        std::deque<Line> batch;
        for (;;) {
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return !pending_.empty(); });
                // The batch is empty after the previous round, so the swap takes the whole queue
                // and leaves pending_ empty. Callers keep enqueuing while the batch is written
                // outside the lock.
                batch.swap(pending_);
            }
            // Neighbouring lines for the same file go out in one open and write.
            std::size_t count = batch.size();
            while (!batch.empty()) {
                std::string file = std::move(batch.front().file);
                std::string bytes = std::move(batch.front().bytes);
                batch.pop_front();
                // Only adjacent lines merge, which keeps the order. For example, lines for a, a,
                // b, a give three appends: a and a joined, then b, then a.
                while (!batch.empty() && batch.front().file == file) {
                    bytes += batch.front().bytes;
                    batch.pop_front();
                }
                appendBytes(file, bytes);
            }
            {
                std::lock_guard guard(lock_);
                // The batch size is counted before merging, and it is credited only after every
                // line in the batch was written.
                appended_ += count;
            }
            done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Line> pending_;
    unsigned long long queued_ = 0;
    unsigned long long appended_ = 0;
    bool synchronous_ = false;
    Thread thread_;
};

Writer &writer() {
    static Writer *instance = new Writer();
    return *instance;
}

// This rejects names that would leave the logs folder or be cut at a NUL by open: empty, ".",
// "..", or any name holding '/' or '\0'.
bool safeFileName(std::string_view file) {
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos &&
           file.find('\0') == std::string_view::npos;
}

// Emits the low `digits` hex digits, most significant first. For example, 0x1B with 2 digits gives
// "1B", and 0x85 with 4 digits gives "0085".
void appendHex(std::string &out, const char *prefix, unsigned value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(hex[(value >> shift) & 0xF]);
}

} // namespace

std::string Log::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            appendHex(out, "\\x", byte, 2);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            appendHex(out, "\\u", static_cast<unsigned char>(text[i + 1]), 4); // C1 control
            ++i;
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9, and all three are replaced.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string Log::timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

void Log::write(std::string_view file, std::string_view text) {
    if (!safeFileName(file))
        return;
    // The stamp is taken here, before queuing, so it records the time of the call rather than the
    // time of the write.
    writer().enqueue(std::string(file), formatLine(text));
}

void Log::writeNow(std::string_view file, std::string_view text) {
    writer().flush();
    if (!safeFileName(file))
        return;
    appendBytes(std::string(file), formatLine(text));
}

void Log::flush() {
    writer().flush();
}

} // namespace dorv
