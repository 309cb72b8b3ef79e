/*
 * Feeds short texts to strictJson and reduces each result to one string, so that a table row can
 * state which layer refused the text as well as whether it was refused. The reader's own refusals
 * appear with their exact wording, and failures of the ordinary decoder appear as one common word.
 * A change to a refusal's text or to the order of the reader's checks therefore shows up here. A
 * separate test looks at the decoded value and its member order.
 */
#include "app/update/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// With depth 2 and "1" this gives [[1]]. An inner "[]" adds one more level of its own.
std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// "ok", the reader's own text, or "decoder" for the ordinary decoder's failure.
std::string outcome(const std::string& text) {
    // An exception of another type is not caught and fails the test.
    try {
        (void)strictJson(text);
        return "ok";
    } catch (const JsonFormatError& error) {
        return error.what();
    } catch (const Json::parse_error&) {
        return "decoder";
    }
}

// The depth rows sit on both sides of the limit. The outermost array is read at depth 0, so a
// value inside 32 arrays is read at depth 32 and passes, and one more array makes it 33, which is
// refused. An empty array has no value inside, so 33 of them still pass.
TEST(StrictJson, RefusesWhatTheOrdinaryDecoderLetsThrough) {
    const struct {
        const char* name;
        // A std::string with an explicit length where a row holds a NUL, since a plain literal
        // would end there.
        std::string text;
        const char* expected;
    } cases[] = {
        {"empty", "", "Missing JSON value"},
        {"whitespace only", " \t\r\n", "Missing JSON value"},
        {"empty object with whitespace", " {} ", "ok"},
        {"empty array with whitespace", "\n[]\t", "ok"},
        {"trailing character", "{} x", "Trailing JSON content"},
        {"two roots", "{}{}", "Trailing JSON content"},
        {"trailing NUL", std::string("{}\0", 3), "Trailing JSON content"},
        {"number then NUL", std::string("123\0abc", 7), "Trailing JSON content"},
        {"literal then NUL", std::string("true\0{", 6), "Trailing JSON content"},
        {"NUL after an element", std::string("[1\0]", 4), "Missing separator"},
        {"duplicate key", R"({"a":1,"a":2})", "Duplicate JSON key"},
        {"duplicate key through an escape", R"({"ab":1,"\u0061b":2})", "Duplicate JSON key"},
        {"same key in two objects", R"({"a":{"a":1},"b":{"a":2}})", "ok"},
        {"value inside 32 arrays", nested(32, "1"), "ok"},
        {"value inside 33 arrays", nested(33, "1"), "JSON nesting limit"},
        {"33 nested empty arrays", nested(32, "[]"), "ok"},
        {"34 nested empty arrays", nested(33, "[]"), "JSON nesting limit"},
        {"deep objects", std::string(40, '{'), "Missing JSON key"},
        {"very deep arrays", std::string(100000, '['), "JSON nesting limit"},
        {"trailing comma in array", "[1,]", "Invalid JSON value"},
        {"trailing comma in object", R"({"a":1,})", "Missing JSON key"},
        {"elements without comma", "[1 2]", "Missing separator"},
        {"name without colon", R"({"a" 1})", "Missing colon"},
        {"name not a string", "{a:1}", "Missing JSON key"},
        {"stops after a member value", R"({"a":1)", "Incomplete JSON container"},
        {"stops after a comma", "[1,", "Incomplete JSON container"},
        {"stops after an opening", "[", "Incomplete JSON container"},
        {"stops inside a string", R"({"a":"bc)", "Unterminated JSON string"},
        {"stops after a backslash", "[\"\\", "Unterminated JSON string"},
        {"leading zero", "[01]", "decoder"},
        {"bad literal", "[tru]", "decoder"},
        {"bad escape", R"(["\x"])", "decoder"},
        {"control character in a string", "[\"a\x01\"]", "decoder"},
        {"invalid UTF-8 in a string", "[\"\xff\"]", "decoder"},
        {"numbers and literals", R"({"a":[1,-2.5e3,true,false,null,"x"]})", "ok"},
        {"escaped quote in a key", R"({"a\"b":1,"a":2})", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(StrictJson, KeepsMemberOrder) {
    const Json value = strictJson(R"({"z":1,"a":2,"m":[3]})");
    std::string order;
    for (const auto& [key, item] : value.items()) {
        order += key;
    }
    // An object that sorted its members would give "amz".
    EXPECT_EQ(order, "zam");
}

} // namespace
} // namespace korvane
