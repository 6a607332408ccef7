// The date rule of a row save: any text as a date. A text either is refused with the rule's own
// error or gives a date-time that the database binding can take apart.
#include "FuzzCheck.h"

#include "api/DateRule.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone far from UTC, with daylight saving, takes zoned times past the ends of the calendar
    // and through the hours a change skips or repeats; TZ chooses another.
    setenv("TZ", "<+14>-14<+15>,M3.5.0/2,M10.5.0/3", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
    std::optional<ow::TDateTime> date;
    try {
        date = ow::api::ParseDateOrZero(text);
    } catch (const ow::api::EDateTimeException& error) {
        // The message ends with the text, up to a zero byte, where what() ends.
        ow::fuzz::Check(std::string_view(error.what()).ends_with(text.substr(0, text.find('\0'))));
        return 0;
    }
    if (!date)
        return 0;
    ow::fuzz::Check(date->IsValid());
    ow::TDateTime::TDate day;
    ow::TDateTime::TTime time;
    date->Decode(day, time);
    ow::fuzz::Check(ow::TDateTime::IsValidDate(day.Year, day.Month, day.Day));
    ow::fuzz::Check(ow::TDateTime::IsValidTime(time.Hour, time.Minute, time.Second, time.Millisecond));
    return 0;
}
