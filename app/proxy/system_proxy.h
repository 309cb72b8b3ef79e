#pragma once
// Points the Windows per-user proxy setting at the local proxy and puts the
// user's own values back, keeping a backup of them in the persistent store.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

class PersistentStore;

// A failed change of the Windows proxy values; the message is shown through
// trNative.
class SystemProxyException final : public std::exception {
public:
    explicit SystemProxyException(QString message);

    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// A command that did not end within the limit; deliberately not a
// SystemProxyException, so the caller shows its generic failure.
class SystemProxyTimeout final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SystemProxy {
public:
    virtual ~SystemProxy() = default;

    // A WindowsSystemProxy keeping its backup in the store.
    [[nodiscard]] static std::unique_ptr<SystemProxy> forPlatform(PersistentStore& store);

    // Saves the current values once, then sets 127.0.0.1:port with the
    // expanded bypass list (plus "<local>") as the override list.
    virtual QCoro::Task<> enable(int port, std::vector<std::string> bypassList) = 0;
    // Restores and forgets the backup; nothing when there is none.
    virtual QCoro::Task<> disable() = 0;
};

// The only implementation: reg.exe for the three values, PowerShell to tell
// running programs about the change.
class WindowsSystemProxy final : public SystemProxy {
public:
    static constexpr std::chrono::milliseconds defaultCommandLimit{15'000};

    // The limit bounds every add, delete and refresh command (queries have none).
    explicit WindowsSystemProxy(PersistentStore& store, std::chrono::milliseconds commandLimit = defaultCommandLimit);

    QCoro::Task<> enable(int port, std::vector<std::string> bypassList) override;
    QCoro::Task<> disable() override;

private:
    QCoro::Task<std::optional<QString>> query(QString name);
    QCoro::Task<> set(QString name, QString type, QString data);
    QCoro::Task<> remove(QString name);
    QCoro::Task<> refresh();
    // A backup that no longer reads cannot be restored. When the server value
    // is the client's own, the proxy goes off and the client's values go, so
    // the user's network works again; anyone else's values stay. The record
    // is kept aside either way.
    QCoro::Task<> settleUnreadableBackup();
    QCoro::Task<QString> run(QString program, QStringList arguments);

    PersistentStore& store_;
    const std::chrono::milliseconds commandLimit_;
};

} // namespace korvane
