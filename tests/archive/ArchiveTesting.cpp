#include "ArchiveTesting.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <stdexcept>

THistoryData NumberedSample(qint64 Second, int Variant)
{
    // Variant shifts every float field by a whole step: Second 120 gives n 120 with Variant 0 and
    // 1120 with Variant 1, so U1 is about 17.14 or 160.
    const auto n = static_cast<float>(Second % 100000) + static_cast<float>(Variant) * 1000.0f;
    THistoryData s;
    // DT counts days since 1970 plus 25569, with the time of day as the fraction: Second 86400
    // gives DT 25570.0.
    s.DT = static_cast<double>(Second) / 86400.0 + 25569;
    // Distinct divisors and offsets keep the float fields apart from one another within one
    // sample.
    s.U1 = n / 7.0f;
    s.U2 = n / 11.0f + 0.1f;
    s.U3 = n / 13.0f + 0.2f;
    s.I1 = n / 17.0f;
    s.I2 = n / 19.0f + 0.3f;
    s.I3 = n / 23.0f + 0.4f;
    s.PWM1 = -1;
    s.PWM2 = static_cast<std::int32_t>(Second % 1001) + Variant;
    s.PWM3 = 1000 - Variant;
    s.TW = n / 29.0f - 40.0f;
    s.TB = n / 31.0f - 20.0f;
    s.Energy = static_cast<std::int32_t>(Second % 30000) + Variant;
    // Err counts minutes modulo 256, so samples a minute apart differ here too; Second 120 gives
    // 2.
    s.Err = static_cast<std::int32_t>((Second / 60) % 256);
    // The powers are products of their own voltage and current, computed from the already rounded
    // floats.
    s.P1 = s.U1 * s.I1;
    s.P2 = s.U2 * s.I2;
    s.P3 = s.U3 * s.I3;
    return s;
}

std::vector<THistoryData> MinuteSamples(qint64 FirstSecond, int Count, int Variant)
{
    std::vector<THistoryData> samples;
    // 60LL keeps the offset in 64-bit arithmetic; sample i lies i minutes after FirstSecond.
    for (int i = 0; i < Count; ++i)
        samples.push_back(NumberedSample(FirstSecond + 60LL * i, Variant));
    return samples;
}

bool SameSample(const THistoryData &L, const THistoryData &R)
{
    // Comparing bit patterns rather than values makes NaN match itself and tells 0.0 from -0.0,
    // which == on floats would not.
    const auto bits = [](const THistoryData &S) {
        std::vector<std::uint32_t> fields;
        for (const float f : {S.U1, S.U2, S.U3, S.I1, S.I2, S.I3, S.TW, S.TB, S.P1, S.P2, S.P3})
            fields.push_back(std::bit_cast<std::uint32_t>(f));
        for (const std::int32_t i : {S.PWM1, S.PWM2, S.PWM3, S.Energy, S.Err})
            fields.push_back(static_cast<std::uint32_t>(i));
        // The double DT enters the list as its two 32-bit halves.
        const auto dt = std::bit_cast<std::uint64_t>(S.DT);
        fields.push_back(static_cast<std::uint32_t>(dt));
        fields.push_back(static_cast<std::uint32_t>(dt >> 32));
        return fields;
    };
    return bits(L) == bits(R);
}

std::string Describe(const THistoryData &S)
{
    std::ostringstream text;
    // 17 significant digits print each double so that it reads back to the same value, which shows
    // any difference SameSample finds.
    text.precision(17);
    text << "DT=" << S.DT << " U=" << S.U1 << "," << S.U2 << "," << S.U3 << " I=" << S.I1 << "," << S.I2 << "," << S.I3
         << " PWM=" << S.PWM1 << "," << S.PWM2 << "," << S.PWM3 << " TW=" << S.TW << " TB=" << S.TB << " Energy=" << S.Energy
         << " Err=" << S.Err << " P=" << S.P1 << "," << S.P2 << "," << S.P3;
    return text.str();
}

std::vector<THistoryData> AllSamples(TArchive &Archive, const QString &Serial)
{
    const THistoryList list = Archive.Samples(Serial, -1e6, 1e6);
    // Copies the archive's list into a vector, keeping the list's order.
    return {list.begin(), list.end()};
}

namespace {

void SetUpPlainConnection(QSqlDatabase &Database, const QString &Location)
{
    if (!Location.startsWith(QStringLiteral("postgresql://"))) {
        Database.setDatabaseName(Location);
        return;
    }
    const QUrl url(Location);
    Database.setHostName(url.host());
    // QUrl gives -1 when the URL names no port.
    Database.setPort(url.port());
    Database.setUserName(url.userName());
    // The URL's path starts with a slash; the database name is what follows it.
    Database.setDatabaseName(url.path().mid(1));
}

}

TPlainConnection::TPlainConnection(const QString &Location)
    : FName(QStringLiteral("plain-%1").arg(reinterpret_cast<quintptr>(this)))
{
    const bool server = Location.startsWith(QStringLiteral("postgresql://"));
    QSqlDatabase database = QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), FName);
    SetUpPlainConnection(database, Location);
    if (!database.open())
        throw std::runtime_error((Location + QStringLiteral(": ") + database.lastError().text()).toStdString());
}

TPlainConnection::~TPlainConnection()
{
    // The handle from database() is a temporary gone before removeDatabase, so Qt sees no handle
    // still in use; false keeps the call from opening the connection again.
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
}

QStringList TPlainConnection::Query(const QString &Statement) const
{
    QSqlQuery query(QSqlDatabase::database(FName, false));
    // A failing statement throws with its own text and the driver's error; a statement without
    // rows gives an empty list.
    if (!query.exec(Statement))
        throw std::runtime_error((Statement + QStringLiteral(": ") + query.lastError().text()).toStdString());
    QStringList rows;
    while (query.next())
        rows.append(query.value(0).toString());
    return rows;
}

QStringList PlainQuery(const QString &Location, const QString &Statement)
{
    // The temporary connection lives to the end of this statement, so it is closed once the rows
    // are copied.
    return TPlainConnection(Location).Query(Statement);
}

namespace {

// Qt's handler is one for the process: the recorder's messages are the process's too.
std::mutex WarningsMutex;
QStringList RecordedWarnings;
QtMessageHandler HandlerBefore = nullptr;

// Type and context are ignored, so messages of every type are kept; the mutex serves messages from
// any thread.
void RecordWarning(QtMsgType, const QMessageLogContext &, const QString &Message)
{
    const std::lock_guard lock(WarningsMutex);
    RecordedWarnings.append(Message);
}

}

TWarnings::TWarnings()
{
    // Messages from an earlier recorder are dropped; the handler in place before is kept for the
    // destructor to put back.
    RecordedWarnings.clear();
    HandlerBefore = qInstallMessageHandler(RecordWarning);
}

TWarnings::~TWarnings()
{
    qInstallMessageHandler(HandlerBefore);
}

QStringList TWarnings::Messages() const
{
    const std::lock_guard lock(WarningsMutex);
    return RecordedWarnings;
}

namespace {

void BecomeNobody()
{
    const passwd *nobody = getpwnam("nobody");
    const group *nogroup = getgrnam("nogroup");
    // Groups and group id change first, while the process still has the right to change them; exit
    // code 126 tells the parent the drop failed.
    if (nobody == nullptr || nogroup == nullptr || setgroups(0, nullptr) != 0 || setgid(nogroup->gr_gid) != 0
        || setuid(nobody->pw_uid) != 0)
        _exit(126);
}

void WriteLine(int Fd, const QString &Line)
{
    // Each report becomes one newline-ended line, the unit the parent splits on.
    const QByteArray bytes = Line.toUtf8() + '\n';
    qsizetype done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped; a failed
    // write ends the child with code 125.
    while (done < bytes.size()) {
        const ssize_t n = write(Fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n <= 0)
            _exit(125);
        done += n;
    }
}

}

TChildResult RunChild(const TChildRun &Run)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe for the child");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // The child keeps only the write end and the parent only the read end, so the parent's
        // read returns 0 once the child's end closes.
        close(fds[0]);
        if (Run.AsNobody && geteuid() == 0)
            BecomeNobody();
        try {
            // An exception from Body becomes a line of its own instead of leaving the child.
            Run.Body([&](const QString &Line) { WriteLine(fds[1], Line); });
        } catch (const std::exception &Error) {
            WriteLine(fds[1], QStringLiteral("uncaught: ") + QString::fromStdString(Error.what()));
        }
        // _exit skips static destructors and atexit handlers, which belong to the parent's copy of
        // the state.
        _exit(0);
    }
    close(fds[1]);
    TChildResult result;
    QByteArray pending;
    char buffer[4096];
    ssize_t n;
    // Bytes after the last newline wait in pending until the rest of their line arrives.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            result.Lines.append(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
            // KillWhen sees the lines so far after each one, until it first returns true; reading
            // goes on after the kill, so lines already in the pipe still arrive.
            if (!result.Killed && Run.KillWhen(result.Lines)) {
                kill(pid, SIGKILL);
                result.Killed = true;
            }
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, SIGKILL included, gives -1; otherwise the child's exit code, such
    // as 126 when becoming nobody failed.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
