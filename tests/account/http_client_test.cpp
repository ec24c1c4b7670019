/*
 * Drives platform::http_send against a local FakeBackend and checks how each exchange is
 * classified: Success, StatusFailure for an answered error status, or TransportFailure for
 * everything else. Each failure's description starts with the requested URL. The tests cover the
 * https-only rule with its loopback exceptions, the stall timeout and the whole-request deadline,
 * and the rule that redirects are followed only within the origin. quick() keeps every timeout
 * short so that the failing cases end within seconds.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "backend/fake_backend.h"

namespace tavrine::test {
namespace {

using namespace std::chrono_literals;
using platform::http_json_body;
using platform::http_origin;
using platform::http_send;
using platform::HttpOptions;
using platform::HttpOutcome;
using platform::HttpRequest;
using platform::HttpResponse;

// A 1 s stall and 2 s connect timeout; the 4 s bound in the silent-answer test rests on these.
HttpOptions quick() {
    HttpOptions options;
    options.stall_timeout = 1s;
    options.connect_timeout = 2000ms;
    return options;
}

// Carries an apikey header and a JSON body so the redirect test can check that both are sent again
// after a 307.
HttpRequest post(const std::string& url) {
    return HttpRequest{"POST", url, {{"apikey", "k"}, {"Content-Type", "application/json"}}, R"({"a":1})"};
}

TEST(HttpClient, TellsSuccessFromStatusAndTransportFailure) {
    FakeBackend backend;
    backend.script("POST", "/ok", {Reply::json(201, {{"a", 1}})});
    backend.script("POST", "/bad", {Reply::json(422, {{"msg", "no"}})});
    auto ok = http_send(post(backend.url() + "/ok"), quick());
    EXPECT_EQ(ok.outcome, HttpOutcome::Success);
    EXPECT_EQ(ok.status, 201);
    EXPECT_EQ(http_json_body(ok).value()["a"], 1);

    // The description keeps the query string ("?x=1") and appends ": status code 422"; the error
    // body is kept as sent.
    auto bad = http_send(post(backend.url() + "/bad?x=1"), quick());
    EXPECT_EQ(bad.outcome, HttpOutcome::StatusFailure);
    EXPECT_EQ(bad.status, 422);
    EXPECT_EQ(bad.body, R"({"msg":"no"})");
    EXPECT_EQ(bad.description, backend.url() + "/bad?x=1: status code 422");

    // The backend is destroyed at the end of the inner scope, leaving a URL whose exchange then
    // fails as a transport failure.
    std::string closed_url;
    {
        FakeBackend gone;
        closed_url = gone.url() + "/x";
    }
    auto unreachable = http_send(post(closed_url), quick());
    EXPECT_EQ(unreachable.outcome, HttpOutcome::TransportFailure);
    EXPECT_EQ(unreachable.description.rfind(closed_url + ": ", 0), 0u) << unreachable.description;
    // A Success with a body that is not JSON still fails at decoding, with a text that begins
    // "error decoding response body".
    EXPECT_EQ(http_json_body(HttpResponse{HttpOutcome::Success, 200, "nope", ""})
                  .error()
                  .rfind("error decoding response body", 0),
              0u);
}

TEST(HttpClient, PlainHttpOnlyToALoopbackLiteralOrLocalhost) {
    // Names that only look like loopback: a DNS name starting with 127, a literal followed by a
    // domain, an octet of 256, and a trailing dot. All are refused before any connection.
    for (const char* host : {"127.example.net", "127.0.0.1.example.net", "127.0.0.256", "127.0.0.1."}) {
        const std::string url = std::string("http://") + host + "/auth";
        auto refused = http_send(post(url), quick());
        EXPECT_EQ(refused.outcome, HttpOutcome::TransportFailure) << host;
        EXPECT_NE(refused.description.find("only https addresses are allowed"), std::string::npos)
            << host << ": " << refused.description;
    }
    // Allowed through: nothing listens on port 1, so the exchange fails later, for another reason.
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "[::1]"}) {
        auto allowed = http_send(post(std::string("http://") + host + ":1/auth"), quick());
        EXPECT_EQ(allowed.description.find("only https addresses are allowed"), std::string::npos)
            << host << ": " << allowed.description;
    }
}

TEST(HttpClient, SilentOrBrokenAnswersAreTransportFailures) {
    FakeBackend backend;
    // never_answer leaves the connection open and silent, so only the 1 s stall timeout ends it,
    // well under the 4 s checked.
    backend.script("POST", "/silent", {Reply::never_answer()});
    backend.script("POST", "/closed", {Reply::close_without_answer()});
    const auto started = std::chrono::steady_clock::now();
    auto silent = http_send(post(backend.url() + "/silent"), quick());
    EXPECT_EQ(silent.outcome, HttpOutcome::TransportFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(http_send(post(backend.url() + "/closed"), quick()).outcome, HttpOutcome::TransportFailure);
}

// The deadline is the whole request's: neither a body that never stops arriving nor a chain of
// redirects, each quick enough alone, runs past it.
TEST(HttpClient, EveryRequestEndsAtItsWholeDeadline) {
    FakeBackend backend;
    backend.script("POST", "/trickle", {Reply::trickle(200, std::string(200, 'x'), 20ms)});
    // Three hops of 400 ms each: no single one reaches the 1000 ms deadline, but together they
    // take 1200 ms, so the chain must fail.
    backend.script("POST", "/hop1", {Reply::redirect(307, "/hop2").after(400ms)});
    backend.script("POST", "/hop2", {Reply::redirect(307, "/hop3").after(400ms)});
    backend.script("POST", "/hop3", {Reply::json(200, {{"a", 1}}).after(400ms)});
    HttpOptions options = quick();
    options.stall_timeout = 10s;  // never what ends these
    options.deadline = 1000ms;
    for (const std::string path : {"/trickle", "/hop1"}) {
        SCOPED_TRACE(path);
        auto answer = http_send(post(backend.url() + path), options);
        EXPECT_EQ(answer.outcome, HttpOutcome::TransportFailure);
        EXPECT_EQ(answer.description, backend.url() + path + ": not finished within 1000 ms");
    }
    // Within it, the same chain arrives.
    options.deadline = 60s;
    EXPECT_EQ(http_send(post(backend.url() + "/hop1"), options).outcome, HttpOutcome::Success);
}

TEST(HttpClient, FollowsRedirectsOnlyWithinTheOrigin) {
    FakeBackend backend;
    FakeBackend elsewhere;
    backend.script("POST", "/moved", {Reply::redirect(307, "/here")});
    backend.script("POST", "/here", {Reply::json(200, {{"ok", true}})});
    auto followed = http_send(post(backend.url() + "/moved"), quick());
    ASSERT_EQ(followed.outcome, HttpOutcome::Success);
    auto arrived = backend.requests_to("/here");
    ASSERT_EQ(arrived.size(), 1u);
    // A 307 within the origin resends the POST's body and apikey to the new path.
    EXPECT_EQ(arrived[0].body, R"({"a":1})");
    EXPECT_EQ(arrived[0].header("apikey"), "k");

    // A redirect to another origin is refused outright: the other backend receives no request at
    // all.
    backend.script("POST", "/away", {Reply::redirect(307, elsewhere.url() + "/steal")});
    auto away = http_send(post(backend.url() + "/away"), quick());
    EXPECT_EQ(away.outcome, HttpOutcome::TransportFailure);
    EXPECT_TRUE(elsewhere.requests().empty());

    backend.script("POST", "/loop", {Reply::redirect(307, "/loop")});
    auto loop = http_send(post(backend.url() + "/loop"), quick());
    EXPECT_EQ(loop.outcome, HttpOutcome::TransportFailure);
    // A redirect to itself ends as a transport failure after at most six requests.
    EXPECT_LE(backend.requests_to("/loop").size(), 6u);
}

// A non-loopback host over plain http fails with an exact description: the URL, then the reason.
TEST(HttpClient, PlainHttpOnlyToThisMachine) {
    auto refused = http_send(post("http://example.com/auth"), quick());
    EXPECT_EQ(refused.outcome, HttpOutcome::TransportFailure);
    EXPECT_EQ(refused.description, "http://example.com/auth: only https addresses are allowed");
}

}  // namespace
}  // namespace tavrine::test
