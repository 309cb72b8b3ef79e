/*
 * Switches the per-user proxy on and off by running reg and PowerShell as child processes, awaited
 * from coroutines on the Qt event loop. Changes go through run, which has a time limit and throws
 * on failure; reads go through query, which waits without limit and answers none when reg reports
 * an error. Enabling stores the old values before it writes new ones, and disabling writes them
 * back before it drops the backup. Both look at the stored backup first and settle a damaged one.
 * The three registry values and that backup are the state that lasts between calls.
 */
#include "app/proxy/system_proxy.h"

#include "app/data/store.h"
#include "app/proxy/bypass.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <array>
#include <coroutine>

namespace korvane {
namespace {

const QString registryKey = QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)");
const QString proxyEnable = QStringLiteral("ProxyEnable");
const QString proxyServer = QStringLiteral("ProxyServer");
const QString proxyOverride = QStringLiteral("ProxyOverride");
// Restored in this order, before "ProxyEnable".
const std::array textValues{proxyServer, proxyOverride};
const QString reg = QStringLiteral("reg");
const QString powershell = QStringLiteral("powershell");
const QString enabledDword = QStringLiteral("1");
const QString regSz = QStringLiteral("REG_SZ");
const QString regDword = QStringLiteral("REG_DWORD");

// Tells running programs that the settings changed (WinINet options 39,
// INTERNET_OPTION_SETTINGS_CHANGED, and 37, INTERNET_OPTION_REFRESH).
const QString refreshScript =
    QStringList{
        QStringLiteral(
            R"($s='[DllImport("wininet.dll")] public static extern bool InternetSetOption(System.IntPtr h,int o,System.IntPtr b,int l);')"),
        QStringLiteral(R"($ErrorActionPreference="Stop")"),
        QStringLiteral(R"($t=Add-Type -MemberDefinition $s -Name W -Namespace S -PassThru)"),
        QStringLiteral(R"(if(-not $t::InternetSetOption(0,39,0,0)){exit 1})"),
        QStringLiteral(R"(if(-not $t::InternetSetOption(0,37,0,0)){exit 1})"),
    }
        .join(QLatin1Char(';'));

// "<operation> <key> /v <name>", then the rest; changes end with "/f" (no prompt).
QStringList regArguments(const char* operation, const QString& name, const QStringList& rest = {}) {
    QStringList arguments{QString::fromLatin1(operation), registryKey, QStringLiteral("/v"), name};
    arguments += rest;
    // For reg query, "/f" starts a search pattern instead of suppressing a prompt, so a query goes
    // without it.
    if (qstrcmp(operation, "query") != 0) {
        arguments.append(QStringLiteral("/f"));
    }
    return arguments;
}

// The script is one argument, its statements joined by semicolons. Its "exit 1" reaches run as a
// failed exit code, and "-NoProfile" keeps the user's profile scripts from running first.
QStringList refreshArguments() {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), refreshScript};
}

// Does not wait for the process. A program that cannot be started may have failed before anyone
// listens to its signals; ProcessEnd covers that by reading the state before it suspends.
std::unique_ptr<QProcess> startProcess(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    // Nothing is ever typed into these commands.
    process->closeWriteChannel();
    return process;
}

// Awaits the end of a process or its failure to start; false when the limit
// came first (a negative limit never comes). The coroutine resumes from the
// event loop, never inside QProcess's own signal, so that it may delete the
// process. The state lives in a named variable: GCC 12 ends temporaries of a
// co_await expression too early.
class ProcessEnd final {
public:
    ProcessEnd(QProcess& process, std::chrono::milliseconds limit) : process_(process), limit_(limit) {
        timer_.setSingleShot(true);
    }
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;
    ~ProcessEnd() { disconnect(); }

    // What co_await takes (and may copy): a handle on this state.
    struct Wait {
        ProcessEnd& end;
        [[nodiscard]] bool await_ready() const { return end.ended(); }
        void await_suspend(std::coroutine_handle<> waiting) { end.suspend(waiting); }
        // Reads the state again on resuming, so a process that ended between the timeout and this
        // moment still counts as ended.
        [[nodiscard]] bool await_resume() const { return end.ended(); }
    };
    [[nodiscard]] Wait wait() { return Wait{*this}; }

private:
    [[nodiscard]] bool ended() const { return process_.state() == QProcess::NotRunning; }

    void suspend(std::coroutine_handle<> waiting) {
        // Disconnects and stops the timer first, so that of finish, failed start and timeout only
        // one resumes the coroutine; a second resume of the same handle would be undefined
        // behaviour.
        const auto wake = [this, waiting] {
            disconnect();
            timer_.stop();
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
        };
        connections_[0] = QObject::connect(&process_, &QProcess::finished, &timer_, wake);
        connections_[1] =
            QObject::connect(&process_, &QProcess::errorOccurred, &timer_, [wake](QProcess::ProcessError error) {
                // A crash also arrives here, but finished follows it and wakes the coroutine. A
                // failed start has no finished signal, so it must wake from here.
                if (error == QProcess::FailedToStart) {
                    wake();
                }
            });
        connections_[2] = QObject::connect(&timer_, &QTimer::timeout, &timer_, wake);
        if (limit_.count() >= 0) {
            timer_.start(limit_);
        }
    }

    void disconnect() {
        for (auto& connection : connections_) {
            QObject::disconnect(connection);
        }
    }

    QProcess& process_;
    const std::chrono::milliseconds limit_;
    QTimer timer_;
    std::array<QMetaObject::Connection, 3> connections_;
};

// Throws a plain runtime_error, which a handler for SystemProxyException does not catch.
[[noreturn]] void failToStart(const QString& program, const QProcess& process) {
    throw std::runtime_error("Could not start " + program.toStdString() + ": " + process.errorString().toStdString());
}

// The backed-up text of a value, or none when it did not exist.
std::optional<QString> backedUp(const Json& backup, const char* name) {
    const auto it = backup.find(name);
    if (it == backup.end() || it->is_null()) {
        return std::nullopt;
    }
    // A value stored as something other than a string is taken as its JSON text, so the number 1
    // gives "1".
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

// The DWORD without its first "0x", read as hexadecimal; 0 when missing or unreadable.
uint backedUpDword(const std::optional<QString>& text) {
    if (!text) {
        return 0;
    }
    QString digits = *text;
    if (const auto at = digits.indexOf(QStringLiteral("0x")); at >= 0) {
        digits.remove(at, 2);
    }
    // For example, "0x1" leaves "1" and gives 1, and "0x10" leaves "10" and gives 16.
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? value : 0;
}

// The server value the client writes: the loopback address with a port.
bool isClientServer(const std::optional<QString>& server) {
    static const QRegularExpression form(QStringLiteral(R"(^127\.0\.0\.1:([0-9]{1,5})$)"));
    const auto match = form.match(server.value_or(QString()));
    return match.hasMatch() && match.captured(1).toUInt() >= 1 && match.captured(1).toUInt() <= 65535;
}

// The override value the client writes: the built-in entries first, "<local>" last.
bool isClientOverride(const std::optional<QString>& override) {
    if (!override) {
        return false;
    }
    QStringList builtIn;
    for (const auto& entry : builtInBypassEntries()) {
        builtIn.append(QString::fromStdString(entry));
    }
    // With built-in entries "a" and "b", the value must start with "a;b;" and end with ";<local>".
    // Entries of the user's may stand between, as in "a;b;x;<local>", and with none the two parts
    // share a semicolon. The semicolon after the last entry keeps "a;bc" from matching.
    return override->startsWith(builtIn.join(QLatin1Char(';')) + QLatin1Char(';')) &&
           override->endsWith(QStringLiteral(";<local>"));
}

// Null records that the value did not exist, which later makes disable remove it instead of
// writing an empty one.
Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

// The text is converted once and kept, because what returns a pointer that must stay valid as long
// as the exception. It is built from message_, which is declared first and so is ready.
SystemProxyException::SystemProxyException(QString message)
    : message_(std::move(message)), what_(message_.toStdString()) {}

std::unique_ptr<SystemProxy> SystemProxy::forPlatform(PersistentStore& store) {
    return std::make_unique<WindowsSystemProxy>(store);
}

WindowsSystemProxy::WindowsSystemProxy(PersistentStore& store, std::chrono::milliseconds commandLimit)
    : store_(store), commandLimit_(commandLimit) {}

// Returns the standard output of a command that exited with 0. The parameters are taken by value
// because the coroutine still needs them after it has suspended.
QCoro::Task<QString> WindowsSystemProxy::run(QString program, QStringList arguments) {
    auto process = startProcess(program, arguments);
    ProcessEnd end(*process, commandLimit_);
    const bool ended = co_await end.wait();
    if (ended && process->error() == QProcess::FailedToStart) {
        failToStart(program, *process);
    }
    const QString name = program.split(QLatin1Char('/')).last();
    if (!ended) {
        // Left to run its course; the application keeps it until it ends.
        QProcess* orphan = process.release();
        orphan->setParent(QCoreApplication::instance());
        // The event loop has not turned since the state was read, so the end of the process cannot
        // have been missed. Unwinding ProcessEnd drops only its own connections and leaves this
        // one.
        QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
        throw SystemProxyTimeout((name + " " + arguments.value(0) + " did not finish in time").toStdString());
    }
    const QString output = QString::fromLocal8Bit(process->readAllStandardOutput());
    // The exit code means something only after a normal exit, so a crash is a failure whatever the
    // code says.
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
        co_return output;
    }
    const QString error = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    throw SystemProxyException(QStringLiteral("Could not change the system proxy (") + name + QLatin1Char(' ') +
                               arguments.value(0) + QStringLiteral(": ") + error + QLatin1Char(')'));
}

// A failing exit code is read as a value that does not exist; only a reg that cannot be started
// throws.
QCoro::Task<std::optional<QString>> WindowsSystemProxy::query(QString name) {
    const QString& program = reg;
    auto process = startProcess(program, regArguments("query", name));
    ProcessEnd end(*process, std::chrono::milliseconds(-1));
    co_await end.wait();
    if (process->error() == QProcess::FailedToStart) {
        failToStart(program, *process);
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        co_return std::nullopt;
    }
    const QString output = QString::fromLocal8Bit(process->readAllStandardOutput());
    const QRegularExpression line(QRegularExpression::escape(name) + QStringLiteral(R"(\s+REG_\w+\s+(.*))"));
    const auto match = line.match(output);
    if (!match.hasMatch()) {
        co_return std::nullopt;
    }
    co_return match.captured(1).trimmed();
}

QCoro::Task<> WindowsSystemProxy::set(QString name, QString type, QString data) {
    const QStringList arguments =
        regArguments("add", name, QStringList{QStringLiteral("/t"), type, QStringLiteral("/d"), data});
    co_await run(reg, arguments);
}

QCoro::Task<> WindowsSystemProxy::remove(QString name) {
    // Deleting a missing value makes reg fail, and run would throw, so the value is looked up
    // first. The second query confirms that it is gone.
    const auto existed = co_await query(name);
    if (existed) {
        const QStringList arguments = regArguments("delete", name);
        co_await run(reg, arguments);
    }
    const auto remains = co_await query(name);
    if (remains) {
        throw SystemProxyException(QStringLiteral("Could not remove proxy setting."));
    }
}

QCoro::Task<> WindowsSystemProxy::refresh() {
    // Belongs after the last registry write, since running programs read the settings again when
    // told.
    const QStringList arguments = refreshArguments();
    co_await run(powershell, arguments);
}

QCoro::Task<> WindowsSystemProxy::settleUnreadableBackup() {
    const auto server = co_await query(proxyServer);
    if (isClientServer(server)) {
        const auto override = co_await query(proxyOverride);
        // The proxy goes off before its server value is removed, so a failure in a later step does
        // not leave it switched on without a server.
        co_await set(proxyEnable, regDword, QStringLiteral("0"));
        co_await remove(proxyServer);
        if (isClientOverride(override)) {
            co_await remove(proxyOverride);
        }
        co_await refresh();
    }
    // Comes last: if a command above throws, the record is not yet put aside.
    co_await store_.keepProxyBackupAside();
}

QCoro::Task<> WindowsSystemProxy::enable(int port, std::vector<std::string> bypassList) {
    // The backup is stored before anything changes and never replaced while
    // it exists, so it always holds the user's own values.
    const auto existing = co_await store_.inspectProxyBackup();
    if (existing.damaged) {
        co_await settleUnreadableBackup();
    }
    if (!existing.backup) {
        // Read after any settling above, so client values removed there do not enter the backup as
        // the user's own.
        const auto enabled = co_await query(proxyEnable);
        const auto server = co_await query(proxyServer);
        const auto override = co_await query(proxyOverride);
        Json backup = Json::object();
        backup["platform"] = "windows";
        backup["ProxyEnable"] = textOrNull(enabled);
        backup["ProxyServer"] = textOrNull(server);
        backup["ProxyOverride"] = textOrNull(override);
        co_await store_.writeProxyBackup(std::move(backup));
    }
    // isClientServer recognises exactly this form, so the two must change together.
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(port);
    co_await set(proxyServer, regSz, address);
    QStringList overrides;
    for (const auto& entry : bypassList) {
        overrides.append(QString::fromStdString(entry));
    }
    // A list of "a" and "b" becomes "a;b;<local>". isClientOverride relies on "<local>" being last
    // and on the caller passing the built-in entries first.
    overrides.append(QStringLiteral("<local>"));
    const QString joined = overrides.join(QLatin1Char(';'));
    co_await set(proxyOverride, regSz, joined);
    // Switched on only once server and overrides are written, so if either write fails, a proxy
    // that was off stays off.
    co_await set(proxyEnable, regDword, enabledDword);
    co_await refresh();
}

QCoro::Task<> WindowsSystemProxy::disable() {
    const auto stored = co_await store_.inspectProxyBackup();
    if (stored.damaged) {
        // There are no readable values to restore, so settling is all that is done.
        co_await settleUnreadableBackup();
        co_return;
    }
    const auto& backup = stored.backup;
    if (!backup) {
        co_return;
    }
    // Each step sets a value to a fixed state, so disable can simply be run again after one of
    // them threw.
    for (const QString& name : textValues) {
        if (const auto value = backedUp(*backup, name.toLatin1().constData())) {
            co_await set(name, regSz, *value);
        } else {
            co_await remove(name);
        }
    }
    // A backup of "0x1" is written back as "1". Unlike the text values, a ProxyEnable that did not
    // exist before is written as 0, not removed.
    const QString enabled = QString::number(backedUpDword(backedUp(*backup, "ProxyEnable")));
    co_await set(proxyEnable, regDword, enabled);
    co_await refresh();
    // Only a restore that ran to its end forgets the user's values.
    co_await store_.writeProxyBackup(std::nullopt);
}

} // namespace korvane
