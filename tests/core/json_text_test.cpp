/*
 * Tests the JSON writers: pretty_json's layout and number forms, and wire_json's compact output.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine {
namespace {

struct NumberRow {
    json value;
    std::string written;
};

TEST(PrettyJson, NumbersInTheShortestFormThatReadsBack) {
    // Exponents are written with no plus sign or leading zeros. A whole double keeps .0 so it
    // reads back as a double, and integers print plain.
    const NumberRow rows[] = {
        {1e300, "1e300"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-300, "-2.5e-300"},
        {1e-5, "1e-5"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {120.0, "120.0"},
        {0.1, "0.1"},
        {-0.0001, "-0.0001"},
        {123456, "123456"},
        {-7, "-7"},
    };
    // Each number must come out in the written form and parse back to the same value, so the short
    // form never loses a digit.
    for (const NumberRow& row : rows) {
        std::string text = pretty_json(row.value);
        EXPECT_EQ(text, row.written);
        auto back = parse_json_text(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, row.value) << text;
    }
}

TEST(PrettyJson, TextThatLooksLikeAnExponentIsLeftAsItIs) {
    json value = {
        {"e+05", "1e+05 \"2e-07\" \\"}, {"n", 2e-7}, {"flag", true}, {"list", {3e+21, false, nullptr}}};
    // Keys are sorted and indented by two spaces. Only the number 3e+21 becomes 3e21, while the
    // string holding exponent-like text keeps its sign, quotes and backslash.
    EXPECT_EQ(pretty_json(value),
              "{\n  \"e+05\": \"1e+05 \\\"2e-07\\\" \\\\\",\n  \"flag\": true,\n  \"list\": [\n    3e21,\n   "
              " false,\n"
              "    null\n  ],\n  \"n\": 2e-7\n}");
}

// Keys come out sorted with no spaces. UTF-8 stays raw, and an invalid byte becomes the
// replacement character's bytes instead of an exception.
TEST(WireJson, CompactUtf8AndNeverThrowingOnBrokenText) {
    const struct {
        json value;
        std::string written;
    } rows[] = {
        {json{{"b", {1, 2}}, {"a", "x y"}}, R"({"a":"x y","b":[1,2]})"},
        {json("caf\xC3\xA9 \xE2\x99\xAA"), "\"caf\xC3\xA9 \xE2\x99\xAA\""},  // kept as UTF-8, not escaped
        {json("bad \xFF end"), "\"bad \xEF\xBF\xBD end\""},                  // replaced, not thrown
        {json("line\nbreak"), R"("line\nbreak")"},
    };
    for (const auto& row : rows) EXPECT_EQ(wire_json(row.value), row.written);
}

}  // namespace
}  // namespace tavrine
