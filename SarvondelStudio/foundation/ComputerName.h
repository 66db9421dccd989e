#pragma once
// The name this computer shows to people: the sync partner's status line, the feedback report.
#include <QString>

namespace dorv {

// The configured pretty name (PRETTY_HOSTNAME in machine-info) when it is set; else the host name;
// else "Linux". `machineInfoPath` is for tests.
QString computerName(const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));

} // namespace dorv
