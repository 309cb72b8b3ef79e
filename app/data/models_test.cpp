/*
 * Pins how the model values are written to JSON, read back, copied and shown. The tables mostly
 * work on text: a value is dumped and compared with an exact string, or a string is read and the
 * result dumped again, because the types have no equality to compare with. Key order, nulls and
 * left-out keys in the expected strings are therefore part of the check. The small builders at the
 * top supply sample values whose ids and names reappear in the expectations. The tests share no
 * mutable state, so they can run alone or in any order.
 */
#include "app/data/models.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Gives the compact form, without spaces or line breaks, so the expected strings must be written
// the same way. Two values count as equal here when their dumps match.
std::string dump(const Json& value) {
    return value.dump();
}

// The inputs in these tables are well-formed JSON, so a rejected case tests the model's own
// reading rules and not the parser's syntax checks.
Json parse(const char* text) {
    return Json::parse(text);
}

// Status stays active and the dates and manage link keep their empty defaults. "m1" and "Starter"
// are what the membership tests expect back, so changing them here breaks those expectations.
MembershipBase::Fields planFields(std::optional<Workspace> workspace) {
    return {.id = QStringLiteral("m1"), .workspace = std::move(workspace), .name = QStringLiteral("Starter")};
}

// Only the numbering varies: seq is the address's own number and seqOf the size of its group, so
// ip(2, 3) is the second of three.
IspIp ip(int seq, int seqOf) {
    return IspIp({.id = QStringLiteral("ip-1"),
                  .country = QStringLiteral("us"),
                  .city = QStringLiteral("Dallas"),
                  .asn = 64500,
                  .isp = QStringLiteral("Example Fiber"),
                  .seq = seq,
                  .seqOf = seqOf});
}

// Sets all four parts, so a copy that loses one shows up. The city's regionSlug equals the
// region's slug, as in a consistent location.
ResidentialTarget fullTarget() {
    return {GeoCountry(QStringLiteral("us"), QStringLiteral("United States")),
            GeoRegion(QStringLiteral("texas"), QStringLiteral("Texas")),
            GeoCity(QStringLiteral("dallas"), QStringLiteral("Dallas"), QStringLiteral("texas")),
            GeoAsn(64500, QStringLiteral("Example Net"))};
}

// ---------------------------------------------------------------- User

TEST(User, WritesKeysInOrderAndReadsItsOwnForm) {
    // Each json text serves twice, as the expected output and as input. The first row uses EUR
    // because a reader that ignored the currency would fall back to USD and go unnoticed. The
    // second shows that an empty email is written as "" while unset optionals become null.
    const struct {
        const char* name;
        User user;
        const char* json;
    } cases[] = {
        {"all set",
         User({.id = QStringLiteral("u1"),
               .email = QStringLiteral("a@example.com"),
               .name = QStringLiteral("Ana"),
               .username = QStringLiteral("ana"),
               .walletBalance = 12.5,
               .currency = QStringLiteral("EUR")}),
         R"({"id":"u1","email":"a@example.com","name":"Ana","username":"ana","walletBalance":12.5,"currency":"EUR"})"},
        {"nones", User({.id = QStringLiteral("u2"), .email = QString()}),
         R"({"id":"u2","email":"","name":null,"username":null,"walletBalance":null,"currency":"USD"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(c.user.toJson()), c.json);
        // Reading is checked by writing again: a field lost on the way in would come back as null
        // or a default and change the text.
        EXPECT_EQ(dump(User::fromJson(parse(c.json)).toJson()), c.json);
    }
}

// A missing currency becomes USD, a missing name stays unset, and the JSON integer 3 is accepted
// as the balance 3.0.
TEST(User, ReadingDefaultsAndWidens) {
    const User user = User::fromJson(parse(R"({"id":"u","email":"e","walletBalance":3})"));
    EXPECT_EQ(user.currency(), QStringLiteral("USD"));
    EXPECT_FALSE(user.name().has_value());
    ASSERT_TRUE(user.walletBalance().has_value());
    EXPECT_DOUBLE_EQ(*user.walletBalance(), 3.0);
}

TEST(User, WrongTypesFailTheRead) {
    // id and email are required, the other keys may be absent but must have the right type when
    // they hold a value. No conversion is tried, so the balance "1" is refused, and an array is an
    // error too, not an empty user.
    const char* cases[] = {
        R"({"email":"e"})",                              // id absent
        R"({"id":7,"email":"e"})",                       // id a number
        R"({"id":"u"})",                                 // email absent
        R"({"id":"u","email":"e","name":1})",            // name a number
        R"({"id":"u","email":"e","username":false})",    // username a bool
        R"({"id":"u","email":"e","walletBalance":"1"})", // balance text
        R"({"id":"u","email":"e","currency":["USD"]})",  // currency an array
        R"([])",                                         // not an object
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        // The cast discards a [[nodiscard]] result. Another exception type would fail the case as
        // well, since callers are promised JsonReadError.
        EXPECT_THROW((void)User::fromJson(parse(c)), JsonReadError);
    }
}

// Replacing the user must not touch the credentials or the creation time, even when the new user
// has a different id.
TEST(Session, CopyWithKeepsKeyAndTime) {
    const QDateTime created(QDate(2025, 1, 2), QTime(3, 4, 5));
    const Session first(User({.id = QStringLiteral("u1")}), QStringLiteral("key"), created);
    const Session next = first.copyWith(User({.id = QStringLiteral("u2")}));
    EXPECT_EQ(next.user().id(), QStringLiteral("u2"));
    EXPECT_EQ(next.apiKey(), QStringLiteral("key"));
    EXPECT_EQ(next.createdAt(), created);
}

// ---------------------------------------------------------------- Workspace

TEST(Workspace, FromJson) {
    // For rows with present set to false, role and personal are placeholders that are not looked
    // at. A missing or null role reads as "viewer". personal is true only for the JSON boolean
    // true: "true" and 1 quietly give false, so a malformed flag cannot make a team plan count as
    // personal.
    const struct {
        const char* json;
        bool present;
        const char* role;
        bool personal;
    } cases[] = {
        {R"({"id":"w","name":"Team","role":"admin","personal":true})", true, "admin", true},
        {R"({"id":"w","name":"Team"})", true, "viewer", false},
        {R"({"id":"w","name":"Team","role":null,"personal":"true"})", true, "viewer", false},
        {R"({"id":"w","name":"Team","personal":1})", true, "viewer", false},
        {R"({"id":1,"name":"Team"})", false, "", false},
        {R"({"id":"w"})", false, "", false},
        {R"("w")", false, "", false},
        {R"(null)", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto workspace = Workspace::fromJson(parse(c.json));
        ASSERT_EQ(workspace.has_value(), c.present);
        // The rows that expect none end here, as there is no value to look into.
        if (workspace) {
            EXPECT_EQ(workspace->id(), QStringLiteral("w"));
            EXPECT_EQ(workspace->name(), QStringLiteral("Team"));
            EXPECT_EQ(workspace->role(), QString::fromUtf8(c.role));
            EXPECT_EQ(workspace->personal(), c.personal);
        }
    }
}

// Contrasts with the table above: a non-text id gives none, but a non-text role throws, so a
// caller must be ready for both outcomes.
TEST(Workspace, RoleOfAnotherTypeFails) {
    EXPECT_THROW((void)Workspace::fromJson(parse(R"({"id":"w","name":"Team","role":3})")), JsonReadError);
}

// ---------------------------------------------------------------- Membership

TEST(Membership, DisplayNameAndCanManage) {
    // The workspace is never personal, which leaves the role alone to decide canManage().
    const auto team = [](const char* role) {
        return Workspace(QStringLiteral("w"), QStringLiteral("Acme"), QString::fromUtf8(role), false);
    };
    // A personal workspace overrides its role: "viewer" may still manage, and no team name is
    // added. For teams the role is matched by exact case, so "Owner" gets no rights while "owner"
    // does.
    const struct {
        const char* name;
        std::optional<Workspace> workspace;
        const char* displayName;
        bool canManage;
    } cases[] = {
        {"own plan", std::nullopt, "Starter", true},
        {"personal workspace", Workspace(QStringLiteral("w"), QStringLiteral("Mine"), QStringLiteral("viewer"), true),
         "Starter", true},
        {"team viewer", team("viewer"), "Starter (Acme)", false},
        {"team Owner", team("Owner"), "Starter (Acme)", false},
        {"team owner", team("owner"), "Starter (Acme)", true},
        {"team admin", team("admin"), "Starter (Acme)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion to Membership is implicit, so the checks below also cover its forwarding
        // to the base class of the kind it holds.
        const Membership m = ResidentialMembership(planFields(c.workspace), ResidentialPool::full, std::nullopt);
        EXPECT_EQ(m.displayName(), QString::fromUtf8(c.displayName));
        EXPECT_EQ(m.canManage(), c.canManage);
    }
}

TEST(Membership, KindsAndUsableStates) {
    const Membership residential =
        ResidentialMembership(planFields(std::nullopt), ResidentialPool::country, Traffic(100, 40));
    const Membership isp = IspMembership(planFields(std::nullopt), 3, {QStringLiteral("us"), QStringLiteral("de")});
    EXPECT_EQ(residential.type(), ProductType::residential);
    // Must be an ASSERT, because the pointer is dereferenced below and a plain EXPECT would carry
    // on into a null access.
    ASSERT_NE(residential.residential(), nullptr);
    EXPECT_EQ(residential.isp(), nullptr);
    EXPECT_EQ(residential.residential()->pool(), ResidentialPool::country);
    EXPECT_EQ(residential.residential()->traffic()->remaining(), 40);
    EXPECT_EQ(isp.type(), ProductType::isp);
    ASSERT_NE(isp.isp(), nullptr);
    EXPECT_EQ(isp.isp()->proxyCount(), 3);
    EXPECT_EQ(isp.id(), QStringLiteral("m1"));

    // An expiring plan still carries traffic; expired and suspended ones do not.
    EXPECT_TRUE(isUsable(MembershipStatus::active));
    EXPECT_TRUE(isUsable(MembershipStatus::expiring));
    EXPECT_FALSE(isUsable(MembershipStatus::expired));
    EXPECT_FALSE(isUsable(MembershipStatus::suspended));
}

// The group size decides, not the number itself: with seqOf 1 or 0 the provider stands alone,
// while ip(2, 3) gives "Example Fiber #2".
TEST(IspIp, LabelNumbersOnlySharedAddresses) {
    EXPECT_EQ(ip(1, 1).label(), QStringLiteral("Example Fiber"));
    EXPECT_EQ(ip(1, 0).label(), QStringLiteral("Example Fiber"));
    EXPECT_EQ(ip(2, 3).label(), QStringLiteral("Example Fiber #2"));
}

// ---------------------------------------------------------------- Target

TEST(Target, WritesItsStoredForms) {
    // Two ways of writing "nothing" must be kept apart. An unset part of a residential target is
    // left out, so the empty target is just its kind, whereas unset values inside a city or an ISP
    // address are written as null. Changing either alters the stored form.
    const struct {
        const char* name;
        Target target;
        const char* json;
    } cases[] = {
        {"empty", ResidentialTarget::empty(), R"({"kind":"residential"})"},
        {"every part", fullTarget(),
         R"({"kind":"residential","country":{"code":"us","name":"United States"},)"
         R"("region":{"slug":"texas","name":"Texas"},"city":{"slug":"dallas","name":"Dallas","regionSlug":"texas"},)"
         R"("asn":{"asn":64500,"name":"Example Net"}})"},
        {"city without region",
         ResidentialTarget(GeoCountry(QStringLiteral("fr"), QStringLiteral("France")), std::nullopt,
                           GeoCity(QStringLiteral("paris"), QStringLiteral("Paris"), std::nullopt), std::nullopt),
         R"({"kind":"residential","country":{"code":"fr","name":"France"},)"
         R"("city":{"slug":"paris","name":"Paris","regionSlug":null}})"},
        {"isp", IspTarget(ip(2, 3)),
         R"({"kind":"isp","ip":{"id":"ip-1","country":"us","city":"Dallas","asn":64500,"isp":"Example Fiber",)"
         R"("seq":2,"seqOf":3}})"},
        {"isp without city and network",
         IspTarget(IspIp({.id = QStringLiteral("x"), .country = QStringLiteral("de"), .isp = QStringLiteral("P")})),
         R"({"kind":"isp","ip":{"id":"x","country":"de","city":null,"asn":null,"isp":"P","seq":1,"seqOf":1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(c.target.toJson()), c.json);
        const auto back = Target::fromJson(parse(c.json));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(dump(back->toJson()), c.json);
    }
}

TEST(Target, FromJsonReadsLeniently) {
    // Null counts as missing, and fractions are cut off: 64500.7 becomes 64500 and seq 2.9 becomes
    // 2. Missing numbering reads as 1 of 1. One bad part rejects the whole target instead of being
    // dropped, which would silently widen the location. Numbers beyond the field's range are
    // rejected too: 1e10 does not fit the int seqOf, nor 1e300 the 64-bit network number. The kind
    // is matched by exact case.
    const struct {
        const char* json;
        const char* expected; // the read target written back, or nullptr for none
    } cases[] = {
        {R"({"kind":"residential"})", R"({"kind":"residential"})"},
        {R"({"kind":"residential","country":null,"asn":null})", R"({"kind":"residential"})"},
        {R"({"kind":"residential","asn":{"asn":64500.7,"name":"N"}})",
         R"({"kind":"residential","asn":{"asn":64500,"name":"N"}})"},
        {R"({"kind":"residential","city":{"slug":"c","name":"C"}})",
         R"({"kind":"residential","city":{"slug":"c","name":"C","regionSlug":null}})"},
        {R"({"kind":"isp","ip":{"id":"i","country":"us","isp":"P"}})",
         R"({"kind":"isp","ip":{"id":"i","country":"us","city":null,"asn":null,"isp":"P","seq":1,"seqOf":1}})"},
        {R"({"kind":"isp","ip":{"id":"i","country":"us","isp":"P","seq":2.9,"seqOf":null,"asn":7}})",
         R"({"kind":"isp","ip":{"id":"i","country":"us","city":null,"asn":7,"isp":"P","seq":2,"seqOf":1}})"},
        // Everything below reads as no target.
        {R"({"kind":"ISP","ip":{"id":"i","country":"us","isp":"P"}})", nullptr},
        {R"({"kind":"mobile"})", nullptr},
        {R"({"country":{"code":"us","name":"US"}})", nullptr},
        {R"({"kind":null})", nullptr},
        {R"(["residential"])", nullptr},
        {R"({"kind":"residential","country":"us"})", nullptr},
        {R"({"kind":"residential","country":{"code":"us"}})", nullptr},
        {R"({"kind":"residential","region":{"slug":1,"name":"R"}})", nullptr},
        {R"({"kind":"residential","city":{"slug":"c","name":"C","regionSlug":2}})", nullptr},
        {R"({"kind":"residential","asn":{"asn":"64500","name":"N"}})", nullptr},
        {R"({"kind":"residential","asn":{"asn":1e300,"name":"N"}})", nullptr},
        {R"({"kind":"isp"})", nullptr},
        {R"({"kind":"isp","ip":"i"})", nullptr},
        {R"({"kind":"isp","ip":{"country":"us","isp":"P"}})", nullptr},
        {R"({"kind":"isp","ip":{"id":"i","country":"us","isp":"P","city":5}})", nullptr},
        {R"({"kind":"isp","ip":{"id":"i","country":"us","isp":"P","seq":"2"}})", nullptr},
        {R"({"kind":"isp","ip":{"id":"i","country":"us","isp":"P","seqOf":1e10}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto target = Target::fromJson(parse(c.json));
        if (c.expected == nullptr) {
            EXPECT_FALSE(target.has_value());
        } else {
            ASSERT_TRUE(target.has_value());
            EXPECT_EQ(dump(target->toJson()), c.expected);
        }
    }
}

TEST(ResidentialTarget, CopyWithReplacesOnlyGivenParts) {
    // The outer optional says "change this part" and the inner one is empty, so the network is
    // cleared. Writing std::nullopt here would leave the outer one empty and keep the network.
    const ResidentialTarget noNetwork = fullTarget().copyWith({.asn = std::optional<GeoAsn>()});
    EXPECT_FALSE(noNetwork.asn().has_value());
    EXPECT_EQ(noNetwork.country()->code(), QStringLiteral("us"));
    EXPECT_EQ(noNetwork.region()->slug(), QStringLiteral("texas"));
    EXPECT_EQ(noNetwork.city()->slug(), QStringLiteral("dallas"));

    // Clearing several parts in one call leaves the country and network alone, so a location can
    // be widened to its country without losing the network.
    const ResidentialTarget countryAndNetwork =
        fullTarget().copyWith({.region = std::optional<GeoRegion>(), .city = std::optional<GeoCity>()});
    EXPECT_FALSE(countryAndNetwork.region().has_value());
    EXPECT_FALSE(countryAndNetwork.city().has_value());
    EXPECT_EQ(countryAndNetwork.asn()->asn(), 64500);

    // With no change given, each outer optional is empty and each part is kept.
    const ResidentialTarget unchanged = fullTarget().copyWith({});
    EXPECT_EQ(dump(unchanged.toJson()), dump(fullTarget().toJson()));

    const ResidentialTarget otherCity = fullTarget().copyWith(
        {.city = std::optional<GeoCity>(GeoCity(QStringLiteral("austin"), QStringLiteral("Austin"), std::nullopt))});
    EXPECT_EQ(otherCity.city()->slug(), QStringLiteral("austin"));
}

// ---------------------------------------------------------------- ProxySettings

TEST(ProxySettings, DefaultsWriteEveryKeyInOrder) {
    // Unlike a residential target's parts, unset settings are written as null, so all eight keys
    // appear. The order of the bypass entries is checked along with their content.
    EXPECT_EQ(dump(ProxySettings::defaults().toJson()),
              R"({"sessionMode":"sticky","ttlSeconds":600,"strict":false,"autoConnect":false,)"
              R"("dataUseAccepted":false,"language":null,"entryPoint":null,"bypassList":["localhost","127.0.0.1",)"
              R"("*.local","10.0.0.0/8","172.16.0.0/12","192.168.0.0/16","169.254.0.0/16"]})");
}

TEST(ProxySettings, ReadsEachKey) {
    // A null expected text stands for the defaults. An unknown or non-text sessionMode falls back
    // to sticky, the one key here that forgives a wrong type. Fractions are cut toward zero, so
    // 90.9 gives 90 and -5.5 gives -5, not -6, and a negative lifetime is not clamped by the
    // reader. An empty bypass list stays empty; only a missing or null one gets the defaults.
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({})", nullptr}, // the defaults
        {R"({"sessionMode":null,"ttlSeconds":null,"strict":null,"bypassList":null})", nullptr},
        {R"({"sessionMode":"Rotating"})", nullptr},
        {R"({"sessionMode":7})", nullptr},
        {R"({"sessionMode":"rotating","ttlSeconds":90.9,"strict":true,"autoConnect":true,"dataUseAccepted":true,)"
         R"("language":"de","entryPoint":"eu","bypassList":[]})",
         R"({"sessionMode":"rotating","ttlSeconds":90,"strict":true,"autoConnect":true,"dataUseAccepted":true,)"
         R"("language":"de","entryPoint":"eu","bypassList":[]})"},
        {R"({"ttlSeconds":-5.5,"bypassList":["*.example.com"]})",
         R"({"sessionMode":"sticky","ttlSeconds":-5,"strict":false,"autoConnect":false,"dataUseAccepted":false,)"
         R"("language":null,"entryPoint":null,"bypassList":["*.example.com"]})"},
    };
    const std::string defaults = dump(ProxySettings::defaults().toJson());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(dump(ProxySettings::fromJson(parse(c.json)).toJson()), c.expected ? c.expected : defaults);
    }
}

TEST(ProxySettings, WrongTypesMakeTheRecordUnusable) {
    // Booleans and numbers do not stand in for each other, and 1e12 is refused because it does not
    // fit an int. A single bad entry, null included, fails the whole bypass list rather than being
    // skipped.
    const char* cases[] = {
        R"({"ttlSeconds":"600"})",   R"({"ttlSeconds":true})",   R"({"ttlSeconds":1e12})",
        R"({"strict":"true"})",      R"({"autoConnect":1})",     R"({"dataUseAccepted":[]})",
        R"({"language":5})",         R"({"entryPoint":{}})",     R"({"bypassList":"localhost"})",
        R"({"bypassList":["a",1]})", R"({"bypassList":[null]})", R"([])",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW((void)ProxySettings::fromJson(parse(c)), JsonReadError);
    }
}

TEST(ProxySettings, ReadErrorNamesTheKey) {
    // A plain try block is used because the message itself is compared. The valid "strict" comes
    // first, so the error has to name the key that failed and not merely the first one.
    try {
        (void)ProxySettings::fromJson(parse(R"({"strict":false,"ttlSeconds":"600"})"));
        // Reached only when the read succeeds. FAIL() records the failure and returns without
        // throwing, so the catch below cannot hide it.
        FAIL() << "no error";
    } catch (const JsonReadError& e) {
        EXPECT_STREQ(e.what(), R"(settings record: "ttlSeconds" is not a number)");
    }
}

TEST(ProxySettings, CopyWithReplacesGivenFieldsAndKeepsEntryPoint) {
    // Comes from JSON because the changes have no entry point field. Both values differ from the
    // defaults, so a copy that reset them would be noticed.
    const ProxySettings stored = ProxySettings::fromJson(parse(R"({"language":"fr","entryPoint":"eu"})"));

    // Language is the one changeable field not given, so the expected text still holds "fr".
    const ProxySettings changed = stored.copyWith({.sessionMode = SessionMode::rotating,
                                                   .ttlSeconds = 60,
                                                   .strict = true,
                                                   .autoConnect = true,
                                                   .dataUseAccepted = true,
                                                   .bypassList = QStringList{QStringLiteral("a.example")}});
    EXPECT_EQ(dump(changed.toJson()),
              R"({"sessionMode":"rotating","ttlSeconds":60,"strict":true,"autoConnect":true,"dataUseAccepted":true,)"
              R"("language":"fr","entryPoint":"eu","bypassList":["a.example"]})");

    // A set outer optional with an empty inner one removes the language, which is different from
    // leaving the field out as above.
    const ProxySettings followSystem = stored.copyWith({.language = std::optional<QString>()});
    EXPECT_FALSE(followSystem.language().has_value());
    EXPECT_EQ(followSystem.entryPoint(), QStringLiteral("eu"));

    // A plain string fills both optional layers, so setting a language needs no explicit wrapping.
    const ProxySettings german = stored.copyWith({.language = QStringLiteral("de")});
    EXPECT_EQ(german.language(), QStringLiteral("de"));

    EXPECT_EQ(dump(stored.copyWith({}).toJson()), dump(stored.toJson()));
}

// Names are matched by exact case, so "STICKY" yields none. These names also form the stored
// settings, so renaming one would make existing records fall back to the default mode.
TEST(SessionMode, Names) {
    EXPECT_EQ(sessionModeName(SessionMode::sticky), QStringLiteral("sticky"));
    EXPECT_EQ(sessionModeName(SessionMode::rotating), QStringLiteral("rotating"));
    EXPECT_EQ(sessionModeFromName(QStringLiteral("rotating")), SessionMode::rotating);
    EXPECT_FALSE(sessionModeFromName(QStringLiteral("STICKY")).has_value());
}

// ---------------------------------------------------------------- ProxyConnection

TEST(ProxyConnection, Shapes) {
    EXPECT_EQ(ProxyConnection::disconnected().status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(ProxyConnection::disconnected().membershipId().has_value());

    // The plan and target are known while connecting, but since stays unset until the connection
    // is up.
    const auto connecting = ProxyConnection::connecting(QStringLiteral("m1"), IspTarget(ip(1, 1)));
    EXPECT_EQ(connecting.status(), ConnectionStatus::connecting);
    EXPECT_EQ(connecting.membershipId(), QStringLiteral("m1"));
    ASSERT_TRUE(connecting.target().has_value());
    EXPECT_NE(connecting.target()->isp(), nullptr);
    EXPECT_FALSE(connecting.since().has_value());

    // A failure carries its message and nothing about the attempt, so the plan and target cannot
    // be recovered from this state.
    const auto failed = ProxyConnection::failed(QStringLiteral("No route"));
    EXPECT_EQ(failed.status(), ConnectionStatus::error);
    EXPECT_EQ(failed.message(), QStringLiteral("No route"));
    EXPECT_FALSE(failed.membershipId().has_value());
    EXPECT_FALSE(failed.target().has_value());
}

TEST(ProxyConnection, WithExitKeepsCountryWhenNoneIsGiven) {
    // The start time identifies a connection, so withExit must carry it over unchanged; otherwise
    // an updated exit would look like a new connection.
    const QDateTime since(QDate(2025, 3, 7), QTime(10, 0));
    const auto connected = ProxyConnection::connected(QStringLiteral("m1"), ResidentialTarget::empty(), since,
                                                      QStringLiteral("198.51.100.1"), QStringLiteral("us"));

    // Only the address is new. The missing country means "not known", so "us" stays instead of
    // being cleared.
    const auto sameCountry = connected.withExit(QStringLiteral("198.51.100.2"), std::nullopt);
    EXPECT_EQ(sameCountry.exitIp(), QStringLiteral("198.51.100.2"));
    EXPECT_EQ(sameCountry.exitCountry(), QStringLiteral("us"));
    EXPECT_EQ(sameCountry.status(), ConnectionStatus::connected);
    EXPECT_EQ(sameCountry.since(), since);
    EXPECT_EQ(sameCountry.membershipId(), QStringLiteral("m1"));

    // A given country replaces the old one together with the address.
    const auto moved = connected.withExit(QStringLiteral("203.0.113.9"), QStringLiteral("de"));
    EXPECT_EQ(moved.exitIp(), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(moved.exitCountry(), QStringLiteral("de"));
    EXPECT_EQ(connected.exitCountry(), QStringLiteral("us")); // the original is untouched
}

} // namespace
} // namespace korvane
