#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ow::db {

// SQL text with named parameters (":NAME") turned into the "?" placeholders of a prepared
// statement. Colons inside quoted texts, quoted identifiers and comments are no parameters, nor
// is "::" or ":=".
struct TPositionalSql {
    std::string Sql;
    // The parameter of each placeholder, in order; a name used twice appears twice.
    std::vector<std::string> Placeholders;
    // Each distinct name once, in the order of first use.
    std::vector<std::string> Names;
};

TPositionalSql ToPositionalSql(std::string_view ASql);

} // namespace ow::db
