/*
 * Runs SQL with named parameters as prepared statements of the MySQL client library and hands out
 * the rows field by field. SetSql turns the names into "?" and sets up the parameters; Open and
 * Execute both go through Run and RunOnce, which ready the link, get a statement, bind the values
 * and execute. Rows then pass from Fetch into the buffers of TResult, from which the field readers
 * take them. The statement outlives the result: Close drops only the rows, so the next run of the
 * same text can skip preparing. Errors of the client library go through Fail, which releases the
 * statement before it throws.
 */
#include "platform/db/DbQuery.h"
#include "platform/system/AsciiText.h"

#include "platform/db/DbError.h"
#include "platform/db/SqlParameters.h"

#include <mysql.h>
#include <errmsg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ow::db {

namespace {

// Fields arrive as text; most fit here, longer ones are fetched again at their length. A
// streamed result has no longest value to size by, only the column's declared length.
constexpr std::size_t MinFieldBuffer = 64;
constexpr std::size_t MaxStreamedFieldBuffer = 1024;

// "YYYY-MM-DD", optionally " hh:mm:ss" and a fraction: how the client library writes DATE,
// DATETIME and TIMESTAMP values as text.
std::optional<TDateTime> ParseSqlDateTime(std::string_view AText)
{
    TDateTime::TDate date;
    TDateTime::TTime time;
    if (!ReadDigits(AText, 4, date.Year) || !Skip(AText, '-') || !ReadDigits(AText, 2, date.Month) ||
        !Skip(AText, '-') || !ReadDigits(AText, 2, date.Day))
        return std::nullopt;
    if (Skip(AText, ' ') || Skip(AText, 'T')) {
        if (!ReadDigits(AText, 2, time.Hour) || !Skip(AText, ':') || !ReadDigits(AText, 2, time.Minute) ||
            !Skip(AText, ':') || !ReadDigits(AText, 2, time.Second))
            return std::nullopt;
        if (Skip(AText, '.')) {
            // Digits past the third add nothing because the scale has reached zero: ".5" gives 500
            // ms, ".123456" gives 100 + 20 + 3 = 123 ms.
            int scale = 100;
            while (!AText.empty() && AText.front() >= '0' && AText.front() <= '9') {
                time.Millisecond += (AText.front() - '0') * scale;
                scale /= 10;
                AText.remove_prefix(1);
            }
        }
    }
    // Text left over after the last part read rejects the whole value, so a date followed by
    // anything but a complete time gives none.
    if (!AText.empty() || !TDateTime::IsValidDate(date.Year, date.Month, date.Day) ||
        !TDateTime::IsValidTime(time.Hour, time.Minute, time.Second, time.Millisecond))
        return std::nullopt;  // zero dates among them
    return TDateTime::FromParts(date, time);
}

} // namespace

void TDbParam::SetText(std::string AText)
{
    FText = std::move(AText);
    FKind = TKind::Text;
}

void TDbParam::SetDateTime(TDateTime AValue) noexcept
{
    FDateTime = AValue;
    FKind = TKind::DateTime;
}

void TDbParam::SetNull() noexcept
{
    FKind = TKind::Null;
}

// The date-time is left as it was: RunOnce goes by the kind alone when it picks the value to bind.
void TDbParam::Clear() noexcept
{
    FKind = TKind::Unset;
    FText.clear();
}

// The row buffers of one open result. Binds holds raw pointers into Columns, so Columns must keep
// its size once Bind has run, and a column whose Buffer is resized must be bound again.
struct TDbQuery::TResult {
    struct TColumn {
        std::vector<char> Buffer;
        unsigned long Length = 0;
        my_bool IsNull = 0;
        my_bool Truncated = 0;
        // A DATE column arrives as its parts: the client library would write each as text with
        // sprintf, a tenth of the time of reading a task row, only for the caller to parse it.
        bool Date = false;
        MYSQL_TIME Time{};
    };
    std::vector<TColumn> Columns;
    std::vector<MYSQL_BIND> Binds;

    void Bind(std::size_t AIndex)
    {
        TColumn& column = Columns[AIndex];
        MYSQL_BIND& bind = Binds[AIndex];
        bind = MYSQL_BIND{};
        if (column.Date) {
            bind.buffer_type = MYSQL_TYPE_DATE;
            bind.buffer = &column.Time;
            bind.buffer_length = sizeof column.Time;
        } else {
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = column.Buffer.data();
            bind.buffer_length = column.Buffer.size();
        }
        // The library writes these three on fetching: the full length of the value even when the
        // buffer was too short, whether it is NULL, and whether it was cut off.
        bind.length = &column.Length;
        bind.is_null = &column.IsNull;
        bind.error = &column.Truncated;
    }
};

TDbQuery::TDbQuery(TDbConnection* AConnection) : FConnection(AConnection)
{
    if (FConnection)
        FConnection->Attach(this);
}

TDbQuery::~TDbQuery()
{
    // Detaching comes first, while the query still owns its statement; what it still holds
    // afterwards is closed below.
    if (FConnection)
        FConnection->Detach(this);  // which may keep the statement on a kept link
    ReleaseStatement();
}

void TDbQuery::SetSql(std::string_view ASql)
{
    Close();
    // The comparison is exact, so a change of case or spacing alone counts as a new text and drops
    // the parameter values.
    if (ASql == FSql)
        return;
    // The old statement has to go while FPreparedSql still holds its text, since that text is what
    // Prepare asks the connection for when it looks for a kept statement.
    if (FConnection)
        FConnection->KeepStatement(*this, false);  // a pooled link keeps it for a later request
    else
        ReleaseStatement();
    TPositionalSql positional = ToPositionalSql(ASql);
    FSql = std::string(ASql);
    FPreparedSql = std::move(positional.Sql);
    FPlaceholders = std::move(positional.Placeholders);
    // One parameter for each distinct name, but one placeholder for each "?": "A = :Id OR B = :ID"
    // makes a single parameter Id and the placeholders Id and ID, which ParamByName both leads to
    // it.
    FParams.clear();
    for (auto& name : positional.Names)
        FParams.emplace_back(std::move(name));
}

void TDbQuery::SetSqlLines(std::initializer_list<std::string_view> ALines)
{
    std::string sql;
    for (std::string_view line : ALines) {
        // Tests the text so far, not the position: empty lines at the start leave no line break
        // behind. The breaks matter to the SQL, as a "--" or "#" comment runs to the end of its
        // line.
        if (!sql.empty())
            sql += '\n';
        sql += line;
    }
    SetSql(sql);
}

// The reference lasts until SetSql takes a different text, which rebuilds the list.
TDbParam& TDbQuery::ParamByName(std::string_view AName)
{
    for (TDbParam& param : FParams)
        if (EqualsNoCase(param.Name(), AName))
            return param;
    throw EDbError("Parameter \"" + std::string(AName) + "\" not found");
}

void TDbQuery::Open()
{
    Run(true);
}

void TDbQuery::Execute()
{
    Run(false);
}

// Leaves FStatement, its flags and FRowsAffected alone, so a closed query can run again without
// preparing, and the count of an Execute can still be read.
void TDbQuery::Close() noexcept
{
    if (FStatement && FActive)
        mysql_stmt_free_result(FStatement);
    FActive = false;
    FEof = true;
    FFieldNames.clear();
    FResult.reset();
}

void TDbQuery::ReleaseStatement() noexcept
{
    // The result is freed through the statement, so it has to go first.
    Close();
    if (FStatement) {
        mysql_stmt_close(FStatement);
        FStatement = nullptr;
    }
    FPreparedOnServer = false;
    FStatementKept = false;
}

// Repeats a run at most once, and only when the connection agrees that the link could be replaced;
// an error of the second run goes to the caller. By then Fail has released the old statement, so
// the second run gets one for the new link.
void TDbQuery::Run(bool AExpectRows)
{
    try {
        RunOnce(AExpectRows);
    } catch (const EDbError& error) {
        if (!FConnection || !FConnection->ReplaceBrokenLink(error, AExpectRows))
            throw;
        RunOnce(AExpectRows);
    }
}

// One complete attempt. The order matters: the own result and streams open on the link are ended
// before anything new is sent, and the link is connected before Prepare makes a statement on it.
void TDbQuery::RunOnce(bool AExpectRows)
{
    Close();
    if (!FConnection)
        throw EDbError("The query has no connection");
    FConnection->EndStreams();
    FConnection->Connect();
    FConnection->BeforeStatement();
    const std::string_view modePrefix = AExpectRows ? std::string_view() : FConnection->BeginChanges();
    // The prefix is part of the prepared text, so a statement prepared with it cannot serve a run
    // without it, nor the other way round.
    if (FPreparedOnServer && FPreparedWithMode != !modePrefix.empty())
        ReleaseStatement();  // prepared for the other kind of run
    Prepare();

    // The values must stay where the bindings point until the statement has run.
    std::vector<MYSQL_BIND> binds(FPlaceholders.size());
    // Sized in full before the loop, because the bindings store addresses of single elements and a
    // growing vector would move them.
    std::vector<unsigned long> lengths(FPlaceholders.size());
    std::vector<MYSQL_TIME> times(FPlaceholders.size());
    // Goes by placeholder, not by parameter: a name used twice in the text is bound twice from the
    // same value.
    for (std::size_t i = 0; i < FPlaceholders.size(); ++i) {
        const TDbParam& param = ParamByName(FPlaceholders[i]);
        MYSQL_BIND& bind = binds[i];
        switch (param.Kind()) {
        case TDbParam::TKind::Unset:
            throw EDbError("No value for parameter \"" + param.Name() + "\"");
        case TDbParam::TKind::Text:
            lengths[i] = param.Text().size();
            bind.buffer_type = MYSQL_TYPE_STRING;
            // The binding's pointer is not const because results use the same structure; for a
            // parameter the library only reads from it.
            bind.buffer = const_cast<char*>(param.Text().data());
            bind.buffer_length = lengths[i];
            bind.length = &lengths[i];
            break;
        case TDbParam::TKind::DateTime: {
            // Checked before Decode so that no parts are taken from an invalid value.
            if (!param.DateTime().IsValid())
                throw EDbError("Invalid date-time value for parameter \"" + param.Name() + "\"");
            TDateTime::TDate date;
            TDateTime::TTime time;
            param.DateTime().Decode(date, time);
            MYSQL_TIME& value = times[i];
            value = MYSQL_TIME{};
            value.year = static_cast<unsigned>(date.Year);
            value.month = static_cast<unsigned>(date.Month);
            value.day = static_cast<unsigned>(date.Day);
            value.hour = static_cast<unsigned>(time.Hour);
            value.minute = static_cast<unsigned>(time.Minute);
            value.second = static_cast<unsigned>(time.Second);
            // The library counts the fraction in microseconds: 250 ms becomes 250000.
            value.second_part = static_cast<unsigned long>(time.Millisecond) * 1000;
            value.time_type = MYSQL_TIMESTAMP_DATETIME;
            bind.buffer_type = MYSQL_TYPE_DATETIME;
            bind.buffer = &value;
            break;
        }
        case TDbParam::TKind::Null:
            bind.buffer_type = MYSQL_TYPE_NULL;
            break;
        }
    }
    // The bindings are made afresh even for a prepared statement, since those of the last run
    // pointed into vectors that ended with it.
    if (FPreparedOnServer) {
        if (!binds.empty() && mysql_stmt_bind_param(FStatement, binds.data()))
            Fail();
        if (mysql_stmt_execute(FStatement))
            Fail();
    } else {
        // Prepared and executed in one round trip (the library falls back to two on servers
        // that cannot); the parameters are bound before the server has counted them.
        unsigned count = static_cast<unsigned>(binds.size());
        mysql_stmt_attr_set(FStatement, STMT_ATTR_PREBIND_PARAMS, &count);
        if (!binds.empty() && mysql_stmt_bind_param(FStatement, binds.data()))
            Fail();
        // Declared outside the branch because sql may point into it until the statement has been
        // sent.
        std::string prefixed;
        std::string_view sql = FPreparedSql;
        if (!modePrefix.empty()) {
            prefixed.reserve(modePrefix.size() + FPreparedSql.size());
            prefixed.append(modePrefix).append(FPreparedSql);
            sql = prefixed;
        }
        if (mariadb_stmt_execute_direct(FStatement, sql.data(), sql.size()))
            Fail();
        // Set only after success, together with the mode; the next run compares that mode with its
        // own prefix.
        FPreparedOnServer = true;
        FPreparedWithMode = !modePrefix.empty();
    }
    FConnection->AfterStatement();
    // Has to come before BindResult, which takes the field names from the statement. Each repeat
    // has dropped one kept statement, and one made new by Prepare does not come through here.
    if (FStatementKept && mysql_stmt_field_count(FStatement) != 0 && !KeptColumnsCurrent()) {
        // Prepared before its table changed: read again through a statement of today's columns.
        mysql_stmt_free_result(FStatement);
        ReleaseStatement();
        return RunOnce(AExpectRows);
    }
    FRowsAffected = mysql_stmt_affected_rows(FStatement);
    // No columns, so there are no rows to bind. After Open the query counts as active but stands
    // at its end, as Close left FEof set.
    if (mysql_stmt_field_count(FStatement) == 0) {
        FActive = AExpectRows;
        return;
    }
    BindResult();
    // Execute has no use for rows; dropping them at once frees the link.
    if (!AExpectRows)
        Close();
}

// Makes FStatement usable on the current link: the own statement when it belongs to this link,
// else one the connection kept for the same text, else a new one. A new one is only initialised
// here; RunOnce prepares it as it executes it.
void TDbQuery::Prepare()
{
    if (FStatement && FStatementGeneration == FConnection->Generation())
        return;
    ReleaseStatement();
    FStatementKept = (FStatement = FConnection->TakeStatement(FPreparedSql)) != nullptr;
    if (FStatementKept) {
        FStatementGeneration = FConnection->Generation();
        FPreparedOnServer = true;
        FPreparedWithMode = false;  // a kept session is strict itself
        return;
    }
    FStatement = mysql_stmt_init(FConnection->Handle());
    if (!FStatement) {
        FConnection->Disconnect();
        throw EDbError("Out of memory", CR_OUT_OF_MEMORY);
    }
    FStatementGeneration = FConnection->Generation();
    FPreparedOnServer = false;
    // Makes mysql_stmt_store_result work out the longest value of each column, which BindResult
    // reads as max_length to size the buffers.
    const my_bool updateMaxLength = 1;
    mysql_stmt_attr_set(FStatement, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
}

bool TDbQuery::KeptColumnsCurrent() const noexcept
{
    // The server prepares a statement again when its tables change and sends the columns with
    // each result, but the client library renews only their types: a renamed column keeps its
    // old name in the statement. The columns of this result are the link's.
    const MYSQL* handle = FConnection->Handle();
    const unsigned count = mysql_stmt_field_count(FStatement);
    // Without both lists there is nothing to compare; answering false costs only a new prepare.
    if (!handle->fields || handle->field_count != count || !FStatement->fields)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& current = handle->fields[i];
        const MYSQL_FIELD& kept = FStatement->fields[i];
        if (current.name_length != kept.name_length || std::memcmp(current.name, kept.name, kept.name_length) != 0)
            return false;
    }
    return true;
}

// Turns an executed statement into an open result standing on its first row. Storing comes first
// because max_length is known only once all rows are here.
void TDbQuery::BindResult()
{
    if (!FStreaming && mysql_stmt_store_result(FStatement))
        Fail();
    // Set before the steps that can fail, so that the Close reached through Fail frees the result.
    FActive = true;
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> metadata(mysql_stmt_result_metadata(FStatement),
                                                               mysql_free_result);
    if (!metadata)
        Fail();
    const unsigned count = mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());
    FResult = std::make_unique<TResult>();
    FResult->Columns.resize(count);
    FResult->Binds.resize(count);
    FFieldNames.clear();
    FFieldNames.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // The names are copied because the metadata is freed when this method ends.
        FFieldNames.emplace_back(fields[i].name, fields[i].name_length);
        FResult->Columns[i].Date = fields[i].type == MYSQL_TYPE_DATE;
        // The extra byte and the minimum apply to both: a longest value of 10 gives 64 bytes, one
        // of 200 gives 201. A streamed column declared 4000 long is cut to 1024 and gives 1025.
        const std::size_t longest = FStreaming ? std::min<std::size_t>(fields[i].length, MaxStreamedFieldBuffer)
                                               : fields[i].max_length;
        FResult->Columns[i].Buffer.resize(std::max<std::size_t>(longest + 1, MinFieldBuffer));
        FResult->Bind(i);
    }
    if (mysql_stmt_bind_result(FStatement, FResult->Binds.data()))
        Fail();
    Fetch();
}

void TDbQuery::Next()
{
    if (!FActive || FEof)
        return;
    Fetch();
}

// Moves to the next row, filling the bound buffers. At the end only FEof changes: the query stays
// active, but reading a field then throws.
void TDbQuery::Fetch()
{
    const int status = mysql_stmt_fetch(FStatement);
    if (status == MYSQL_NO_DATA) {
        FEof = true;
        return;
    }
    if (status == 1)
        Fail();
    if (status == MYSQL_DATA_TRUNCATED) {
        for (std::size_t i = 0; i < FResult->Columns.size(); ++i) {
            auto& column = FResult->Columns[i];
            if (!column.Truncated)
                continue;
            // Length holds the full size of the cut value: for 3000 bytes in a buffer of 1025 it
            // is 3000, and the buffer grows to 3001. Growing may move the memory, so the column is
            // bound again before its value is fetched from offset 0.
            column.Buffer.resize(column.Length + 1);
            FResult->Bind(i);
            if (mysql_stmt_fetch_column(FStatement, &FResult->Binds[i], static_cast<unsigned>(i), 0))
                Fail();
        }
        // The grown buffers serve the rows that follow.
        if (mysql_stmt_bind_result(FStatement, FResult->Binds.data()))
            Fail();
    }
    FEof = false;
}

// Takes the statement's own error first, then the link's, which also covers failures with no
// statement at hand, and a general one when neither reports any.
void TDbQuery::Fail()
{
    if (FStatement && mysql_stmt_errno(FStatement) != 0)
        Fail(mysql_stmt_error(FStatement), mysql_stmt_errno(FStatement), mysql_stmt_sqlstate(FStatement));
    MYSQL* handle = FConnection ? FConnection->Handle() : nullptr;
    if (handle && mysql_errno(handle) != 0)
        Fail(mysql_error(handle), mysql_errno(handle), mysql_sqlstate(handle));
    Fail("Unknown database error", CR_UNKNOWN_ERROR, "HY000");
}

void TDbQuery::Fail(const std::string& AMessage, unsigned AErrorNumber, const char* ASqlState)
{
    // Built before the statement is released, because ASqlState may point into memory of that
    // statement.
    EDbError error(AMessage, AErrorNumber, ASqlState ? ASqlState : "HY000");
    // Never half-open: a statement that failed is prepared again, a broken link is dropped so
    // that the next statement connects anew.
    ReleaseStatement();
    if (FConnection && IsConnectionLost(AErrorNumber))
        FConnection->Disconnect();
    throw error;
}

// When two columns share a name, the first one is found; the later one can be read only by its
// index.
std::size_t TDbQuery::FieldIndex(std::string_view AName) const
{
    for (std::size_t i = 0; i < FFieldNames.size(); ++i)
        if (EqualsNoCase(FFieldNames[i], AName))
            return i;
    throw EDbError("Field \"" + std::string(AName) + "\" not found");
}

// The check of row and index that the other field readers rely on. The view points into the row
// buffer, so it holds only until the next fetch or Close. NULL and an empty text look alike here;
// IsNull tells them apart. For a DATE column the bytes mean nothing, as its value is in Time.
std::string_view TDbQuery::FieldBytes(std::size_t AIndex) const
{
    if (!FActive || FEof || !FResult)
        throw EDbError("The query has no current row");
    if (AIndex >= FResult->Columns.size())
        throw EDbError("Field index " + std::to_string(AIndex) + " out of range");
    const auto& column = FResult->Columns[AIndex];
    if (column.IsNull)
        return {};
    return {column.Buffer.data(), std::min<std::size_t>(column.Length, column.Buffer.size())};
}

// FieldBytes runs first for its checks even when its bytes are not used. For a date the view
// points into ADate, so the caller's array must live until the text is copied. The remainders keep
// each part to its width: 2024, 3 and 7 give "2024-03-07", ten characters and the closing zero in
// an array of 16.
std::string_view TDbQuery::FieldText(std::size_t AIndex, char (&ADate)[16]) const
{
    const std::string_view bytes = FieldBytes(AIndex);
    const auto& column = FResult->Columns[AIndex];
    if (!column.Date || column.IsNull)
        return bytes;
    // As the client library writes a DATE.
    const int length = std::snprintf(ADate, sizeof ADate, "%04u-%02u-%02u", column.Time.year % 10000,
                                     column.Time.month % 100, column.Time.day % 100);
    return {ADate, static_cast<std::size_t>(length)};
}

std::string TDbQuery::AsString(std::size_t AIndex) const
{
    char date[16];
    return std::string(FieldText(AIndex, date));
}

void TDbQuery::ReadString(std::size_t AIndex, std::pmr::string& AText) const
{
    char date[16];
    AText.assign(FieldText(AIndex, date));
}

// IsNull also checks the row and the index, so Columns can be indexed directly after it. Columns
// of other types than DATE are parsed from their text, and text that is no date gives none.
std::optional<TDateTime> TDbQuery::AsDateTime(std::size_t AIndex) const
{
    if (IsNull(AIndex))
        return std::nullopt;
    const auto& column = FResult->Columns[AIndex];
    if (!column.Date)
        return ParseSqlDateTime(FieldBytes(AIndex));
    const int year = static_cast<int>(column.Time.year), month = static_cast<int>(column.Time.month),
              day = static_cast<int>(column.Time.day);
    if (!TDateTime::IsValidDate(year, month, day))
        return std::nullopt;  // zero dates among them
    return TDateTime::FromDate(year, month, day);
}

bool TDbQuery::IsNull(std::size_t AIndex) const
{
    FieldBytes(AIndex);  // checks the row and the index
    return FResult->Columns[AIndex].IsNull != 0;
}

} // namespace ow::db
