/*
 * Tests computerName, which reads a file of KEY=value lines and returns the PRETTY_HOSTNAME value,
 * falling back to the trimmed host name, or to "Linux" when that is empty.
 */
#include "SarvondelStudio/foundation/ComputerName.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace dorv {
namespace {

TEST(ComputerName, ReadsThePrettyNameAndFallsBackToTheHostName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("machine-info");
    const QString host = QSysInfo::machineHostName().trimmed();
    const QString fallback = host.isEmpty() ? QStringLiteral("Linux") : host;
    struct Case {
        const char *content;
        QString expected;
    };
    // Double quotes are stripped and their backslash escapes undone, single quotes are stripped
    // with the inside kept literally, other keys are ignored, and an empty or blank value counts
    // as absent.
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Estúdio\n", QStringLiteral("Estúdio")},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME=\"Mesa de corte 2\"\nLOCATION=sala\n", QStringLiteral("Mesa de corte 2")},
        {"PRETTY_HOSTNAME='Sala \\\"A\\\"'\n", QStringLiteral("Sala \\\"A\\\"")},
        {"PRETTY_HOSTNAME=\"Sala \\\"A\\\"\"\n", QStringLiteral("Sala \"A\"")},
        {"PRETTY_HOSTNAME=\"\"\n", fallback},
        {"PRETTY_HOSTNAME=   \n", fallback},
        {"CHASSIS=laptop\n", fallback},
    };
    for (const Case &c : cases) {
        // The same file is rewritten with trunc each time, so no earlier case's lines leak into
        // the next read.
        std::ofstream(path.toStdString(), std::ios::trunc) << c.content;
        EXPECT_EQ(computerName(path), c.expected) << c.content;
    }
    EXPECT_EQ(computerName(dir.filePath("absent")), fallback);
}

} // namespace
} // namespace dorv
