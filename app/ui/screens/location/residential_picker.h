#pragma once
// The residential picker's presenter: a three-level browser (all countries,
// one country, one region) over the geo catalogue with search, recent
// targets and a draft that the user confirms; some choices apply at once.

#include "app/data/geo_catalog.h"
#include "app/data/models.h"
#include "app/ui/presenter/scoped_presenter.h"
#include "app/ui/screens/location/async_value.h"
#include "app/ui/presenter/list_row.h"
#include "app/ui/screens/location/pause_timer.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane {

// The recent targets as the picker offers them: fitted to the pool, the
// first of equal ones kept, at most three.
[[nodiscard]] std::vector<ResidentialTarget> offeredRecentTargets(const std::vector<ResidentialTarget>& recent,
                                                                  ResidentialPool pool);

class ResidentialPickerPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString membershipId READ membershipId WRITE setMembershipId NOTIFY membershipIdChanged)
    // Whether the screen gave a back action for the top level.
    Q_PROPERTY(bool hasBack READ hasBack WRITE setHasBack NOTIFY changed)
    Q_PROPERTY(QString level READ levelName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool showBackButton READ showBackButton NOTIFY changed)
    Q_PROPERTY(QString poolLabel READ poolLabelText NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // Keys the body's switcher; `forward` says which way it slides.
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    Q_PROPERTY(bool forward READ forward NOTIFY changed)
    Q_PROPERTY(bool countryOnly READ countryOnly NOTIFY changed)
    Q_PROPERTY(QList<korvane::ListRow> rows READ rows NOTIFY changed)
    Q_PROPERTY(QList<korvane::Choice> tabs READ tabs NOTIFY changed)
    Q_PROPERTY(QList<korvane::DraftChip> chips READ chips NOTIFY changed)
    Q_PROPERTY(QString randomDraftText READ randomDraftText NOTIFY changed)
    Q_PROPERTY(QString removeTooltip READ removeTooltip NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
public:
    enum class Level { countries, country, region };
    enum class Tab { regions, cities, isp };
    using CatalogSource = std::function<const GeoCatalog*()>;

    explicit ResidentialPickerPresenter(QObject* parent = nullptr);
    ~ResidentialPickerPresenter() override;

    // Tests give their own catalogue and pause; before componentComplete().
    void setCatalogSource(CatalogSource source) { catalog_ = std::move(source); }
    void setPauseTimer(std::unique_ptr<PauseTimer> timer) { pause_ = std::move(timer); }

    [[nodiscard]] const QString& membershipId() const { return membershipId_; }
    void setMembershipId(const QString& id);
    [[nodiscard]] bool hasBack() const { return hasBack_; }
    void setHasBack(bool given);

    [[nodiscard]] Level level() const { return level_; }
    [[nodiscard]] QString levelName() const;
    [[nodiscard]] Tab tab() const { return level_ == Level::region ? regionTab_ : countryTab_; }
    [[nodiscard]] const ResidentialTarget& draft() const { return draft_; }
    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] bool showBackButton() const { return level_ != Level::countries || hasBack_; }
    [[nodiscard]] const QString& poolLabelText() const { return poolLabel_; }
    [[nodiscard]] const QString& searchHint() const { return searchHint_; }
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] QString bodyKey() const;
    [[nodiscard]] bool forward() const { return forward_; }
    [[nodiscard]] bool countryOnly() const { return pool_ != ResidentialPool::full; }
    [[nodiscard]] const QList<ListRow>& rows() const { return rows_; }
    [[nodiscard]] const QList<Choice>& tabs() const { return tabs_; }
    [[nodiscard]] const QList<DraftChip>& chips() const { return chips_; }
    [[nodiscard]] QString randomDraftText() const;
    [[nodiscard]] QString removeTooltip() const;
    [[nodiscard]] bool draftIsStored() const;
    [[nodiscard]] QString confirmLabel() const;

    // The search field's text, at each keystroke.
    Q_INVOKABLE void setText(const QString& text);
    // Runs what the tappable row of this key offers.
    Q_INVOKABLE void tap(const QString& key);
    Q_INVOKABLE void chooseTab(const QString& value);
    Q_INVOKABLE void removeChip(const QString& part);
    // Applies the draft ("Keep this location" / "Use this location").
    Q_INVOKABLE void confirm();
    // The back button: one level up, or the screen's back action at the top.
    Q_INVOKABLE void back();

signals:
    void membershipIdChanged();
    // A choice took effect.
    void done();
    void backRequested();

private:
    struct CountryLists {
        std::vector<GeoRegion> regions;
        std::vector<GeoCity> cities;
    };

    void begin() override;
    void rebuild() override;
    void buildCountries();
    void buildSearch();
    void buildCountry();
    void buildRegion();
    void buildNetworks(const GeoCountry& country, const std::optional<GeoRegion>& region,
                       const std::optional<GeoCity>& city);
    void buildChips();
    void addCountryRow(const GeoCountry& country, const QString& keyPrefix);
    // A row, tappable when it has an action.
    void add(ListRow row, std::function<void()> action = {});

    [[nodiscard]] bool inCountry(const QString& code) const;
    [[nodiscard]] bool inRegion(const QString& code, const QString& slug) const;
    [[nodiscard]] bool passes(const QString& name) const;
    [[nodiscard]] const GeoCatalog* catalog() const;

    void setPlace(const GeoCountry& country, const std::optional<GeoRegion>& region = std::nullopt,
                  const std::optional<GeoCity>& city = std::nullopt);
    void setDraft(ResidentialTarget draft);
    void goTo(Level level, const std::optional<GeoCountry>& country = std::nullopt,
              const std::optional<GeoRegion>& region = std::nullopt, bool forward = true);
    QCoro::Task<> apply(ResidentialTarget target);

    QString membershipId_;
    bool hasBack_ = false;
    ResidentialPool pool_ = ResidentialPool::full;
    QString poolLabel_;
    std::optional<Target> stored_;
    ResidentialTarget draft_;
    Level level_ = Level::countries;
    std::optional<GeoCountry> country_;
    std::optional<GeoRegion> region_;
    Tab countryTab_ = Tab::regions;
    Tab regionTab_ = Tab::cities;
    QString text_;
    QString query_;
    bool forward_ = true;
    CatalogSource catalog_;
    std::unique_ptr<PauseTimer> pause_;

    AsyncValue<std::vector<GeoCountry>> countries_;
    AsyncValue<std::vector<GeoSearchResult>> hits_;
    AsyncValue<CountryLists> countryLists_;
    AsyncValue<std::vector<GeoCity>> regionCities_;

    QString title_;
    QString searchHint_;
    QList<ListRow> rows_;
    QList<Choice> tabs_;
    QList<DraftChip> chips_;
    QHash<QString, std::function<void()>> actions_;
};

} // namespace korvane
