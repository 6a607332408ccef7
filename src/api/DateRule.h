#pragma once
// The date texts that a row save accepts: ISO 8601 dates, optionally with a time and a zone,
// turned into the server's local date-time.
#include "platform/system/DateTime.h"
#include "platform/system/Exceptions.h"

#include <optional>
#include <string_view>

namespace ow::api {

// A date text that is not blank and not a date; the message names the part that does not read:
// "Invalid date string: ", "Invalid time string: " or "Invalid time Offset string: ", followed
// by the whole text.
OW_DECLARE_EXCEPTION(EDateTimeException, Exception);

// YYYY-MM-DD or YYYYMMDD, optionally "T" and hh:mm, hh:mm:ss or hh:mm:ss with a fraction after
// "." or "," (also without the colons), the time optionally followed by "Z", +hh:mm, +hhmm or
// +hh (or "-"). Nothing may come before or after. A date alone is that calendar date, a time
// without zone is local time, a zoned time is converted to local time.
TDateTime IsoTextToLocalDateTime(std::string_view AText);

// None for a text that is empty or holds only blanks and control characters; otherwise the text,
// untrimmed, read by IsoTextToLocalDateTime.
std::optional<TDateTime> ParseDateOrZero(std::string_view AText);

} // namespace ow::api
