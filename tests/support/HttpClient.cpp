/*
 * Performs one blocking HTTP exchange through libcurl. Send turns the call into options of a fresh
 * handle; while curl_easy_perform runs, libcurl passes header lines to OnHeader and body pieces to
 * OnBody, which fill the same local THttpReply. The status code is read from the handle
 * afterwards.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace ow::test {

namespace {
// One body can arrive in several calls, so each piece is appended. Returning a count other than
// the one given would abort the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* reply)
{
    static_cast<THttpReply*>(reply)->Body.append(data, size * count);
    return size * count;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* replyPtr)
{
    auto* reply = static_cast<THttpReply*>(replyPtr);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {  // a new response (after a redirect or 100 Continue)
        reply->StatusLine = std::string(line);
        reply->Headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // "Content-Type: text/html" is stored as "Content-Type" and "text/html". The blank line
        // that ends the headers has no colon and is dropped.
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        reply->Headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}
} // namespace

THttpReply Send(const THttpCall& ACall)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    THttpReply reply;
    curl_slist* headers = nullptr;
    for (const auto& header : ACall.Headers)
        headers = curl_slist_append(headers, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, ACall.Url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ACall.TimeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);
    if (!ACall.CaFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ACall.CaFile.c_str());
    if (ACall.DecodeContent)
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // A GET with a body also needs its method named, because POSTFIELDS alone would turn the
    // request into a POST.
    if (ACall.Method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (ACall.Method != "GET" || ACall.Body)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, ACall.Method.c_str());
    if (ACall.Body) {
        // libcurl keeps only this pointer, so the body must live until the transfer ends. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, ACall.Body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ACall.Body->size()));
    }
    CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("HTTP request failed: ") + curl_easy_strerror(result));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.Status);
    return reply;
}

} // namespace ow::test
