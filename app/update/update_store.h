#pragma once
// What the update client remembers between runs, as texts under its own keys
// in the app's preferences file, with an in-memory copy for synchronous reads.

#include "app/base/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace korvane {

namespace platform {
class PreferencesStore;
} // namespace platform

class UpdateStore final {
public:
    // Every key is stored under this prefix; no client-core key begins with it.
    static constexpr const char* keyPrefix = "prefs.korvane.updates.v1.";

    ~UpdateStore();
    UpdateStore(const UpdateStore&) = delete;
    UpdateStore& operator=(const UpdateStore&) = delete;

    // A store over the app's preferences file, or another file (tests).
    static QCoro::Task<std::unique_ptr<UpdateStore>> open();
    static QCoro::Task<std::unique_ptr<UpdateStore>> open(std::filesystem::path file);

    [[nodiscard]] std::optional<QString> read(const QString& key) const;
    // None removes the key. A failure leaves the cache as it was.
    QCoro::Task<> write(QString key, std::optional<QString> text);
    // None when missing or not an ISO-8601 time.
    [[nodiscard]] std::optional<QDateTime> time(const QString& key) const;
    // None when missing; throws JsonReadError when the text is not a JSON object.
    [[nodiscard]] std::optional<Json> object(const QString& key) const;
    // The stored rollout bucket, drawn from 0 to 99 on first use.
    QCoro::Task<int> cohort();

    // Whether this start must skip the automatic connection; records the
    // running identity and drops the one-off request. Called once at boot.
    static QCoro::Task<bool> consumeRestartSuppression();
    static QCoro::Task<bool> consumeRestartSuppression(std::filesystem::path file, QString identity);

    // Package name, version and build number of the running program, joined by ":".
    [[nodiscard]] static QString runningIdentity();
    // The current instant as stored: UTC, ISO-8601 with milliseconds and "Z".
    [[nodiscard]] static QString timeText(const QDateTime& time);

private:
    explicit UpdateStore(std::unique_ptr<platform::PreferencesStore> preferences);

    std::unique_ptr<platform::PreferencesStore> preferences_;
    std::map<QString, QString> cache_;
};

} // namespace korvane
