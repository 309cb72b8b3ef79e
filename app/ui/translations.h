#pragma once
// The translations for QML. Views call I18n.tr and I18n.trf (the QML
// singleton app/ui/I18n.qml), which pass `language` on to this object: the
// read makes each binding that shows a text depend on the language, so a
// language change re-evaluates those bindings alone and leaves every item,
// with its state, in place.

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>

namespace korvane {

class Translations final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QStringList supportedLanguages READ supportedLanguages CONSTANT)
public:
    explicit Translations(QObject* parent = nullptr);

    [[nodiscard]] static QString language();
    // The languages the app offers, in their fixed order, "en" first.
    [[nodiscard]] static QStringList supportedLanguages();

    // tr and trf of app/i18n; `language` only carries the dependency.
    Q_INVOKABLE [[nodiscard]] static QString translate(const QString& text, const QString& language);
    Q_INVOKABLE [[nodiscard]] static QString translateFormat(const QString& text, const QVariantMap& values,
                                                             const QString& language);

signals:
    void languageChanged();
};

} // namespace korvane
