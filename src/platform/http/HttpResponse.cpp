/*
 * Holds the response while it is built: a status with its reason, headers, and one body that is
 * bytes, a file region or a stream. Setting a body replaces the former one, and its kind decides
 * whether a length can be told before sending.
 */
#include "platform/http/HttpResponse.h"

#include "platform/http/HttpStatus.h"

#include <unistd.h>

namespace ow::http {

TFileBody TFileBody::FromDescriptor(int AFd, std::uint64_t ALength)
{
    TFileBody body;
    // Ownership of AFd passes to the shared holder here, so the caller must not close it. Offset
    // stays 0: the region begins at the start of the file.
    body.Fd = std::make_shared<const TFileDescriptor>(AFd);
    body.Length = ALength;
    return body;
}

void THttpResponse::SetStatus(int AStatusCode)
{
    FStatusCode = AStatusCode;
    FReason = ReasonPhrase(AStatusCode);
}

void THttpResponse::SetBody(std::string ABytes, std::string AContentType)
{
    FBody = std::move(ABytes);
    Headers.Set("Content-Type", std::move(AContentType));
}

std::optional<std::uint64_t> THttpResponse::KnownLength() const noexcept
{
    if (auto* text = std::get_if<std::string>(&FBody))
        return text->size();
    if (auto* file = std::get_if<TFileBody>(&FBody))
        return file->Length;
    return std::nullopt;
}

std::string_view THttpResponse::BodyText() const noexcept
{
    auto* text = std::get_if<std::string>(&FBody);
    return text ? std::string_view(*text) : std::string_view();
}

void THttpResponse::RunHeadersCallbacks()
{
    if (FHeadersSent)
        return;
    // Set before the callbacks run, so one that calls back into this method returns at once
    // instead of recursing.
    FHeadersSent = true;
    // Let go once run: they may hold what the request used, which must not wait for the end of
    // a slow download.
    const auto callbacks = std::move(FOnHeaders);
    FOnHeaders.clear();
    for (const auto& callback : callbacks)
        callback(*this);
}

void THttpResponse::SetMethodNotAllowed(std::string AAllow)
{
    SetStatus(405);
    Headers.Set("Allow", std::move(AAllow));
    Headers.Remove("Content-Type");
    FBody = std::string();
}

void THttpResponse::Reset()
{
    // FHeadersSent is left as it is, so a reset after sending does not let callbacks run a second
    // time.
    SetStatus(200);
    Headers.Clear();
    FBody = std::string();
}

} // namespace ow::http
