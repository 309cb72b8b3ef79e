#pragma once
// The immutable values the client core passes around: the account, its plans,
// connection targets, the user's settings and the connection state.
//
// None of these types has value equality on purpose: memberships are matched
// by id(), residential targets by sameTarget() (format.h), connections by
// since(). A change makes a new value (copyWith, withExit).

#include "app/base/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace korvane {

// A stored or served record that breaks its reading rules.
class JsonReadError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Declared orders are part of these types: other code picks texts by position.
enum class ConnectionStatus { disconnected, connecting, connected, error };
enum class MembershipStatus { active, expiring, expired, suspended };
enum class ResidentialPool { full, country, nonGeo };
enum class AuthPhase { booting, signedOut, signedIn };
enum class SessionMode { sticky, rotating };
enum class ProductType { residential, isp };

// The stored names of the session modes ("sticky", "rotating").
[[nodiscard]] QString sessionModeName(SessionMode mode);
[[nodiscard]] std::optional<SessionMode> sessionModeFromName(const QString& name);

// A running plan that can carry traffic.
[[nodiscard]] bool isUsable(MembershipStatus status);

// The bypass rules of fresh settings, in order.
[[nodiscard]] QStringList defaultBypassList();

// ---------------------------------------------------------------- account

class User final {
public:
    struct Fields {
        QString id{};
        QString email{};
        std::optional<QString> name{};
        std::optional<QString> username{};
        std::optional<double> walletBalance{};
        QString currency = QStringLiteral("USD");
    };

    explicit User(Fields fields);

    // Throws JsonReadError when a value has the wrong type.
    [[nodiscard]] static User fromJson(const Json& object);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] const QString& id() const { return f_.id; }
    [[nodiscard]] const QString& email() const { return f_.email; }
    [[nodiscard]] const std::optional<QString>& name() const { return f_.name; }
    [[nodiscard]] const std::optional<QString>& username() const { return f_.username; }
    [[nodiscard]] std::optional<double> walletBalance() const { return f_.walletBalance; }
    [[nodiscard]] const QString& currency() const { return f_.currency; }

private:
    Fields f_;
};

// The signed-in account with its API key; it has no text form, so the key
// cannot slip into a log.
class Session final {
public:
    Session(User user, QString apiKey, QDateTime createdAt);

    [[nodiscard]] Session copyWith(User user) const;

    [[nodiscard]] const User& user() const { return user_; }
    [[nodiscard]] const QString& apiKey() const { return apiKey_; }
    [[nodiscard]] const QDateTime& createdAt() const { return createdAt_; }

private:
    User user_;
    QString apiKey_;
    QDateTime createdAt_;
};

// A team account that can own memberships.
class Workspace final {
public:
    Workspace(QString id, QString name, QString role, bool personal);

    // None unless an object with text "id" and "name"; a "role" that is
    // neither text nor null throws JsonReadError.
    [[nodiscard]] static std::optional<Workspace> fromJson(const Json& value);

    [[nodiscard]] const QString& id() const { return id_; }
    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] const QString& role() const { return role_; }
    [[nodiscard]] bool personal() const { return personal_; }

private:
    QString id_;
    QString name_;
    QString role_;
    bool personal_;
};

// ---------------------------------------------------------------- plans

class Traffic final {
public:
    Traffic(qint64 quota, qint64 remaining) : quota_(quota), remaining_(remaining) {}

    [[nodiscard]] qint64 quota() const { return quota_; }
    [[nodiscard]] qint64 remaining() const { return remaining_; }

private:
    qint64 quota_;
    qint64 remaining_;
};

// What every plan has, whatever its kind.
class MembershipBase {
public:
    struct Fields {
        QString id{};
        std::optional<Workspace> workspace{};
        QString name{};
        MembershipStatus status = MembershipStatus::active;
        QDateTime expiresAt{};
        std::optional<QDateTime> renewsAt{};
        QString manageUrl{};
    };

    [[nodiscard]] const QString& id() const { return f_.id; }
    [[nodiscard]] const std::optional<Workspace>& workspace() const { return f_.workspace; }
    [[nodiscard]] const QString& name() const { return f_.name; }
    [[nodiscard]] MembershipStatus status() const { return f_.status; }
    [[nodiscard]] const QDateTime& expiresAt() const { return f_.expiresAt; }
    [[nodiscard]] const std::optional<QDateTime>& renewsAt() const { return f_.renewsAt; }
    [[nodiscard]] const QString& manageUrl() const { return f_.manageUrl; }

    // The name, with the owning team in brackets unless that is personal.
    [[nodiscard]] QString displayName() const;
    // Own and personal plans, or a team plan where the role is "owner" or "admin".
    [[nodiscard]] bool canManage() const;
    [[nodiscard]] bool usable() const { return isUsable(f_.status); }

protected:
    explicit MembershipBase(Fields fields);

private:
    Fields f_;
};

class ResidentialMembership final : public MembershipBase {
public:
    ResidentialMembership(Fields fields, ResidentialPool pool, std::optional<Traffic> traffic);

    [[nodiscard]] static ProductType type() { return ProductType::residential; }
    [[nodiscard]] ResidentialPool pool() const { return pool_; }
    [[nodiscard]] const std::optional<Traffic>& traffic() const { return traffic_; }

private:
    ResidentialPool pool_;
    std::optional<Traffic> traffic_;
};

class IspMembership final : public MembershipBase {
public:
    IspMembership(Fields fields, int proxyCount, QStringList countries);

    [[nodiscard]] static ProductType type() { return ProductType::isp; }
    [[nodiscard]] int proxyCount() const { return proxyCount_; }
    // Distinct lower-case country codes of the plan's addresses, first seen first.
    [[nodiscard]] const QStringList& countries() const { return countries_; }

private:
    int proxyCount_;
    QStringList countries_;
};

// One plan of either kind, held by value.
class Membership final {
public:
    Membership(ResidentialMembership membership) : kind_(std::move(membership)) {} // implicit: either kind is one
    Membership(IspMembership membership) : kind_(std::move(membership)) {}

    [[nodiscard]] const MembershipBase& base() const;
    [[nodiscard]] ProductType type() const;
    // The kind's own view, or nullptr for the other kind.
    [[nodiscard]] const ResidentialMembership* residential() const {
        return std::get_if<ResidentialMembership>(&kind_);
    }
    [[nodiscard]] const IspMembership* isp() const { return std::get_if<IspMembership>(&kind_); }

    [[nodiscard]] const QString& id() const { return base().id(); }
    [[nodiscard]] const std::optional<Workspace>& workspace() const { return base().workspace(); }
    [[nodiscard]] const QString& name() const { return base().name(); }
    [[nodiscard]] MembershipStatus status() const { return base().status(); }
    [[nodiscard]] const QDateTime& expiresAt() const { return base().expiresAt(); }
    [[nodiscard]] const std::optional<QDateTime>& renewsAt() const { return base().renewsAt(); }
    [[nodiscard]] const QString& manageUrl() const { return base().manageUrl(); }
    [[nodiscard]] QString displayName() const { return base().displayName(); }
    [[nodiscard]] bool canManage() const { return base().canManage(); }
    [[nodiscard]] bool usable() const { return base().usable(); }

private:
    std::variant<ResidentialMembership, IspMembership> kind_;
};

// ---------------------------------------------------------------- places

class GeoCountry final {
public:
    GeoCountry(QString code, QString name) : code_(std::move(code)), name_(std::move(name)) {}

    // Lower-case two-letter code as the catalogue gives it.
    [[nodiscard]] const QString& code() const { return code_; }
    [[nodiscard]] const QString& name() const { return name_; }

private:
    QString code_;
    QString name_;
};

class GeoRegion final {
public:
    GeoRegion(QString slug, QString name) : slug_(std::move(slug)), name_(std::move(name)) {}

    [[nodiscard]] const QString& slug() const { return slug_; }
    [[nodiscard]] const QString& name() const { return name_; }

private:
    QString slug_;
    QString name_;
};

class GeoCity final {
public:
    GeoCity(QString slug, QString name, std::optional<QString> regionSlug)
        : slug_(std::move(slug)), name_(std::move(name)), regionSlug_(std::move(regionSlug)) {}

    [[nodiscard]] const QString& slug() const { return slug_; }
    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] const std::optional<QString>& regionSlug() const { return regionSlug_; }

private:
    QString slug_;
    QString name_;
    std::optional<QString> regionSlug_;
};

class GeoAsn final {
public:
    GeoAsn(qint64 asn, QString name) : asn_(asn), name_(std::move(name)) {}

    [[nodiscard]] qint64 asn() const { return asn_; }
    [[nodiscard]] const QString& name() const { return name_; }

private:
    qint64 asn_;
    QString name_;
};

// ---------------------------------------------------------------- targets

// One static address of an ISP plan; its id is the gateway user name.
class IspIp final {
public:
    struct Fields {
        QString id{};
        QString country{}; // lower case
        std::optional<QString> city{};
        std::optional<qint64> asn{};
        QString isp{};
        int seq = 1;   // number among the addresses sharing country, city and network
        int seqOf = 1; // how many share them
    };

    explicit IspIp(Fields fields);

    [[nodiscard]] const QString& id() const { return f_.id; }
    [[nodiscard]] const QString& country() const { return f_.country; }
    [[nodiscard]] const std::optional<QString>& city() const { return f_.city; }
    [[nodiscard]] std::optional<qint64> asn() const { return f_.asn; }
    [[nodiscard]] const QString& isp() const { return f_.isp; }
    [[nodiscard]] int seq() const { return f_.seq; }
    [[nodiscard]] int seqOf() const { return f_.seqOf; }

    // The provider, numbered ("ISP #2") only when several addresses share it.
    [[nodiscard]] QString label() const;

private:
    Fields f_;
};

// A residential exit location; no part at all is the random location.
class ResidentialTarget final {
public:
    ResidentialTarget() = default;
    ResidentialTarget(std::optional<GeoCountry> country, std::optional<GeoRegion> region, std::optional<GeoCity> city,
                      std::optional<GeoAsn> asn);

    [[nodiscard]] static const ResidentialTarget& empty();

    // A given part replaces the old one, none included; careful: std::nullopt
    // means "keep", while std::optional<GeoAsn>() clears the network.
    struct Changes {
        std::optional<std::optional<GeoRegion>> region{};
        std::optional<std::optional<GeoCity>> city{};
        std::optional<std::optional<GeoAsn>> asn{};
    };
    // The country always stays.
    [[nodiscard]] ResidentialTarget copyWith(const Changes& changes) const;

    [[nodiscard]] Json toJson() const;

    [[nodiscard]] const std::optional<GeoCountry>& country() const { return country_; }
    [[nodiscard]] const std::optional<GeoRegion>& region() const { return region_; }
    [[nodiscard]] const std::optional<GeoCity>& city() const { return city_; }
    [[nodiscard]] const std::optional<GeoAsn>& asn() const { return asn_; }
    [[nodiscard]] bool isEmpty() const { return !country_ && !region_ && !city_ && !asn_; }

private:
    std::optional<GeoCountry> country_;
    std::optional<GeoRegion> region_;
    std::optional<GeoCity> city_;
    std::optional<GeoAsn> asn_;
};

class IspTarget final {
public:
    explicit IspTarget(IspIp ip) : ip_(std::move(ip)) {}

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] const IspIp& ip() const { return ip_; }

private:
    IspIp ip_;
};

// Where a connection goes: a target of either kind, held by value.
class Target final {
public:
    Target(ResidentialTarget target) : kind_(std::move(target)) {} // implicit: either kind is one
    Target(IspTarget target) : kind_(std::move(target)) {}

    // None for anything unreadable; never throws.
    [[nodiscard]] static std::optional<Target> fromJson(const Json& object);
    [[nodiscard]] Json toJson() const;

    // The kind's own view, or nullptr for the other kind.
    [[nodiscard]] const ResidentialTarget* residential() const { return std::get_if<ResidentialTarget>(&kind_); }
    [[nodiscard]] const IspTarget* isp() const { return std::get_if<IspTarget>(&kind_); }

private:
    std::variant<ResidentialTarget, IspTarget> kind_;
};

// ---------------------------------------------------------------- settings

class ProxySettings final {
public:
    struct Fields {
        SessionMode sessionMode = SessionMode::sticky;
        int ttlSeconds = 600;
        bool strict = false;
        bool autoConnect = false;
        bool dataUseAccepted = false; // carried along; nothing depends on it
        std::optional<QString> language{};
        std::optional<QString> entryPoint{};
        QStringList bypassList = defaultBypassList();
    };

    explicit ProxySettings(Fields fields);

    [[nodiscard]] static const ProxySettings& defaults();

    // Throws JsonReadError when a value has the wrong type; the store then
    // falls back to the defaults.
    [[nodiscard]] static ProxySettings fromJson(const Json& object);
    [[nodiscard]] Json toJson() const;

    // A given value replaces the field; for language, std::optional<QString>()
    // sets none. The entry point always stays.
    struct Changes {
        std::optional<SessionMode> sessionMode{};
        std::optional<int> ttlSeconds{};
        std::optional<bool> strict{};
        std::optional<bool> autoConnect{};
        std::optional<bool> dataUseAccepted{};
        std::optional<QStringList> bypassList{};
        std::optional<std::optional<QString>> language{};
    };
    [[nodiscard]] ProxySettings copyWith(const Changes& changes) const;

    [[nodiscard]] SessionMode sessionMode() const { return f_.sessionMode; }
    [[nodiscard]] int ttlSeconds() const { return f_.ttlSeconds; }
    [[nodiscard]] bool strict() const { return f_.strict; }
    [[nodiscard]] bool autoConnect() const { return f_.autoConnect; }
    [[nodiscard]] bool dataUseAccepted() const { return f_.dataUseAccepted; }
    [[nodiscard]] const std::optional<QString>& language() const { return f_.language; }
    [[nodiscard]] const std::optional<QString>& entryPoint() const { return f_.entryPoint; }
    [[nodiscard]] const QStringList& bypassList() const { return f_.bypassList; }

private:
    Fields f_;
};

// ---------------------------------------------------------------- connection

class ProxyConnection final {
public:
    struct Fields {
        ConnectionStatus status = ConnectionStatus::disconnected;
        std::optional<QString> membershipId{};
        std::optional<Target> target{};
        std::optional<QDateTime> since{};
        std::optional<QString> exitIp{};
        std::optional<QString> exitCountry{}; // lower case
        std::optional<QString> message{};     // ready to show
    };

    explicit ProxyConnection(Fields fields);

    // The four shapes the controller makes.
    [[nodiscard]] static const ProxyConnection& disconnected();
    [[nodiscard]] static ProxyConnection connecting(QString membershipId, Target target);
    [[nodiscard]] static ProxyConnection connected(QString membershipId, Target target, QDateTime since, QString exitIp,
                                                   QString exitCountry);
    [[nodiscard]] static ProxyConnection failed(QString message);

    // Without a country the previous exit country stays.
    [[nodiscard]] ProxyConnection withExit(std::optional<QString> ip, std::optional<QString> country) const;

    [[nodiscard]] ConnectionStatus status() const { return f_.status; }
    [[nodiscard]] const std::optional<QString>& membershipId() const { return f_.membershipId; }
    [[nodiscard]] const std::optional<Target>& target() const { return f_.target; }
    [[nodiscard]] const std::optional<QDateTime>& since() const { return f_.since; }
    [[nodiscard]] const std::optional<QString>& exitIp() const { return f_.exitIp; }
    [[nodiscard]] const std::optional<QString>& exitCountry() const { return f_.exitCountry; }
    [[nodiscard]] const std::optional<QString>& message() const { return f_.message; }

private:
    Fields f_;
};

} // namespace korvane
