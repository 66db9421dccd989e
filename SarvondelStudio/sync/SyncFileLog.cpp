/*
 * Writes each sync log line to a file named after the current local date, so lines written after
 * midnight land in the next day's file.
 */
#include "SarvondelStudio/sync/SyncFileLog.h"

#include "SarvondelStudio/foundation/Log.h"

#include <QDate>

namespace dorv {

void SyncFileLog::write(const std::string &line) {
    Log::write(fileName(), line);
}

std::string SyncFileLog::fileName() {
    return "sync-" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log";
}

} // namespace dorv
