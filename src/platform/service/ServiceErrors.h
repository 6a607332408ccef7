#pragma once
// The errors that the service framework itself answers with.
#include "platform/service/HttpException.h"

#include <string_view>

namespace ow::service::errors {

// 404 "UrlInfoError".
EHttpException UnknownPath(std::string_view APath);
// 400 "MissingParameter".
EHttpException MissingParameter(std::string_view AName);
// 400 "InvalidParameter": a query value that does not convert to the parameter's type.
EHttpException InvalidParameter(std::string_view AName, std::string_view AValue);
// 400 "InvalidHeaderValue".
EHttpException InvalidHeaderValue(std::string_view AHeader, std::string_view AValue);
// 400 "InvalidJson" with the parser's or reader's message.
EHttpException InvalidJson(std::string_view AMessage);
// 415 "UnsupportedMediaType".
EHttpException UnsupportedMediaType(std::string_view AMediaType);
// 404 "EntityNotFound": an operation with an object result returned none.
EHttpException EntityNotFound();

} // namespace ow::service::errors
