#pragma once
// The sync log: every line the engine and the application's sync side write goes to the daily file
// "sync-yyyyMMdd.log" of the logs folder. Any thread.
#include "DorvCore/sync/SyncProtocol.h"

#include <string>

namespace dorv {

class SyncFileLog final : public SyncLog {
public:
    void write(const std::string &line) override;
    // "sync-" + today's local date as yyyyMMdd + ".log".
    static std::string fileName();
};

} // namespace dorv
