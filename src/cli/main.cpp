/*
 * Starts the command-line tool: a Qt application named and versioned, stdout and stderr as
 * streams, and RunCli's exit code for the arguments after the program's name.
 */
#include "Version.h"
#include "archive/SqlMessages.h"
#include "cli/Cli.h"
#include "core/FileErrors.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // First, so that a write past the file-size limit fails rather than ending the process.
    IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    InstallSqlMessageHandler();
    QCoreApplication::setApplicationName(QStringLiteral("helvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HELVANE_VERSION_TEXT));
    QTextStream out(stdout);
    QTextStream err(stderr);
    TCliContext context = DefaultCliContext(out, err);
    return RunCli(QCoreApplication::arguments().mid(1), context);
}
