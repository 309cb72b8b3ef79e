/*
 * Builds the text forms of API errors and credentials, and numbers ISP addresses that share a
 * country, city and network. The error text is composed once, when the exception is made, while
 * the numbering works on a copy and leaves its input alone.
 */
#include "app/data/api.h"

#include <QHash>

namespace korvane {

QString toString(ApiErrorCode code) {
    switch (code) {
    case ApiErrorCode::unauthorized:
        return QStringLiteral("ApiErrorCode.unauthorized");
    case ApiErrorCode::rateLimited:
        return QStringLiteral("ApiErrorCode.rateLimited");
    case ApiErrorCode::network:
        return QStringLiteral("ApiErrorCode.network");
    case ApiErrorCode::server:
        return QStringLiteral("ApiErrorCode.server");
    case ApiErrorCode::validation:
        return QStringLiteral("ApiErrorCode.validation");
    }
    // Reached only by a value outside the enum; having no default label lets the compiler warn
    // about a code that is not handled.
    return {};
}

// what_ is made by toString(), which reads code_ and message_, so it must stay declared after
// them. It is stored because what() returns a pointer into it.
ApiException::ApiException(ApiErrorCode code, QString message)
    : code_(code), message_(std::move(message)), what_(toString().toStdString()) {}

QString ApiException::toString() const {
    return QStringLiteral("ApiException(") + korvane::toString(code_) + QStringLiteral("): ") + message_;
}

QString ProxyCredentials::toString() const {
    const QString typeName =
        type == ProductType::isp ? QStringLiteral("ProductType.isp") : QStringLiteral("ProductType.residential");
    return QStringLiteral("ProxyCredentials(%1, %2:%3, <redacted>)").arg(typeName, host).arg(port);
}

std::vector<IspIp> numberIspIps(const std::vector<IspIp>& ips) {
    // A missing city or network number counts as empty text, so addresses lacking the same part
    // still share a group.
    const auto groupOf = [](const IspIp& ip) {
        return ip.country() + QLatin1Char('|') + ip.city().value_or(QString()) + QLatin1Char('|') +
               (ip.asn() ? QString::number(*ip.asn()) : QString());
    };
    // The sizes need a pass of their own, since the first address of a group already carries the
    // total. Groups A, B, A become 1 of 2, 1 of 1 and 2 of 2.
    QHash<QString, int> sizes;
    for (const IspIp& ip : ips) {
        ++sizes[groupOf(ip)];
    }

    QHash<QString, int> seen;
    std::vector<IspIp> numbered;
    numbered.reserve(ips.size());
    for (const IspIp& ip : ips) {
        const QString group = groupOf(ip);
        numbered.emplace_back(
            IspIp::Fields{ip.id(), ip.country(), ip.city(), ip.asn(), ip.isp(), ++seen[group], sizes.value(group)});
    }
    return numbered;
}

} // namespace korvane
