// HTTP requests routed through the core, made with libcurl on a thread of their own so a slow
// server never holds up other core work. Requests are kept per URL in the order they were
// handed over; the status of a URL is that of its oldest request, and a finished outcome is
// handed out once, after which the next request to that URL answers.

#include "generated_operations.h"
#include "sim_config.h"
#include "sim_core.h"
#include "sim_options.h"
#include "sim_subsystems.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lvsim {

namespace ops = lv::ops;

namespace {

constexpr long kDefaultTimeoutMs = 30000;
constexpr const char *kRunning = " ";

struct HttpRequest
{
    std::string url;
    std::string method;
    std::optional<std::string> body;
    json headers; // object of texts
    long timeoutMs = kDefaultTimeoutMs;
    bool valid = true;
    // Filled on the HTTP thread, read under the client's mutex once done.
    bool done = false;
    std::optional<std::string> outcome; // null: failed
    // Used by the HTTP thread only.
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    std::string responseBody;
    json responseHeaders = json::object();
};

using RequestPtr = std::shared_ptr<HttpRequest>;

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<HttpRequest *>(user)->responseBody.append(data, size * count);
    return size * count;
}

std::string trimmed(std::string s)
{
    const auto notSpace = [](unsigned char c) {
        return c != ' ' && c != '\t' && c != '\r' && c != '\n';
    };
    while (!s.empty() && !notSpace(s.back()))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && !notSpace(s[start]))
        ++start;
    return s.substr(start);
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *req = static_cast<HttpRequest *>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        req->responseHeaders = json::object(); // a new response (after 100 Continue)
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        req->responseHeaders[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

// A header that would break the request apart is refused rather than sent.
bool safeHeaderPart(const std::string &s)
{
    return s.find_first_of("\r\n") == std::string::npos;
}

class HttpClient
{
public:
    HttpClient()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        m_thread = std::thread([this] { loop(); });
    }

    ~HttpClient()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        curl_multi_cleanup(m_multi);
    }

    void start(RequestPtr req)
    {
        {
            std::lock_guard lock(m_mutex);
            m_byUrl[req->url].push_back(req);
            m_incoming.push_back(req);
        }
        curl_multi_wakeup(m_multi);
    }

    // " " while the oldest request to url runs, null when it failed (or none was made), the
    // envelope otherwise.
    std::optional<std::string> status(const std::string &url)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_byUrl.find(url);
        if (it == m_byUrl.end() || it->second.empty())
            return std::nullopt;
        RequestPtr front = it->second.front();
        if (!front->done)
            return kRunning;
        it->second.pop_front();
        if (it->second.empty())
            m_byUrl.erase(it);
        return front->outcome;
    }

    // Requests still running keep running; their outcomes are simply no longer asked for.
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_byUrl.clear();
    }

private:
    void loop()
    {
        for (;;) {
            std::deque<RequestPtr> incoming;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                incoming.swap(m_incoming);
            }
            for (auto &req : incoming)
                begin(req);
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg == CURLMSG_DONE)
                    finish(msg->easy_handle, msg->data.result);
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        for (auto &[easy, req] : m_active) {
            curl_multi_remove_handle(m_multi, easy);
            curl_easy_cleanup(easy);
            curl_slist_free_all(req->headerList);
        }
        m_active.clear();
    }

    void begin(const RequestPtr &req)
    {
        CURL *easy = req->valid ? curl_easy_init() : nullptr;
        if (!easy) {
            complete(req, std::nullopt);
            return;
        }
        req->easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, req->url.c_str());
        // Only the web's own schemes: a URL from outside must not reach files or other services.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, req->timeoutMs);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, req.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, req.get());
        bool headersOk = true;
        for (const auto &[name, value] : req->headers.items()) {
            if (!value.is_string() || name.empty() || !safeHeaderPart(name) ||
                !safeHeaderPart(value.get<std::string>())) {
                headersOk = false;
                break;
            }
            req->headerList = curl_slist_append(req->headerList,
                                                (name + ": " + value.get<std::string>()).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, req->headerList);
        const std::string &m = req->method;
        bool methodOk = true;
        if (m == "get") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (m == "post" || m == "put" || m == "delete") {
            if (m != "post")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m == "put" ? "PUT" : "DELETE");
            if (req->body || m == "post") {
                const std::string &body = req->body ? *req->body : std::string();
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
                curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
            }
        } else {
            methodOk = false;
        }
        if (!headersOk || !methodOk || curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            curl_slist_free_all(req->headerList);
            req->headerList = nullptr;
            complete(req, std::nullopt);
            return;
        }
        m_active[easy] = req;
    }

    void finish(CURL *easy, CURLcode result)
    {
        auto it = m_active.find(easy);
        if (it == m_active.end())
            return;
        RequestPtr req = it->second;
        m_active.erase(it);
        std::optional<std::string> outcome;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (result == CURLE_OK && status > 0) {
            const json envelope = {{"status_code", status},
                                   {"headers", req->responseHeaders},
                                   {"body", req->responseBody}};
            outcome = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        curl_multi_remove_handle(m_multi, easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(req->headerList);
        req->headerList = nullptr;
        complete(req, std::move(outcome));
    }

    void complete(const RequestPtr &req, std::optional<std::string> outcome)
    {
        std::lock_guard lock(m_mutex);
        req->outcome = std::move(outcome);
        req->done = true;
        req->responseBody.clear();
    }

    CURLM *m_multi = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::deque<RequestPtr> m_incoming;
    std::map<std::string, std::deque<RequestPtr>> m_byUrl;
    std::map<CURL *, RequestPtr> m_active; // HTTP thread only
};

HttpClient &client()
{
    static HttpClient c;
    return c;
}

// The call record keeps requests, but not the bearer token nor a password sent in a body.
void redactRequest(json &args)
{
    if (args.size() > 3 && args[3].is_string()) {
        json headers = json::parse(args[3].get<std::string>(), nullptr, false);
        if (headers.is_object()) {
            for (auto &[name, value] : headers.items())
                if (name == "Authorization" || name == "authorization")
                    value = "<redacted>";
            args[3] = headers.dump();
        }
    }
    if (args.size() > 2 && args[2].is_string()) {
        const json body = json::parse(args[2].get<std::string>(), nullptr, false);
        if (body.is_object())
            for (const auto &[name, value] : body.items())
                if (isSecretKey(name) || name == "verificationCode" || name == "tfaCode" ||
                    name == "secret")
                    args[2] = "<redacted>";
    }
}

} // namespace

void installHttpHandlers()
{
    setInlineHandler(ops::main_http_request, [](const Request &r) -> json {
        auto req = std::make_shared<HttpRequest>();
        req->url = r.text(0);
        req->method = r.text(1);
        if (r.args.size() > 2 && r.args[2].is_string())
            req->body = r.args[2].get<std::string>();
        // Headers are a JSON object of texts; "" means none. Anything else fails the request
        // (its status answers null) instead of being sent half-understood.
        const std::string headerText = r.text(3);
        req->headers =
            headerText.empty() ? json::object() : json::parse(headerText, nullptr, false);
        const json timeout = configValue("http_timeout_ms", kDefaultTimeoutMs);
        if (timeout.is_number_integer() && timeout.get<long>() > 0)
            req->timeoutMs = timeout.get<long>();
        if (!req->headers.is_object()) {
            req->headers = json::object();
            req->valid = false;
        }
        client().start(req);
        return nullptr;
    });
    setInlineHandler(ops::main_get_http_status, [](const Request &r) -> json {
        const std::optional<std::string> status = client().status(r.text(0));
        return status ? json(*status) : json();
    });
    setCallRedactor(ops::main_http_request, redactRequest);
    onReset([] { client().forget(); });
}

} // namespace lvsim
