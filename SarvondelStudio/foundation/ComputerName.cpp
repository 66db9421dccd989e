#include "SarvondelStudio/foundation/ComputerName.h"

#include <QFile>
#include <QSysInfo>

namespace dorv {

namespace {

// machine-info is a shell-style assignment file: KEY=value, the value possibly quoted with shell
// escapes. Only what a configured name can hold is undone: quotes and backslash escapes.
QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == u'\'')
            return value;
    }
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

QString prettyHostname(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A configuration file of a few lines; anything bigger is not one.
    const QByteArray bytes = file.read(64 * 1024);
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u"PRETTY_HOSTNAME="))
            return unquoted(line.mid(16)).trimmed();
    }
    return {};
}

} // namespace

QString computerName(const QString &machineInfoPath)
{
    if (QString pretty = prettyHostname(machineInfoPath); !pretty.isEmpty())
        return pretty;
    if (QString host = QSysInfo::machineHostName().trimmed(); !host.isEmpty())
        return host;
    return QStringLiteral("Linux");
}

} // namespace dorv
