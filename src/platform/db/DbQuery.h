#pragma once
// A statement with named parameters (":NAME") on a TDbConnection, run as a server-side prepared
// statement: values are always bound, never spliced into the SQL text. A row-returning statement
// is opened and read row by row, its fields by column name; others are executed.
#include "platform/db/DbConnection.h"
#include "platform/system/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql_stmt;

namespace ow::db {

class TDbParam {
public:
    enum class TKind { Unset, Text, DateTime, Null };

    explicit TDbParam(std::string AName) : FName(std::move(AName)) {}

    const std::string& Name() const noexcept { return FName; }
    TKind Kind() const noexcept { return FKind; }
    const std::string& Text() const noexcept { return FText; }
    TDateTime DateTime() const noexcept { return FDateTime; }

    void SetText(std::string AText);
    void SetDateTime(TDateTime AValue) noexcept;
    void SetNull() noexcept;
    void Clear() noexcept;  // back to no value: running the statement then fails

private:
    std::string FName;
    TKind FKind = TKind::Unset;
    std::string FText;
    TDateTime FDateTime;
};

class TDbQuery {
public:
    // A query bound to no connection can hold SQL and parameters but not run.
    explicit TDbQuery(TDbConnection* AConnection = nullptr);
    ~TDbQuery();
    TDbQuery(const TDbQuery&) = delete;
    TDbQuery& operator=(const TDbQuery&) = delete;

    TDbConnection* Connection() const noexcept { return FConnection; }

    // Closes the query. A changed text takes new parameters, all without a value; the same text
    // keeps the parameters and the prepared statement.
    void SetSql(std::string_view ASql);
    // The lines joined by line breaks.
    void SetSqlLines(std::initializer_list<std::string_view> ALines);
    const std::string& Sql() const noexcept { return FSql; }

    const std::vector<TDbParam>& Params() const noexcept { return FParams; }
    // By name without regard to case; throws EDbError when the text has no such parameter.
    TDbParam& ParamByName(std::string_view AName);

    // Runs a row-returning statement and stands on its first row (or at the end when there is
    // none). Connects first when the connection is closed. Throws EDbError; after an error the
    // query is closed, and the connection closed too when the link is broken.
    void Open();
    // Off (the default): Open reads the whole result, so the link is free again at once and a
    // failure mid-way is seen before the first row is used. On: rows come off the link as Next()
    // moves on, so a large result is never held whole while the caller builds from it, and the
    // caller works while the server still sends; a failure mid-way surfaces in Next(). While
    // such a result is open the link is busy: a statement of another query on the same
    // connection first closes it, discarding the rows not read.
    void SetStreaming(bool AStreaming) noexcept { FStreaming = AStreaming; }
    bool Streaming() const noexcept { return FStreaming; }
    // Runs a statement that returns no rows, such as one that changes data; the session is in
    // strict mode for it.
    void Execute();
    // Discards the result; the prepared statement stays for the next run.
    void Close() noexcept;
    bool Active() const noexcept { return FActive; }

    bool Eof() const noexcept { return FEof; }
    // The next row of the result; throws EDbError when the server fails mid-way.
    void Next();
    // Rows changed by the last Execute.
    std::uint64_t RowsAffected() const noexcept { return FRowsAffected; }

    // Columns of the open result. The index of a column name, without regard to case; throws
    // EDbError when there is no such column.
    std::size_t FieldIndex(std::string_view AName) const;
    const std::vector<std::string>& FieldNames() const noexcept { return FFieldNames; }

    // The current row's field: as text (NULL gives the empty text), as date-time (NULL, or a
    // value that names no day, gives none), or whether it is NULL.
    std::string AsString(std::size_t AIndex) const;
    std::string AsString(std::string_view AName) const { return AsString(FieldIndex(AName)); }
    // The same, into a text of the caller's, which keeps its memory resource.
    void ReadString(std::size_t AIndex, std::pmr::string& AText) const;
    std::optional<TDateTime> AsDateTime(std::size_t AIndex) const;
    std::optional<TDateTime> AsDateTime(std::string_view AName) const { return AsDateTime(FieldIndex(AName)); }
    bool IsNull(std::size_t AIndex) const;
    bool IsNull(std::string_view AName) const { return IsNull(FieldIndex(AName)); }

private:
    friend class TDbConnection;
    struct TResult;

    // Once more on a new link when the kept one broke before anything ran on it.
    void Run(bool AExpectRows);
    void RunOnce(bool AExpectRows);
    // Whether a statement kept from an earlier request still names the columns its result has.
    bool KeptColumnsCurrent() const noexcept;
    void Prepare();
    void BindParameters();
    void BindResult();
    void Fetch();
    [[noreturn]] void Fail();
    [[noreturn]] void Fail(const std::string& AMessage, unsigned AErrorNumber, const char* ASqlState);
    // Called by the connection before it closes its link.
    void ReleaseStatement() noexcept;
    std::string_view FieldBytes(std::size_t AIndex) const;
    // The field as text; a date is written into ADate.
    std::string_view FieldText(std::size_t AIndex, char (&ADate)[16]) const;

    TDbConnection* FConnection;
    std::string FSql;
    std::vector<TDbParam> FParams;
    std::string FPreparedSql;                  // with "?" in place of the names
    std::vector<std::string> FPlaceholders;    // the parameter of each "?"
    st_mysql_stmt* FStatement = nullptr;
    std::uint64_t FStatementGeneration = 0;
    bool FPreparedOnServer = false;
    bool FStatementKept = false;  // prepared in an earlier request
    bool FPreparedWithMode = false;  // with the connection's strict-mode prefix
    bool FStreaming = false;
    bool FActive = false;
    bool FEof = true;
    std::uint64_t FRowsAffected = 0;
    std::vector<std::string> FFieldNames;
    std::unique_ptr<TResult> FResult;
};

} // namespace ow::db
