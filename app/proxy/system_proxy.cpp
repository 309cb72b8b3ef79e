#include "app/proxy/system_proxy.h"

#include "app/data/store.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QRegularExpression>

#include <array>

namespace korvane {
namespace {

const QString registryKey = QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)");
const QString proxyEnable = QStringLiteral("ProxyEnable");
const QString proxyServer = QStringLiteral("ProxyServer");
const QString proxyOverride = QStringLiteral("ProxyOverride");
// Restored in this order, before "ProxyEnable".
const std::array textValues{proxyServer, proxyOverride};
const QString regSz = QStringLiteral("REG_SZ");
const QString regDword = QStringLiteral("REG_DWORD");

// Tells running programs that the settings changed (WinINet options 39,
// INTERNET_OPTION_SETTINGS_CHANGED, and 37, INTERNET_OPTION_REFRESH).
const QString refreshScript = QStringList{
    QStringLiteral(R"($s='[DllImport("wininet.dll")] public static extern bool InternetSetOption(System.IntPtr h,int o,System.IntPtr b,int l);')"),
    QStringLiteral(R"($ErrorActionPreference="Stop")"),
    QStringLiteral(R"($t=Add-Type -MemberDefinition $s -Name W -Namespace S -PassThru)"),
    QStringLiteral(R"(if(-not $t::InternetSetOption(0,39,0,0)){exit 1})"),
    QStringLiteral(R"(if(-not $t::InternetSetOption(0,37,0,0)){exit 1})"),
}.join(QLatin1Char(';'));

// "<operation> <key> /v <name>", then the rest; changes end with "/f" (no prompt).
QStringList regArguments(const char* operation, const QString& name, const QStringList& rest = {}) {
    QStringList arguments{QString::fromLatin1(operation), registryKey, QStringLiteral("/v"), name};
    arguments += rest;
    if (qstrcmp(operation, "query") != 0) {
        arguments.append(QStringLiteral("/f"));
    }
    return arguments;
}

QStringList refreshArguments() {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), refreshScript};
}

std::unique_ptr<QProcess> startProcess(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    // Nothing is ever typed into these commands.
    process->closeWriteChannel();
    return process;
}

[[noreturn]] void failToStart(const QString& program, const QProcess& process) {
    throw std::runtime_error("Could not start " + program.toStdString() + ": " + process.errorString().toStdString());
}

// The backed-up text of a value, or none when it did not exist.
std::optional<QString> backedUp(const Json& backup, const char* name) {
    const auto it = backup.find(name);
    if (it == backup.end() || it->is_null()) {
        return std::nullopt;
    }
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
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? value : 0;
}

Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

SystemProxyException::SystemProxyException(QString message)
    : message_(std::move(message)), what_(message_.toStdString()) {}

std::unique_ptr<SystemProxy> SystemProxy::forPlatform(PersistentStore& store) {
    return std::make_unique<WindowsSystemProxy>(store);
}

WindowsSystemProxy::WindowsSystemProxy(PersistentStore& store, std::chrono::milliseconds commandLimit)
    : store_(store), commandLimit_(commandLimit) {}

QCoro::Task<QString> WindowsSystemProxy::run(QString program, QStringList arguments) {
    const auto deadline = std::chrono::steady_clock::now() + commandLimit_;
    const auto remaining = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(1));
    };
    auto process = startProcess(program, arguments);
    const bool started = co_await qCoro(*process).waitForStarted(remaining());
    if (!started && process->error() == QProcess::FailedToStart) {
        failToStart(program, *process);
    }
    if (process->state() != QProcess::NotRunning) {
        co_await qCoro(*process).waitForFinished(remaining());
    }
    const QString name = program.split(QLatin1Char('/')).last();
    if (process->state() != QProcess::NotRunning) {
        // Left to run its course; the application keeps it until it ends.
        QProcess* orphan = process.release();
        orphan->setParent(QCoreApplication::instance());
        QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
        throw SystemProxyTimeout((name + " " + arguments.value(0) + " did not finish in time").toStdString());
    }
    const QString output = QString::fromLocal8Bit(process->readAllStandardOutput());
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
        co_return output;
    }
    const QString error = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    throw SystemProxyException(QStringLiteral("Could not change the system proxy (") + name + QLatin1Char(' ')
                               + arguments.value(0) + QStringLiteral(": ") + error + QLatin1Char(')'));
}

QCoro::Task<std::optional<QString>> WindowsSystemProxy::query(QString name) {
    const QString program = QStringLiteral("reg");
    auto process = startProcess(program, regArguments("query", name));
    if (!co_await qCoro(*process).waitForStarted(-1) && process->error() == QProcess::FailedToStart) {
        failToStart(program, *process);
    }
    if (process->state() != QProcess::NotRunning) {
        co_await qCoro(*process).waitForFinished(-1);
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
    const QStringList arguments = regArguments("add", name, QStringList{QStringLiteral("/t"), type, QStringLiteral("/d"), data});
    co_await run(QStringLiteral("reg"), arguments);
}

QCoro::Task<> WindowsSystemProxy::remove(QString name) {
    if (co_await query(name)) {
        co_await run(QStringLiteral("reg"), regArguments("delete", name));
    }
    if (co_await query(name)) {
        throw SystemProxyException(QStringLiteral("Could not remove proxy setting."));
    }
}

QCoro::Task<> WindowsSystemProxy::refresh() {
    co_await run(QStringLiteral("powershell"), refreshArguments());
}

QCoro::Task<> WindowsSystemProxy::enable(int port, std::vector<std::string> bypassList) {
    // The backup is stored before anything changes and never replaced while
    // it exists, so it always holds the user's own values.
    if (!co_await store_.readProxyBackup()) {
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
    co_await set(proxyServer, regSz, QStringLiteral("127.0.0.1:") + QString::number(port));
    QStringList overrides;
    for (const auto& entry : bypassList) {
        overrides.append(QString::fromStdString(entry));
    }
    overrides.append(QStringLiteral("<local>"));
    co_await set(proxyOverride, regSz, overrides.join(QLatin1Char(';')));
    co_await set(proxyEnable, regDword, QStringLiteral("1"));
    co_await refresh();
}

QCoro::Task<> WindowsSystemProxy::disable() {
    const auto backup = co_await store_.readProxyBackup();
    if (!backup) {
        co_return;
    }
    for (const QString& name : textValues) {
        if (const auto value = backedUp(*backup, name.toLatin1().constData())) {
            co_await set(name, regSz, *value);
        } else {
            co_await remove(name);
        }
    }
    const uint enabled = backedUpDword(backedUp(*backup, "ProxyEnable"));
    co_await set(proxyEnable, regDword, QString::number(enabled));
    co_await refresh();
    // Only a restore that ran to its end forgets the user's values.
    co_await store_.writeProxyBackup(std::nullopt);
}

} // namespace korvane
