#pragma once
// The location screen's presenter: which picker the active membership needs.

#include "app/ui/presenter/scoped_presenter.h"

#include <QString>

namespace korvane {

class LocationScreenPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    // "isp", "residential", or "none" without an active membership.
    Q_PROPERTY(QString picker READ picker NOTIFY changed)
    // Keys the picker: another membership starts a fresh one.
    Q_PROPERTY(QString membershipId READ membershipId NOTIFY changed)
public:
    explicit LocationScreenPresenter(QObject* parent = nullptr);

    [[nodiscard]] const QString& picker() const { return picker_; }
    [[nodiscard]] const QString& membershipId() const { return membershipId_; }

private:
    void rebuild() override;

    QString picker_ = QStringLiteral("none");
    QString membershipId_;
};

} // namespace korvane
