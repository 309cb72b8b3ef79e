#pragma once
// The ISP picker's presenter: the static addresses of an ISP plan, narrowed
// by country and text, grouped by country and city; a tap stores one.

#include "app/data/models.h"
#include "app/ui/presenter/scoped_presenter.h"
#include "app/ui/screens/location/async_value.h"
#include "app/ui/presenter/list_row.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <functional>
#include <vector>

namespace korvane {

// The address list as shown: kept in order when they pass the country filter
// ("all" or a code) and the text, grouped by (country, city) in order of
// first appearance.
struct IspGroup {
    QString country;
    std::optional<QString> city;
    std::vector<IspIp> ips;
};
[[nodiscard]] std::vector<IspGroup> groupIspIps(const std::vector<IspIp>& ips, const QString& countryFilter,
                                                const QString& search);

class IspPickerPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString membershipId READ membershipId WRITE setMembershipId NOTIFY membershipIdChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countPill READ countPill NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QString search READ search NOTIFY changed)
    Q_PROPERTY(QList<korvane::Choice> countries READ countries NOTIFY changed)
    Q_PROPERTY(QList<korvane::ListRow> rows READ rows NOTIFY changed)
public:
    explicit IspPickerPresenter(QObject* parent = nullptr);

    [[nodiscard]] const QString& membershipId() const { return membershipId_; }
    void setMembershipId(const QString& id);
    [[nodiscard]] QString title() const;
    [[nodiscard]] const QString& countPill() const { return countPill_; }
    [[nodiscard]] QString searchHint() const;
    [[nodiscard]] const QString& search() const { return search_; }
    [[nodiscard]] const QString& countryFilter() const { return countryFilter_; }
    // Empty when the plan has one country or none: no control then.
    [[nodiscard]] const QList<Choice>& countries() const { return countries_; }
    [[nodiscard]] const QList<ListRow>& rows() const { return rows_; }

    Q_INVOKABLE void setSearch(const QString& text);
    Q_INVOKABLE void setCountryFilter(const QString& value);
    // Stores the address of the row of this key; `done` follows once it is stored.
    Q_INVOKABLE void pick(const QString& key);

signals:
    void membershipIdChanged();
    // The choice took effect.
    void done();

private:
    void rebuild() override;
    QCoro::Task<> store(IspIp ip);

    QString membershipId_;
    QString countryFilter_ = QStringLiteral("all");
    QString search_;
    QString countPill_;
    AsyncValue<std::vector<IspIp>> ips_;
    QList<Choice> countries_;
    QList<ListRow> rows_;
    // The address of each tappable row, by the row's key.
    QHash<QString, IspIp> actions_;
};

} // namespace korvane
