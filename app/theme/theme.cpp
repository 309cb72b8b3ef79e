/*
 * Builds the theme from the palette tokens and prepares a process to show views. The theme and the
 * outcome of the set-up each live in a function-local static, so they are computed on first use
 * and handed back unchanged afterwards. The set-up needs an existing application object and must
 * come before any Qt Quick Controls are loaded, since the style cannot change after that. An
 * import path belongs to one engine, so each engine is prepared separately.
 */
#include "app/theme/theme.h"

#include "app/assets/assets.h"
#include "app/theme/tokens.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>

namespace korvane {

KorvaneTheme buildKorvaneTheme() {
    KorvaneTheme t;
    t.dark = true;
    t.fontFamily = KvText::sansFamily();
    t.canvas = QColor::fromRgba(palette::background);
    t.primary = QColor::fromRgba(palette::primary);
    t.onPrimary = Qt::white;
    t.secondary = QColor::fromRgba(palette::accent);
    t.onSecondary = Qt::black;
    t.error = QColor::fromRgba(palette::danger);
    t.onError = Qt::black;
    t.surface = QColor::fromRgba(palette::surface);
    t.onSurface = QColor::fromRgba(palette::text);
    t.cursor = QColor::fromRgba(palette::accent);
    t.selection = withAlpha(palette::primary, 0.35);
    t.selectionHandle = QColor::fromRgba(palette::primary);
    t.scrollBarThickness = 4;
    // Far more than half the thickness of 4, so the thumb's ends are fully round.
    t.scrollBarRadius = 999;
    t.scrollBarThumb = withAlpha(0xFFFFFFFF, 0.12);
    t.toolTipBackground = QColor::fromRgba(palette::primary);
    t.toolTipRadius = 8;
    t.toolTipText = Qt::white;
    t.toolTipFont = KvTextStyle(KvText::sansFamily(), 12, 600, 0, std::nullopt, Qt::white).font();
    t.toolTipDelay = 250;
    t.snackBarBackground = QColor::fromRgba(palette::raised);
    t.snackBarText = QColor::fromRgba(palette::text);
    // Uses snackBarText, so it must stay below the line that sets it.
    t.snackBarFont = KvTextStyle(KvText::sansFamily(), 13.5, 400, 0, std::nullopt, t.snackBarText).font();
    t.snackBarRadius = 10;
    t.snackBarBorder = whiteAt(0x1F);
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS) || defined(Q_OS_MACOS)
    t.slidingPageTransitions = true;
#endif
    return t;
}

const KorvaneTheme& KvThemeSingleton::theme() {
    // The reference stays valid until the program's static objects are destroyed.
    static const KorvaneTheme t = buildKorvaneTheme();
    return t;
}

QStringList bundledFontFiles() {
    const QDir dir(assetPath(QStringLiteral("fonts")));
    QStringList files;
    // Sorted by name for a stable order; a missing folder gives an empty list, not an error.
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        files.append(dir.filePath(name));
    }
    return files;
}

bool setUpKorvaneUi() {
    static const bool ok = [] {
        bool all = true;
        const QStringList files = bundledFontFiles();
        for (const QString& file : files) {
            // The call stands left of && so that one failure does not skip the rest: if the second
            // of three fonts fails, the third is still registered and the result is false.
            all = QFontDatabase::addApplicationFont(file) >= 0 && all;
        }
        QFont font(KvText::sansFamily());
        QGuiApplication::setFont(font);
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // With no files the loop leaves all true, so an empty list has to be counted as a failure
        // here.
        return all && !files.isEmpty();
    }();
    return ok;
}

void prepareKorvaneEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/korvane"));
}

} // namespace korvane
