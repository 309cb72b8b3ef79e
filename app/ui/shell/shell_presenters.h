#pragma once
// Presenters of the screen gate (AppRoot) and the wide shell: value copies of
// what the controller and the window decide, for the views beside this file.
#include "app/ui/components/membership_view.h"
#include "app/ui/presenter/scoped_presenter.h"
#include "app/ui/shell/shell_rules.h"

#include <QColor>
#include <QQuickItem>
#include <QList>
#include <QString>

#include <utility>

namespace korvane {

class AppRootPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(int gate READ gateValue NOTIFY changed)
    Q_PROPERTY(QString gateKey READ gateKeyText NOTIFY changed)
public:
    using ScopedPresenter::ScopedPresenter;

    [[nodiscard]] qreal windowWidth() const { return windowWidth_; }
    void setWindowWidth(qreal width);
    [[nodiscard]] Gate gate() const { return gate_; }
    [[nodiscard]] int gateValue() const { return static_cast<int>(gate_); }
    [[nodiscard]] QString gateKeyText() const { return gateKey(gate_); }

signals:
    // The gate changed after the first build: once the current turn of the
    // event loop has finished, every page, sheet and dialog closes.
    void returnToFirstPage();

protected:
    void rebuild() override;

private:
    qreal windowWidth_ = 0;
    Gate gate_ = Gate::splash;
    GateMemory memory_;
};

// QML's Gate.splash ... Gate.wide.
class GateRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Gate)
    QML_SINGLETON
    Q_PROPERTY(int splash READ splash CONSTANT)
    Q_PROPERTY(int login READ login CONSTANT)
    Q_PROPERTY(int loadingPlans READ loadingPlans CONSTANT)
    Q_PROPERTY(int choosePlan READ choosePlan CONSTANT)
    Q_PROPERTY(int compact READ compact CONSTANT)
    Q_PROPERTY(int wide READ wide CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static int splash() { return static_cast<int>(Gate::splash); }
    [[nodiscard]] static int login() { return static_cast<int>(Gate::login); }
    [[nodiscard]] static int loadingPlans() { return static_cast<int>(Gate::loadingPlans); }
    [[nodiscard]] static int choosePlan() { return static_cast<int>(Gate::choosePlan); }
    [[nodiscard]] static int compact() { return static_cast<int>(Gate::compact); }
    [[nodiscard]] static int wide() { return static_cast<int>(Gate::wide); }
};

// One entry of the wide shell's navigation, as the sidebar and the rail show it.
class NavEntry {
    Q_GADGET
    QML_VALUE_TYPE(navEntry)
    Q_PROPERTY(int section READ sectionValue CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
public:
    NavEntry() = default;
    NavEntry(Section section, QString icon, QString label)
        : section_(section), icon_(std::move(icon)), label_(std::move(label)) {}

    [[nodiscard]] Section section() const { return section_; }
    [[nodiscard]] int sectionValue() const { return static_cast<int>(section_); }
    // A KvIcons name.
    [[nodiscard]] const QString& icon() const { return icon_; }
    [[nodiscard]] const QString& label() const { return label_; }
    // The navigation's repeater keeps its items while the entries compare equal.
    bool operator==(const NavEntry&) const = default;

private:
    Section section_ = Section::connect;
    QString icon_;
    QString label_;
};

class WideShellPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(int section READ sectionValue NOTIFY changed)
    Q_PROPERTY(QList<korvane::NavEntry> nav READ nav NOTIFY changed)
    Q_PROPERTY(bool sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(qreal navigationWidth READ navigationWidth NOTIFY changed)
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY changed)
    Q_PROPERTY(korvane::MembershipView membership READ membership NOTIFY changed)
    Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY changed)
    Q_PROPERTY(bool isp READ isp NOTIFY changed)
    Q_PROPERTY(bool teamWorkspace READ teamWorkspace NOTIFY changed)
    Q_PROPERTY(QString connectTitle READ connectTitle NOTIFY changed)
    Q_PROPERTY(QString poolLabel READ poolLabel NOTIFY changed)
    Q_PROPERTY(int poolTone READ poolTone NOTIFY changed)
    Q_PROPERTY(bool connectedHere READ connectedHere NOTIFY changed)
    Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
    Q_PROPERTY(bool usageBar READ usageBar NOTIFY changed)
    Q_PROPERTY(qreal usageShare READ usageShare NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(bool statusConnected READ statusConnected NOTIFY changed)
    Q_PROPERTY(QString exitAddress READ exitAddress NOTIFY changed)
    Q_PROPERTY(QString avatarLetter READ avatarLetterText NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY changed)
public:
    explicit WideShellPresenter(QObject* parent = nullptr);

    [[nodiscard]] qreal windowWidth() const { return windowWidth_; }
    void setWindowWidth(qreal width);
    [[nodiscard]] Section section() const { return section_; }
    [[nodiscard]] int sectionValue() const { return static_cast<int>(section_); }
    // The sections in order, labels translated at each read.
    [[nodiscard]] static QList<NavEntry> nav();
    [[nodiscard]] bool sidebar() const { return wideshell::usesSidebar(windowWidth_); }
    [[nodiscard]] qreal navigationWidth() const { return wideshell::navigationWidth(windowWidth_); }
    [[nodiscard]] bool hasMembership() const { return hasMembership_; }
    [[nodiscard]] const MembershipView& membership() const { return membership_; }
    [[nodiscard]] bool canSwitch() const { return canSwitch_; }
    [[nodiscard]] bool isp() const { return isp_; }
    [[nodiscard]] bool teamWorkspace() const { return teamWorkspace_; }
    // The connect section's large title; none where the team's title leads the bar.
    [[nodiscard]] QString connectTitle() const;
    // The top bar's pill: the membership's pool and its tone.
    [[nodiscard]] QString poolLabel() const;
    [[nodiscard]] int poolTone() const;
    [[nodiscard]] bool connectedHere() const { return connectedHere_; }
    [[nodiscard]] const QString& usageText() const { return usageText_; }
    [[nodiscard]] bool usageBar() const { return usageBar_; }
    [[nodiscard]] qreal usageShare() const { return usageShare_; }
    [[nodiscard]] const QString& statusText() const { return status_.text; }
    [[nodiscard]] QColor statusColor() const { return status_.dot; }
    [[nodiscard]] bool statusConnected() const { return status_.connected; }
    [[nodiscard]] const QString& exitAddress() const { return status_.exitAddress; }
    [[nodiscard]] const QString& avatarLetterText() const { return avatarLetter_; }
    [[nodiscard]] const QString& userName() const { return userName_; }
    [[nodiscard]] const QString& userEmail() const { return userEmail_; }

    // Makes a section current (Section's order: connect, plans, settings).
    Q_INVOKABLE void go(int section);
    // 0 when the connect body is too narrow for the side panel.
    Q_INVOKABLE [[nodiscard]] static qreal sidePanelWidth(qreal bodyWidth);
    Q_INVOKABLE [[nodiscard]] static int heroSize(qreal bodyHeight) { return wideshell::heroSize(bodyHeight); }
    // The snack bar's text after a pick: the current place of the shown membership.
    Q_INVOKABLE [[nodiscard]] QString pickTitle() const;
    // Replaces the window's current snack bar with the pick's, centred under
    // `over` (the main area, clear of the side panel); nothing without a host.
    Q_INVOKABLE void showPickSnackBar(QQuickItem* over) const;

protected:
    void rebuild() override;

private:
    qreal windowWidth_ = 0;
    Section section_ = Section::connect;
    bool hasMembership_ = false;
    MembershipView membership_;
    bool canSwitch_ = false;
    bool isp_ = false;
    bool teamWorkspace_ = false;
    bool connectedHere_ = false;
    QString usageText_;
    bool usageBar_ = false;
    qreal usageShare_ = 0;
    StatusChip status_;
    QString avatarLetter_;
    QString userName_;
    QString userEmail_;
};

} // namespace korvane
