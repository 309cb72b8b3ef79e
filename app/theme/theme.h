#pragma once
// The app-wide theme: what the toolkit's defaults become (font, colours,
// text selection, scroll bars, tooltips, snack bars, page transitions), and
// the one-time set-up that every process showing views runs first.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace korvane {

class KorvaneTheme {
    Q_GADGET
    QML_VALUE_TYPE(korvaneTheme)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily CONSTANT)
    Q_PROPERTY(QColor canvas MEMBER canvas CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor cursor MEMBER cursor CONSTANT)
    Q_PROPERTY(QColor selection MEMBER selection CONSTANT)
    Q_PROPERTY(QColor selectionHandle MEMBER selectionHandle CONSTANT)
    Q_PROPERTY(qreal scrollBarThickness MEMBER scrollBarThickness CONSTANT)
    Q_PROPERTY(qreal scrollBarRadius MEMBER scrollBarRadius CONSTANT)
    Q_PROPERTY(QColor scrollBarThumb MEMBER scrollBarThumb CONSTANT)
    Q_PROPERTY(QColor toolTipBackground MEMBER toolTipBackground CONSTANT)
    Q_PROPERTY(qreal toolTipRadius MEMBER toolTipRadius CONSTANT)
    Q_PROPERTY(QColor toolTipText MEMBER toolTipText CONSTANT)
    Q_PROPERTY(QFont toolTipFont MEMBER toolTipFont CONSTANT)
    Q_PROPERTY(int toolTipDelay MEMBER toolTipDelay CONSTANT)
    Q_PROPERTY(QColor snackBarBackground MEMBER snackBarBackground CONSTANT)
    Q_PROPERTY(QColor snackBarText MEMBER snackBarText CONSTANT)
    Q_PROPERTY(QFont snackBarFont MEMBER snackBarFont CONSTANT)
    Q_PROPERTY(qreal snackBarRadius MEMBER snackBarRadius CONSTANT)
    Q_PROPERTY(QColor snackBarBorder MEMBER snackBarBorder CONSTANT)
    Q_PROPERTY(bool slidingPageTransitions MEMBER slidingPageTransitions CONSTANT)
public:
    bool dark = true;
    QString fontFamily;
    QColor canvas;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
    QColor cursor, selection, selectionHandle;
    qreal scrollBarThickness = 0;
    qreal scrollBarRadius = 0;
    QColor scrollBarThumb;
    QColor toolTipBackground;
    qreal toolTipRadius = 0;
    QColor toolTipText;
    QFont toolTipFont;
    int toolTipDelay = 0;
    QColor snackBarBackground, snackBarText;
    QFont snackBarFont;
    qreal snackBarRadius = 0;
    QColor snackBarBorder;
    // The iOS-style horizontal slide; only Android, iOS and macOS use it.
    bool slidingPageTransitions = false;
};

[[nodiscard]] KorvaneTheme buildKorvaneTheme();

// The theme for QML, as the singleton KvTheme (its `theme` property).
class KvThemeSingleton final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KvTheme)
    QML_SINGLETON
    Q_PROPERTY(korvane::KorvaneTheme theme READ theme CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static const KorvaneTheme& theme();
};

// The bundled font files, registered with the font database.
[[nodiscard]] QStringList bundledFontFiles();

// Once per process before the first view loads: registers the fonts, makes
// Geist the default font and the Basic style the Qt Quick Controls style.
// Returns false when a bundled font failed to load.
bool setUpKorvaneUi();

// Points an engine at the Korvane module's resources.
void prepareKorvaneEngine(QQmlEngine& engine);

} // namespace korvane
