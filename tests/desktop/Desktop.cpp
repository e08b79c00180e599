#include "Desktop.h"

#include <QByteArray>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const TDesktop *TheDesktop = nullptr;

std::string Program(const char *Name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(Name));
    if (path.isEmpty())
        throw std::runtime_error(std::string(Name) + " is not installed (scripts/setup installs it)");
    return path.toStdString();
}

pid_t Spawn(const std::string &File, std::vector<std::string> Arguments, const posix_spawn_file_actions_t *Actions = nullptr)
{
    Arguments.insert(Arguments.begin(), File);
    std::vector<char *> argv;
    for (std::string &argument : Arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, File.c_str(), Actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + File);
    return pid;
}

// Runs a program to its end, its output dropped; its exit code.
int Run(const std::string &File, const std::vector<std::string> &Arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const pid_t pid = Spawn(File, Arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Stop(pid_t &Process)
{
    if (Process <= 0)
        return;
    kill(Process, SIGTERM);
    waitpid(Process, nullptr, 0);
    Process = -1;
}

}

TDesktop::TDesktop()
{
    TheDesktop = this;
    try {
        Start();
    } catch (const std::exception &Error) {
        Problem = QString::fromUtf8(Error.what());
        Stop(FManager);
        Stop(FServer);
    }
}

TDesktop::~TDesktop()
{
    TheDesktop = nullptr;
    Stop(FManager);
    Stop(FServer);
}

void TDesktop::Start()
{
    const std::string server = Program("Xvfb");
    const std::string manager = Program("openbox");
    const std::string control = Program("wmctrl");
    // The server picks a free display and writes its number into the pipe once it takes clients.
    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error("no pipe for Xvfb's display number");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    FServer = Spawn(server, {"-displayfd", std::to_string(pipe[1]), "-screen", "0", "1024x600x24", "-nolisten", "tcp"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    std::string display;
    char c = 0;
    while (read(pipe[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(pipe[0]);
    if (display.empty())
        throw std::runtime_error("Xvfb started no display");
    setenv("DISPLAY", (":" + display).c_str(), 1);
    FManager = Spawn(manager, {"--sm-disable"});
    for (int tries = 0; Run(control, {"-m"}) != 0; ++tries) {
        if (tries == 100)
            throw std::runtime_error("openbox did not start managing the display within 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

const QString &DesktopProblem()
{
    static const QString missing = QStringLiteral("no desktop was started");
    return TheDesktop ? TheDesktop->Problem : missing;
}
