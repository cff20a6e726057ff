// Our number form against an independent ECMAScript Number-to-String formatter.

#include <double-conversion/double-conversion.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/JsonObject.h"

namespace tessarin {
namespace {

std::string Reference(double d) {
    // JSON has no text for infinity or NaN, so the expected form is null; the converter would
    // spell them out as words.
    if (!std::isfinite(d))
        return "null";
    // The comparison also holds for -0.0, which therefore loses its sign.
    if (d == 0)
        return "0";
    // The shortest form has at most 17 significant digits plus sign, point, padding zeros or
    // exponent, which 64 bytes hold easily.
    char buffer[64];
    double_conversion::StringBuilder builder(buffer, sizeof buffer);
    double_conversion::DoubleToStringConverter::EcmaScriptConverter().ToShortest(d, &builder);
    return builder.Finalize();
}

// Each call overwrites the same member n, so one document can serve a whole loop. The document
// must be an object, since a setter by name changes nothing in other kinds.
std::string Ours(JsonObject& doc, double d) {
    doc.SetNumber("n", d);
    return doc.GetText("n");
}

TEST(JsonNumberFormTest, ExamplesAndEdges) {
    struct Case {
        double value;
        const char* text;
    };
    // The pairs sit on both sides of the notation changes: 0.000001 stays decimal while 1e-7 takes
    // an exponent, and 1e20 is written out while 1e21 is not. Above 2^53 odd integers have no
    // double, so -9007199254740993 already becomes -9007199254740992 in the compiler.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-1.0, "-1"},
        {1.5, "1.5"},
        {100, "100"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {123e-20, "1.23e-18"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {-1e-7, "-1e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9007199254740994"},
        {9007199254740991.0, "9007199254740991"},
        {-9007199254740993.0, "-9007199254740992"},
        {1e15, "1000000000000000"},
        {1e16, "10000000000000000"},
        {123.456, "123.456"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    JsonObject doc;
    for (const Case& c : cases) {
        EXPECT_EQ(Ours(doc, c.value), c.text) << c.text;
        EXPECT_EQ(Reference(c.value), c.text) << c.text;
    }
}

TEST(JsonNumberFormTest, MatchesTheReferenceAroundPowersOfTen) {
    JsonObject doc;
    int mismatches = 0;
    // The range runs past both ends of double on purpose: 10^-330 is computed as 0 and 10^310 as
    // infinity, so the neighbours include the smallest subnormal and the largest finite value.
    for (int e = -330; e <= 310; ++e) {
        double base = std::pow(10.0, e);
        for (double d : {base, std::nextafter(base, 0.0),
                         std::nextafter(base, std::numeric_limits<double>::infinity()), -base,
                         base * 1.5, base * 9.999999999999999}) {
            if (Ours(doc, d) != Reference(d)) {
                ADD_FAILURE() << Reference(d) << " written as " << Ours(doc, d);
                // Stops at the eleventh mismatch, so that a general failure does not flood the
                // log.
                if (++mismatches > 10)
                    return;
            }
        }
    }
    // From 2^53 upward doubles are 2 apart, so 2^53 + 1 is rounded to an even neighbour before
    // either side formats it.
    for (int64_t n = (int64_t{1} << 53) - 5; n <= (int64_t{1} << 53) + 5; ++n) {
        double d = static_cast<double>(n);
        EXPECT_EQ(Ours(doc, d), Reference(d));
    }
}

TEST(JsonNumberFormTest, MatchesTheReferenceForAMillionRandomBitPatterns) {
    // The seed is constant and the generator's sequence is set by the C++ standard, so a failure
    // can be repeated.
    std::mt19937_64 random(0x7e55a41e);
    JsonObject doc;
    int mismatches = 0;
    for (int i = 0; i < 1000000; ++i) {
        uint64_t bits = random();
        double d;
        // Copying the bits reaches subnormals, infinities and NaNs as well as ordinary values.
        std::memcpy(&d, &bits, sizeof d);
        std::string ours = Ours(doc, d);
        std::string reference = Reference(d);
        if (ours != reference) {
            ++mismatches;
            if (mismatches <= 10)
                ADD_FAILURE() << reference << " written as " << ours;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(JsonNumberFormTest, DecimalTextsReadAsTheNearestDouble) {
    // Short and long digit strings, with and without a point and an exponent: the reading must
    // agree bit for bit with the standard library's correctly rounded conversion.
    std::mt19937_64 random(1234);
    JsonObject reader;
    for (int i = 0; i < 200000; ++i) {
        // Starts with 1 to 10, so there is no leading zero, which JSON forbids, and the value is
        // not zero.
        std::string digits = std::to_string(random() % 10 + 1);
        int length = static_cast<int>(random() % 20);
        for (int k = 0; k < length; ++k)
            digits.push_back(static_cast<char>('0' + random() % 10));
        std::string text = random() % 2 ? "-" : "";
        // With digits 123, point 1 gives 1.23, point 0 gives 0.123 with up to three more zeros
        // after the point, and point 3 gives the integer 123.
        size_t point = random() % (digits.size() + 1);
        if (point == digits.size() || random() % 3 == 0) {
            text += digits;
        } else if (point == 0) {
            text += "0." + std::string(random() % 4, '0') + digits;
        } else {
            text += digits.substr(0, point) + "." + digits.substr(point);
        }
        // Exponents from -30 to 30 on at most 21 digits stay far inside the range of double, so
        // from_chars sets expected each time.
        if (random() % 2)
            text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_TRUE(reader.Parse("{\"n\":" + text + "}")) << text;
        double read = reader.GetNumber("n");
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text;
    }
}

TEST(JsonNumberFormTest, WrittenNumbersReadBackExactly) {
    std::mt19937_64 random(42);
    JsonObject doc;
    JsonObject reader;
    for (int i = 0; i < 100000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaNs are written as null, which cannot give the number back.
        if (!std::isfinite(d))
            continue;
        ASSERT_TRUE(reader.Parse("{\"n\":" + Ours(doc, d) + "}"));
        ASSERT_EQ(reader.GetNumber("n"), d == 0 ? 0.0 : d) << Ours(doc, d);
    }
}

}  // namespace
}  // namespace tessarin
