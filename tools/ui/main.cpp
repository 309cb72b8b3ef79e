// korvane_render VIEW [--state S] [--size WxH]... [--lang CODE] [--time SECONDS] [--out DIR]
// korvane_render --list
//
// Renders VIEW offscreen with the software renderer, the ambient clock frozen
// at --time (0) and animations settled, once per --size (390x844 and
// 1280x720 unless given), to DIR/VIEW-STATE-WxH[-LANG].png. Exits 1 when the
// view does not load or QML warns.
#include "app/i18n/i18n.h"
#include "tools/ui/render_views.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

namespace {

using korvane::render::Request;
using korvane::render::View;
using korvane::testing::QmlRender;

// Only results go to standard output (written paths or the list); errors go to standard error, so
// the output can be piped.
void printLine(const QString& text) {
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
}

void printError(const QString& text) {
    std::fputs(qPrintable(QStringLiteral("korvane_render: ") + text + QLatin1Char('\n')), stderr);
}

// Each side takes two to five digits, which always fit an int: "390x844" gives 390 by 844, while
// "5x844" or "390 x 844" gives none.
std::optional<QSize> parseSize(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

// Returns 0 or 1 for main() to combine. The render is local, so each size loads the view anew, and
// the clock is frozen before the view exists.
int renderOne(const View& view, const Request& request, const QString& path, double time) {
    QmlRender::freezeAmbientClock(time);
    QmlRender render;
    if (!view.load(render, request)) {
        printError(QStringLiteral("%1 (%2) did not load:\n%3").arg(view.name, request.state, render.errors()));
        return 1;
    }
    render.settle();
    if (!render.savePngTo(path)) {
        printError(QStringLiteral("cannot write %1").arg(path));
        return 1;
    }
    // Checked after saving, so a view that warns still leaves its picture for inspection although
    // the run fails.
    if (!render.warnings().isEmpty()) {
        printError(QStringLiteral("%1 (%2) warned:\n%3").arg(view.name, request.state, render.errors()));
        return 1;
    }
    printLine(path);
    return 0;
}

} // namespace

// Arguments are checked before the first render, so a bad one leaves no pictures behind. Bad
// arguments exit with 2, failures to write or render with 1.
int main(int argc, char** argv) {
    // Must come before the application object, since Qt picks its platform plugin while
    // constructing it.
    QmlRender::prepareEnvironment();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a Korvane view to PNG files offscreen."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("view"), QStringLiteral("The view to render (see --list)."));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("Lists the views and their states."));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("The view's state."), QStringLiteral("S"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("A window size, WxH (repeatable)."),
                                  QStringLiteral("WxH"));
    const QCommandLineOption lang(QStringLiteral("lang"), QStringLiteral("The language code."), QStringLiteral("CODE"));
    const QCommandLineOption time(QStringLiteral("time"), QStringLiteral("Ambient clock time in seconds."),
                                  QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("DIR"),
                                 QStringLiteral("."));
    parser.addOptions({list, state, size, lang, time, out});
    // process() ends the program itself for --help and for unknown options.
    parser.process(app);

    // Handled before the positional check, so --list needs no view name.
    if (parser.isSet(list)) {
        for (const View& view : korvane::render::views()) {
            printLine(QStringLiteral("%1\t%2\t[%3]").arg(view.name, view.description, view.states.join(u", ")));
        }
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        printError(QStringLiteral("name one view (see --list)"));
        return 2;
    }
    const View* view = korvane::render::findView(positional.front());
    if (view == nullptr) {
        printError(QStringLiteral("no view named %1 (see --list)").arg(positional.front()));
        return 2;
    }
    // value(0) gives an empty string for a view without states. Such a view also skips the check
    // below, so whatever --state says is passed on to it.
    const QString chosenState = parser.isSet(state) ? parser.value(state) : view->states.value(0);
    if (!view->states.isEmpty() && !view->states.contains(chosenState)) {
        printError(
            QStringLiteral("%1 has no state %2; states: %3").arg(view->name, chosenState, view->states.join(u", ")));
        return 2;
    }
    QList<QSize> sizes;
    // values() returns every --size given; the two defaults apply only when there is none.
    const QStringList sizeTexts =
        parser.isSet(size) ? parser.values(size) : QStringList{QStringLiteral("390x844"), QStringLiteral("1280x720")};
    for (const QString& text : sizeTexts) {
        const auto parsed = parseSize(text);
        if (!parsed) {
            printError(QStringLiteral("bad size %1 (want WxH)").arg(text));
            return 2;
        }
        sizes.append(*parsed);
    }
    // The default "0" goes through the same conversion as a given time.
    bool timeOk = false;
    const double seconds = parser.value(time).toDouble(&timeOk);
    if (!timeOk) {
        printError(QStringLiteral("bad time %1").arg(parser.value(time)));
        return 2;
    }
    QString suffix;
    if (parser.isSet(lang)) {
        const QString code = parser.value(lang);
        if (!korvane::I18n::supportedCodes().contains(code)) {
            printError(QStringLiteral("unknown language %1").arg(code));
            return 2;
        }
        // The language is loaded before any view is. Without --lang the suffix stays empty and
        // nothing is loaded here.
        korvane::I18n::load(code);
        suffix = QLatin1Char('-') + code;
    }
    const QDir dir(parser.value(out));
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(dir.absolutePath())) {
        printError(QStringLiteral("cannot create %1").arg(dir.absolutePath()));
        return 1;
    }
    int status = 0;
    for (const QSize& s : sizes) {
        // View scaffold in state idle at 390 by 844 with code de becomes
        // scaffold-idle-390x844-de.png; an empty state is written as "default".
        const QString name = QStringLiteral("%1-%2-%3x%4%5.png")
                                 .arg(view->name, chosenState.isEmpty() ? QStringLiteral("default") : chosenState)
                                 .arg(s.width())
                                 .arg(s.height())
                                 .arg(suffix);
        // Combining with |= lets the remaining sizes render after a failure while the exit status
        // stays 1.
        status |= renderOne(*view, Request{chosenState, s}, dir.filePath(name), seconds);
    }
    return status;
}
