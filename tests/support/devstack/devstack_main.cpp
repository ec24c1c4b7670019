// devstack: a signed-in producer's backend and an open Live set, on this machine.
//
//   build/devstack [--set PATH_OF_AN_ALS_FILE] [--live-port PORT]
//
// Prints one line {"backend_url": "http://127.0.0.1:<port>", "live_port": <port>,
// "refresh_token": "..."} on its standard output, then, on its standard error, how to run the
// program against it and how to sign in; serves until Ctrl-C or SIGTERM, whatever its standard
// input is (closed, a file, a terminal). Live listens on its own port, 10877, unless --live-port
// names another (0: one the system chooses; run the program with TAVRINE_LIVE_PORT set to the
// printed port then); a port that is taken ends it at once with a sentence and status 1. Any
// e-mail and password sign in, as producer@example.com; any refresh token is accepted and
// rotated. Live reports a set (--set's, else none saved) with 120 BPM and 8 tracks, and undoes
// the last change group.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "backend/fake_backend.h"
#include "live/fake_live.h"

using nlohmann::json;
using namespace tavrine::test;

namespace {

json session(const std::string& access_token) {
    return {{"access_token", access_token},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"refresh_token", "devstack-refresh-rotated"},
            {"user", {{"email", "producer@example.com"}}}};
}

}  // namespace

int main(int argc, char** argv) {
    std::string set_path;
    unsigned long live_port = 10877;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
            set_path = argv[++i];
        } else if (std::strcmp(argv[i], "--live-port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            live_port = std::strtoul(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || live_port > std::numeric_limits<uint16_t>::max()) {
                std::cerr << "devstack: --live-port takes a port number from 0 to 65535, not \"" << argv[i]
                          << "\".\n";
                return 2;
            }
        } else {
            std::cerr << "usage: devstack [--set PATH] [--live-port PORT]\n";
            return 2;
        }
    }

    // Blocked before the servers start their threads, which inherit the mask: the signals then
    // reach only the wait at the end, and the servers are stopped by their destructors.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    FakeBackend backend;
    backend.script("POST", "/auth/v1/token", {Reply::json(200, session("devstack-access-token"))});
    backend.script("POST", "/auth/v1/verify", {Reply::json(200, session("devstack-access-token"))});
    backend.script("PUT", "/auth/v1/user", {Reply::json(200, {{"email", "producer@example.com"}})});
    backend.script(
        "GET", "/auth/v1/user",
        {Reply::json(200, {{"email", "producer@example.com"}, {"app_metadata", {{"provider", "email"}}}})});
    backend.script("POST", "/auth/v1/recover", {Reply::json(200, json::object())});
    // The account view: a Pro plan with some credit used this cycle.
    const json pro = {{"name", "Pro"}, {"monthly_price_cents", 1500}, {"monthly_credit_usd", 20}};
    backend.script("POST", "/functions/v1/account-status", {Reply::json(200, {{"status", "active"}})});
    backend.script("GET", "/rest/v1/profiles",
                   {Reply::json(200, json::array({{{"credit_usd", 12.5},
                                                   {"credit_reset_at", "2099-01-01T00:00:00Z"},
                                                   {"plans", pro}}}))});
    backend.script(
        "GET", "/rest/v1/plans",
        {Reply::json(
            200,
            json::array({{{"name", "Free"}, {"monthly_price_cents", 0}, {"monthly_credit_usd", 1}}, pro}))});
    backend.script(
        "GET", "/rest/v1/usage_log",
        {Reply::json(200, json::array({{{"cost_usd", 7.5}, {"created_at", "2024-05-02T10:00:00Z"}}}))});
    backend.script("POST", "/functions/v1/delete-account", {Reply::json(200, json::object())});
    // Problem reports are stored and not answered with the row.
    backend.script("POST", "/rest/v1/problem_reports", {Reply::empty(201)});

    std::unique_ptr<FakeLive> live_server;
    try {
        live_server = std::make_unique<FakeLive>(static_cast<uint16_t>(live_port));
    } catch (const std::exception& failure) {
        std::cerr << "devstack: Live's port " << live_port
                  << " is taken (is Live or another devstack running?); run with --live-port 0 to let the "
                     "system choose a port ("
                  << failure.what() << ").\n";
        return 1;
    }
    FakeLive& live = *live_server;
    live.answer("get_session_info",
                LiveReply::whole(
                    json{{"status", "success"}, {"result", {{"tempo", 120.0}, {"track_count", 8}}}}.dump()));
    live.answer("get_session_path",
                LiveReply::whole(json{{"status", "success"},
                                      {"result", {{"path", set_path.empty() ? json() : json(set_path)}}}}
                                     .dump()));
    live.answer("tavrine_undo_group",
                LiveReply::whole(
                    json{{"status", "success"}, {"result", {{"undone", true}, {"exact", true}}}}.dump()));
    // What the stand-in plugin reader asks for.
    live.answer("get_loadable_devices", LiveReply::whole(json{{"status", "success"},
                                                              {"result",
                                                               {{"devices",
                                                                 {{{"format", "Live"},
                                                                   {"name", "Analog"},
                                                                   {"uri", "query:Synths#Analog"},
                                                                   {"vendor", "Ableton"}},
                                                                  {{"format", "Live"},
                                                                   {"name", "EQ Eight"},
                                                                   {"uri", "query:AudioFx#EQ%20Eight"},
                                                                   {"vendor", "Ableton"}}}}}}}
                                                             .dump()));

    std::cout << json{{"backend_url", backend.url()},
                      {"live_port", live.port()},
                      {"refresh_token", "devstack-refresh"}}
                     .dump()
              << std::endl;
    std::cerr << "devstack is serving until Ctrl-C. Run the program against it with:\n"
              << "  TAVRINE_BACKEND_URL=" << backend.url() << " TAVRINE_BACKEND_KEY=devstack-key"
              << (live.port() == 10877 ? std::string() : " TAVRINE_LIVE_PORT=" + std::to_string(live.port()))
              << " scripts/run\n"
              << "and sign in with the e-mail producer@example.com and any password.\n"
              << std::flush;
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
