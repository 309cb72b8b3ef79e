// The three text fields (the sign-in key, the location search, the bypass
// rule) taken through real taps: anywhere in the frame focuses the input,
// with the caret where the tap was along the line; the field's own buttons
// keep their taps; a tap beside the frame is not the field's.
#include "app/ui/testing/account_states.h"
#include "app/ui/testing/render_test.h"
#include "app/ui/testing/screen_scenes.h"

#include <QQuickItem>
#include <QTest>

#include <functional>
#include <ostream>

namespace korvane {
namespace {

struct TextField {
    const char* name;
    QSize size;
    std::function<bool(testing::QmlRender&, QSize)> load;
    const char* frame;
    const char* input;
    // A button inside the frame, and what its tap does to the input; none without one.
    const char* button;
    std::function<bool(const QQuickItem& input)> buttonActed;
    // The screen takes the focus back on a tap outside the field.
    bool outsideTakesFocus;
};

bool loadSignIn(testing::QmlRender& render, QSize size) {
    return testing::loadLogin(render, QStringLiteral("idle"), size);
}

// The reveal button's tap: the key in clear.
bool shownInClear(const QQuickItem& input) {
    return input.property("echoMode").toInt() == 0;
}

bool loadPicker(testing::QmlRender& render, QSize size) {
    auto& world =
        render.keep(testing::scenes::residentialPicker(QStringLiteral("countries"), &testing::pickerCatalog()));
    render.setScope(world.scope());
    return render.loadSnippet("LocationScreen { anchors.fill: parent }", size) &&
           testing::spinUntil([&] { return world.controller->settled(); });
}

const TextField textFields[] = {
    {"SignInKey", {1280, 720}, loadSignIn, "loginKeyField", "loginKeyInput", "loginReveal", shownInClear, true},
    // The compact sign-in scrolls as a whole: the tap beside the field lands in its flickable.
    {"SignInKeyCompact", {390, 844}, loadSignIn, "loginKeyField", "loginKeyInput", "loginReveal", shownInClear, true},
    {"LocationSearch",
     {390, 844},
     loadPicker,
     "residentialSearch",
     "searchInput",
     "searchClear",
     [](const QQuickItem& input) { return input.property("text").toString().isEmpty(); },
     false},
    // Tall enough to show the bypass card without scrolling.
    {"BypassRule",
     {390, 1600},
     [](testing::QmlRender& render, QSize size) {
         return testing::loadSettings(render, QStringLiteral("sticky"), size);
     },
     "bypassField",
     "bypassInput",
     nullptr,
     nullptr,
     false},
};

void PrintTo(const TextField& field, std::ostream* out) {
    *out << field.name;
}

class TextFieldTaps : public testing::RenderTest, public ::testing::WithParamInterface<TextField> {
protected:
    void tap(QPointF at) {
        QTest::mouseClick(&render().window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        render().advance(std::chrono::milliseconds(16));
    }
};

TEST_P(TextFieldTaps, ATapAnywhereInTheFrameFocusesTheInput) {
    const TextField& field = GetParam();
    ASSERT_TRUE(field.load(render(), field.size)) << render().errors().toStdString();
    render().settle();
    QQuickItem* input = render().find(QString::fromLatin1(field.input));
    ASSERT_NE(input, nullptr);
    const QString text = QStringLiteral("example.org");
    input->setProperty("text", text);
    // A drawn frame lays the positioners out: the taps go where the field is seen.
    ASSERT_FALSE(render().grab().isNull());
    const QRectF frame = render().geometryOf(QString::fromLatin1(field.frame));
    const QRectF line = render().geometryOf(QString::fromLatin1(field.input));
    const qreal textEnd = line.left() + input->property("contentWidth").toReal();
    ASSERT_LT(textEnd + 8, line.right()) << "the text should end inside the input";
    const qreal midText = (line.left() + textEnd) / 2;
    enum class Caret { none, asOnTheLine, start, end };
    const struct {
        const char* where;
        QPointF at;
        bool focused;
        Caret caret;
    } taps[] = {
        {"on its text line", {midText, line.center().y()}, true, Caret::none},
        {"at its top edge", {midText, frame.top() + 1}, true, Caret::asOnTheLine},
        {"at its bottom edge, past the text", {textEnd + 8, frame.bottom() - 2}, true, Caret::end},
        {"on its left padding", {frame.left() + 3, frame.center().y()}, true, Caret::start},
        {"just outside it", {frame.left() - 6, frame.center().y()}, false, Caret::none},
    };
    int onTheLine = -1;
    for (const auto& t : taps) {
        SCOPED_TRACE(t.where);
        input->setFocus(false);
        input->setProperty("cursorPosition", 1);
        ASSERT_FALSE(input->hasActiveFocus());
        tap(t.at);
        EXPECT_EQ(input->hasActiveFocus(), t.focused);
        const int caret = input->property("cursorPosition").toInt();
        switch (t.caret) {
        case Caret::none:
            break;
        case Caret::asOnTheLine:
            EXPECT_EQ(caret, onTheLine);
            break;
        case Caret::start:
            EXPECT_EQ(caret, 0);
            break;
        case Caret::end:
            EXPECT_EQ(caret, text.size());
            break;
        }
        if (onTheLine < 0) {
            onTheLine = caret;
            EXPECT_GT(onTheLine, 1);
            EXPECT_LT(onTheLine, text.size());
            render().advance(std::chrono::milliseconds(200)); // the outline's change of colour
            render().savePng(QStringLiteral("text_field_focused_%1_%2x%3")
                                 .arg(QString::fromLatin1(field.frame))
                                 .arg(field.size.width())
                                 .arg(field.size.height()));
        }
    }

    if (field.outsideTakesFocus) {
        SCOPED_TRACE("just outside it, while focused");
        input->forceActiveFocus();
        tap({frame.left() - 6, frame.center().y()});
        EXPECT_FALSE(input->hasActiveFocus());
    }
    if (field.button != nullptr) {
        SCOPED_TRACE(field.button);
        tap(render().geometryOf(QString::fromLatin1(field.button)).center());
        EXPECT_TRUE(field.buttonActed(*input));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, TextFieldTaps, ::testing::ValuesIn(textFields),
                         [](const auto& named) { return std::string(named.param.name); });

} // namespace
} // namespace korvane
