/*
 * Checks TDateTime, which holds a moment as a double: the days since 1899-12-30, with the time of
 * day as the fraction. The tests take it to calendar parts and back, to ISO text and back, and
 * over the edges of the calendar. A bad number can be held and asked about with IsValid, while
 * building from bad parts or writing a bad value throws EConvertError. Parsing reports bad text by
 * returning no value.
 */
#include "platform/system/DateTime.h"
#include "platform/system/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using ow::TDateTime;

TEST(DateTime, CalendarConversionsRoundTrip)
{
    struct TCase {
        double Value;
        TDateTime::TDate Date;
        TDateTime::TTime Time;
    };
    // In -1.25 the whole part -1 gives 1899-12-29 and the fraction counts forward from that
    // midnight, giving 06:00. The last value is built from 1 hour, 2 minutes and 3.5 seconds.
    const TCase cases[] = {
        {0, {1899, 12, 30}, {}},
        {1, {1899, 12, 31}, {}},
        {45356, {2024, 3, 5}, {}},
        {45356.5, {2024, 3, 5}, {12, 0, 0, 0}},
        {45351.75, {2024, 2, 29}, {18, 0, 0, 0}},    // leap day
        {-1.25, {1899, 12, 29}, {6, 0, 0, 0}},       // before the epoch the fraction still runs forward
        {-693593, {1, 1, 1}, {}},
        {2958465, {9999, 12, 31}, {}},
        {36526 + (1.0 + 2.0 / 60 + 3.5 / 3600) / 24, {2000, 1, 1}, {1, 2, 3, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        TDateTime value(c.Value);
        auto date = value.Date();
        auto time = value.Time();
        EXPECT_EQ(date.Year, c.Date.Year);
        EXPECT_EQ(date.Month, c.Date.Month);
        EXPECT_EQ(date.Day, c.Date.Day);
        EXPECT_EQ(time.Hour, c.Time.Hour);
        EXPECT_EQ(time.Minute, c.Time.Minute);
        EXPECT_EQ(time.Second, c.Time.Second);
        EXPECT_EQ(time.Millisecond, c.Time.Millisecond);
        // The tolerance is in days: 1e-9 is about 0.09 milliseconds, well under the smallest unit
        // kept.
        EXPECT_NEAR(TDateTime::FromParts(c.Date, c.Time).Value(), c.Value, 1e-9);
    }
}

TEST(DateTime, RoundsToTheMillisecondAcrossMidnight)
{
    // 0.4 milliseconds before midnight rounds up to a full day. The carry must reach the date,
    // giving March 6, and midnight is written without a time.
    TDateTime almostMidnight(45356 + (86'399'999.6 / 86'400'000.0));
    EXPECT_EQ(almostMidnight.ToIsoText(), "2024-03-06");
}

TEST(DateTime, RejectsImpossibleValues)
{
    EXPECT_THROW(TDateTime::FromDate(2023, 2, 29), ow::EConvertError);
    EXPECT_THROW(TDateTime::FromDate(2024, 13, 1), ow::EConvertError);
    EXPECT_THROW(TDateTime::FromDate(0, 1, 1), ow::EConvertError);
    EXPECT_THROW(TDateTime::FromDateTime(2024, 1, 1, 24, 0), ow::EConvertError);
    EXPECT_FALSE(TDateTime(std::numeric_limits<double>::quiet_NaN()).IsValid());
    EXPECT_FALSE(TDateTime(1e300).IsValid());
    // Constructing from infinity does not throw; the error comes when the calendar text is asked
    // for.
    EXPECT_THROW(TDateTime(std::numeric_limits<double>::infinity()).ToIsoText(), ow::EConvertError);
    // 2000 is divisible by 400 and so a leap year; 1900 is divisible by 100 only and is not.
    EXPECT_TRUE(TDateTime::IsValidDate(2000, 2, 29));
    EXPECT_FALSE(TDateTime::IsValidDate(1900, 2, 29));
}

TEST(DateTime, IsoTextFormsAndParsing)
{
    struct TCase {
        const char* Text;
        std::optional<double> Value;  // nullopt: not accepted
    };
    // A fourth fraction digit is accepted but does not count: .2504 must give 250 milliseconds, as
    // the tolerance below is finer than the 0.4 left over.
    const TCase cases[] = {
        {"2024-03-05", 45356},
        {"2024-03-05T12:00", 45356.5},
        {"2024-03-05T12:00:30", 45356.5 + 30.0 / 86400},
        {"2024-03-05T12:00:00.250", 45356.5 + 0.25 / 86400},
        {"2024-03-05T12:00:00.2504", 45356.5 + 0.25 / 86400},
        {"1899-12-30", 0},
        {"2024-03-05 ", std::nullopt},
        {" 2024-03-05", std::nullopt},
        {"2024-3-5", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-03-05T25:00", std::nullopt},
        {"2024-03-05T12", std::nullopt},
        {"2024-03-05T12:00:00.", std::nullopt},
        {"2024-03-05T12:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto parsed = TDateTime::TryParseIsoText(c.Text);
        // Stops the test on a mismatch, because parsed is dereferenced next.
        ASSERT_EQ(parsed.has_value(), c.Value.has_value());
        if (c.Value) {
            EXPECT_NEAR(parsed->Value(), *c.Value, 1e-9);
        }
    }
    // What the writer produces reads back to the same text.
    for (const char* text : {"2024-03-05", "2024-03-05T12:00", "2024-03-05T12:00:30", "2024-03-05T23:59:59.999",
                             "0001-01-01T00:00:00.001"}) {
        auto parsed = TDateTime::TryParseIsoText(text);
        ASSERT_TRUE(parsed) << text;
        // Holds because each text is already in the shortest form: the writer leaves out a time,
        // seconds or milliseconds that are zero.
        EXPECT_EQ(parsed->ToIsoText(), text);
    }
}
