/*
 * Runs a private PostgreSQL cluster for the test program. TServerProcess runs the server's
 * programs, as the user nobody when the tests run as root. TPostgresServer uses it to create a
 * cluster in a temporary folder, start it on a free loopback port, create numbered databases and
 * signal the server's processes. TPostgresEnvironment is registered with googletest during static
 * setup, creates the server at the first call of NewPostgresDatabase, TFrozenPostgres or
 * PostgresSocketFolder, and stops it in TearDown after the last test, so every test shares one
 * server.
 */
#include "PostgresServer.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFile>

#include <grp.h>
#include <signal.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace {

const QString Binaries = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString User = QStringLiteral("helvane");

int FreeLoopbackPort()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the
    // socket is closed before the server binds, so another process may take the port in between.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    close(fd);
    return ntohs(address.sin_port);
}

// PostgreSQL refuses to run as root: then its programs run as nobody.
class TServerProcess {
public:
    TServerProcess()
    {
        // When not running as root, FUid stays 0, which Own and Run read as running as the current
        // user.
        if (geteuid() != 0)
            return;
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        if (nobody == nullptr || nogroup == nullptr)
            throw std::runtime_error("no user nobody to run PostgreSQL as");
        FUid = nobody->pw_uid;
        FGid = nogroup->gr_gid;
    }

    void Own(const QString &Path) const
    {
        // The scratch folder goes to nobody so the server's programs can write there.
        if (FUid != 0 && chown(Path.toLocal8Bit().constData(), FUid, FGid) != 0)
            throw std::runtime_error("cannot give the scratch folder to nobody");
    }

    void Run(const QString &Program, const QStringList &Arguments) const
    {
        QProcess process;
        // Output and errors are merged so the exception below carries both.
        process.setProcessChannelMode(QProcess::MergedChannels);
        const uid_t uid = FUid;
        const gid_t gid = FGid;
        if (uid != 0) {
            // The modifier runs in the forked child before exec; groups and group id are dropped
            // before the user id, whose loss would remove the right to change them, and exit code
            // 127 then fails the run.
            process.setChildProcessModifier([uid, gid] {
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(127);
            });
        }
        process.start(Binaries + Program, Arguments);
        // Waits up to 60000 ms; a timeout, a crash or a nonzero exit code all throw with the
        // program's output.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error((Program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll())).toStdString());
    }

private:
    uid_t FUid = 0;
    gid_t FGid = 0;
};

class TPostgresServer {
public:
    TPostgresServer()
    {
        // Members are set up in declaration order, so FScratch exists before FProcess gives its
        // folder away.
        if (!FScratch.isValid())
            throw std::runtime_error("no scratch folder for PostgreSQL");
        FProcess.Own(FScratch.path());
        // Trust authentication lets the URLs from NewDatabase connect with the user name alone.
        FProcess.Run(QStringLiteral("initdb"), {QStringLiteral("-D"), DataFolder(), QStringLiteral("-U"), User,
                                                QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"),
                                                QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")});
        // Another test program may take the free port first: then the server tries another.
        for (int attempt = 1;; ++attempt) {
            try {
                Start(FreeLoopbackPort());
                return;
            } catch (const std::runtime_error &) {
                // Start throws when pg_ctl fails, a taken port included; the failure of the third
                // attempt passes on to the caller.
                if (attempt == 3)
                    throw;
            }
        }
    }

    ~TPostgresServer()
    {
        try {
            // Immediate mode stops without a clean shutdown; FScratch's folder is removed only
            // after this body, with the members.
            FProcess.Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), DataFolder(), QStringLiteral("-m"),
                                                    QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
        } catch (const std::exception &Error) {
            // A failed stop becomes a test failure instead of an exception leaving the destructor.
            ADD_FAILURE() << Error.what();
        }
    }

    QString NewDatabase()
    {
        // Databases are named archive_1, archive_2 and so on, one per call.
        const QString name = QStringLiteral("archive_%1").arg(++FDatabases);
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("server-admin"));
            admin.setHostName(QStringLiteral("127.0.0.1"));
            admin.setPort(FPort);
            admin.setUserName(User);
            admin.setDatabaseName(QStringLiteral("postgres"));
            QSqlQuery create(admin);
            // Both error texts go into the message, since either the open or the CREATE may be the
            // step that failed.
            if (!admin.open() || !create.exec(QStringLiteral("CREATE DATABASE ") + name))
                throw std::runtime_error(("cannot create a database: " + create.lastError().text() + admin.lastError().text()).toStdString());
        }
        // The inner block has already destroyed admin and create, so Qt removes a connection no
        // handle still uses.
        QSqlDatabase::removeDatabase(QStringLiteral("server-admin"));
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(User).arg(FPort).arg(name);
    }

private:
    void Start(int Port)
    {
        // FPort is set before the start so that a successful attempt leaves the port NewDatabase
        // uses; a failed attempt's value is overwritten by the next one.
        FPort = Port;
        // Durability is the server's business, not the tests': no fsync keeps them quick.
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 -c unix_socket_directories=%2 "
                                               "-c fsync=off -c synchronous_commit=off -c full_page_writes=off")
                                    .arg(FPort)
                                    .arg(FScratch.path());
        // The Unix socket goes to the scratch folder, which PostgresSocketFolder reports; -w waits
        // until the server accepts connections, and its log goes to server.log beside the data.
        FProcess.Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), DataFolder(), QStringLiteral("-l"),
                                                QDir(FScratch.path()).filePath(QStringLiteral("server.log")),
                                                QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("start")});
    }

public:
    // Sends the signal to the server's main process and to every process it started.
    void Signal(int Number) const
    {
        QFile pidFile(QDir(DataFolder()).filePath(QStringLiteral("postmaster.pid")));
        if (!pidFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("the server wrote no postmaster.pid");
        // The first line of postmaster.pid holds the main process's id.
        const QByteArray main = pidFile.readLine().trimmed();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces, the fields after it do not.
            const QByteArray line = stat.readAll();
            // Skipping ") " leaves the state as fields[0] and the parent's id as fields[1]: "812
            // (postgres: checkpointer) S 800" gives S and 800.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // Only the main process and its direct children match; other entries either fail to
            // open or match neither id.
            if (entry.toLatin1() == main || (fields.size() > 1 && fields[1] == main))
                kill(entry.toInt(), Number);
        }
    }

    QString SocketFolder() const { return FScratch.path(); }

private:
    QString DataFolder() const { return QDir(FScratch.path()).filePath(QStringLiteral("data")); }

    QTemporaryDir FScratch;
    TServerProcess FProcess;
    int FPort = 0;
    int FDatabases = 0;
};

// Holds the server from the first test that needs it to the end of the test program.
class TPostgresEnvironment : public ::testing::Environment {
public:
    TPostgresServer &Server()
    {
        // The server is created on the first request, so a test program that never asks starts no
        // server.
        if (!FServer)
            FServer = std::make_unique<TPostgresServer>();
        return *FServer;
    }
    // Resetting runs the server's destructor, which stops the server once all tests are done.
    void TearDown() override { FServer.reset(); }

private:
    std::unique_ptr<TPostgresServer> FServer;
};

// googletest owns the environment; the kept pointer lets the functions below reach it, and they
// run only after static setup.
TPostgresEnvironment *const Environment =
    static_cast<TPostgresEnvironment *>(::testing::AddGlobalTestEnvironment(new TPostgresEnvironment));

}

QString NewPostgresDatabase()
{
    return Environment->Server().NewDatabase();
}

TFrozenPostgres::TFrozenPostgres()
{
    // SIGSTOP halts each matching process without closing its connections; the destructor's
    // SIGCONT lets them go on.
    Environment->Server().Signal(SIGSTOP);
}

TFrozenPostgres::~TFrozenPostgres()
{
    Environment->Server().Signal(SIGCONT);
}

QString PostgresSocketFolder()
{
    return Environment->Server().SocketFolder();
}
