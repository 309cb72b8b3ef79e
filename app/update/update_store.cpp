// The update client's records in the app's preferences file.

#include "app/update/update_store.h"

#include "app/data/models.h"
#include "app/version.h"
#include "platform/prefs_store.h"

#include <sodium.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace korvane {

namespace {

// The prefix exists only in the file: "lastPrompt" is stored as
// "prefs.korvane.updates.v1.lastPrompt", while cache_ and callers use the short name.
std::string fullKey(const QString& key) {
    return std::string(UpdateStore::keyPrefix) + key.toStdString();
}

} // namespace

UpdateStore::UpdateStore(std::unique_ptr<platform::PreferencesStore> preferences)
    : preferences_(std::move(preferences)) {}

// Defined here, where PreferencesStore is a complete type; the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
UpdateStore::~UpdateStore() = default;

QCoro::Task<std::unique_ptr<UpdateStore>> UpdateStore::open() {
    auto opening = open(platform::PreferencesStore::defaultFile());
    co_return co_await opening;
}

QCoro::Task<std::unique_ptr<UpdateStore>> UpdateStore::open(std::filesystem::path file) {
    // Plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<UpdateStore> store(new UpdateStore(std::make_unique<platform::PreferencesStore>(std::move(file))));
    const std::string prefix = keyPrefix;
    for (const auto& [key, value] : store->preferences_->all()) {
        // The size test also drops a key equal to the bare prefix, which would otherwise give an
        // entry with an empty name.
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
            store->cache_.emplace(QString::fromStdString(key.substr(prefix.size())), QString::fromStdString(value));
        }
    }
    co_return store;
}

// Answers from the cache alone, so a change made to the file through another store after open() is
// not seen.
std::optional<QString> UpdateStore::read(const QString& key) const {
    const auto found = cache_.find(key);
    if (found == cache_.end()) {
        return std::nullopt;
    }
    return found->second;
}

QCoro::Task<> UpdateStore::write(QString key, std::optional<QString> text) {
    if (text) {
        // The file comes before the cache: if set() throws, the cache still matches what was
        // stored before.
        preferences_->set(fullKey(key), text->toStdString());
        cache_.insert_or_assign(key, *text);
    } else {
        preferences_->remove(fullKey(key));
        cache_.erase(key);
    }
    co_return;
}

std::optional<QDateTime> UpdateStore::time(const QString& key) const {
    const auto text = read(key);
    if (!text) {
        return std::nullopt;
    }
    // Qt reports bad text as an invalid date instead of throwing, so a damaged time counts as
    // missing, unlike a damaged record in object().
    auto parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<Json> UpdateStore::object(const QString& key) const {
    const auto text = read(key);
    if (!text) {
        return std::nullopt;
    }
    auto value = parseJson(text->toStdString());
    if (value.is_discarded() || !value.is_object()) {
        throw JsonReadError("the stored update record \"" + key.toStdString() + "\" is not a JSON object");
    }
    return value;
}

QCoro::Task<int> UpdateStore::cohort() {
    if (const auto text = read(QStringLiteral("cohort"))) {
        bool ok = false;
        // Only the number format is checked: "150" is returned as 150, while "abc" falls through
        // to a new draw that overwrites it.
        const int stored = text->toInt(&ok);
        if (ok) {
            co_return stored;
        }
    }
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("the secure random source is unavailable");
    }
    // The bound is exclusive, which gives 0 to 99.
    const int drawn = static_cast<int>(randombytes_uniform(100));
    // Saved before it is returned, so a failed write surfaces as an error and no caller acts on a
    // bucket that the next run would not find.
    auto saving = write(QStringLiteral("cohort"), QString::number(drawn));
    co_await saving;
    co_return drawn;
}

QCoro::Task<bool> UpdateStore::consumeRestartSuppression() {
    auto consuming = consumeRestartSuppression(platform::PreferencesStore::defaultFile(), runningIdentity());
    co_return co_await consuming;
}

QCoro::Task<bool> UpdateStore::consumeRestartSuppression(std::filesystem::path file, QString identity) {
    auto opening = open(std::move(file));
    auto store = co_await opening;
    const auto stored = store->read(QStringLiteral("installedIdentity"));
    // Decided before the writes below replace both values. A first start has no stored identity
    // and is not suppressed by that test; a stored "korvane:1.2.0:1" against "korvane:1.3.0:2" is.
    const bool suppress =
        store->read(QStringLiteral("suppressReconnect")) == QStringLiteral("true") || (stored && *stored != identity);
    auto recording = store->write(QStringLiteral("installedIdentity"), identity);
    co_await recording;
    // Dropped last: if recording the identity fails, the request is still there for the next
    // start.
    auto dropping = store->write(QStringLiteral("suppressReconnect"), std::nullopt);
    co_await dropping;
    co_return suppress;
}

QString UpdateStore::runningIdentity() {
    return QString::fromUtf8(version::internalName.data(), version::internalName.size()) + u':' +
           QString::fromUtf8(version::version.data(), version::version.size()) + u':' + QString::number(version::build);
}

QString UpdateStore::timeText(const QDateTime& time) {
    // Converting to UTC first is what yields the "Z" suffix: 10:30 at +02:00 becomes
    // 08:30:00.000Z.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace korvane
