// Sending problem reports over the fake backend.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <iostream>

#include "account/account_fixture.h"
#include "maintenance/maintenance.h"
#include "maintenance/report_diagnostics.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine::maintenance {
namespace {

namespace fs = std::filesystem;
using test::Reply;

constexpr char reports_path[] = "/rest/v1/problem_reports";

class ReportTest : public test::AccountTest {
protected:
    void SetUp() override {
        put_stored("refresh-1");
        backend.script("POST", "/auth/v1/token",
                       {Reply::json(200, test::token_answer("access-1", "refresh-2"))});
        backend.script("POST", reports_path, {Reply::empty(201)});
    }

    ReportOptions report_options() {
        ReportOptions o{
            .home = folders.home, .log = storage::AppLog(folders), .data = storage::DataFolder(folders)};
        o.version = "0.1.1";
        o.live_status = [this] {
            ++live_probes;
            return json{{"connected", true}, {"tempo", 120.0}, {"tracks", 8}};
        };
        o.engine_status = [] { return json{{"live_script", "installed"}, {"setup", "ready"}}; };
        o.engine_dir = [this]() -> std::optional<fs::path> {
            ++engine_dir_reads;
            return std::nullopt;
        };
        o.http.stall_timeout = std::chrono::seconds(2);
        return o;
    }
    Status report(const std::string& message, bool details, const json& excerpt = nullptr) {
        return report_problem(account, report_options(), message, details, excerpt);
    }
    std::vector<test::RecordedRequest> sent() const { return backend.requests_to(reports_path); }
    std::string app_log_text() const { return test::read_file(log_file()); }
    fs::path log_file() const { return folders.log_file.value(); }
    // The run's home: apart from the process's HOME, so a report that looked there would miss it.
    fs::path run_home() const { return home.home() / "run"; }

    test::IsolatedHome home;
    const Folders folders = test::folders_under(run_home());
    std::atomic<int> live_probes{0};
    std::atomic<int> engine_dir_reads{0};
};

TEST_F(ReportTest, WithoutDetailsTheBodyCarriesOnlyTheVersion) {
    test::write_file(log_file(), "1 [engine] something in the log\n");
    ASSERT_TRUE(report("  Live froze  \n", false).ok());

    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, reports_path);
    EXPECT_EQ(request.header("apikey"), test::test_anon_key);
    EXPECT_EQ(request.header("authorization"), "Bearer access-1");
    EXPECT_EQ(request.header("prefer"), "return=minimal");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(
        request.body,
        R"({"app_version":"0.1.1","diagnostics":{"app":"0.1.1"},"excerpt":null,"message":"Live froze"})");
    EXPECT_EQ(live_probes, 1) << "Live is asked also without details";
    EXPECT_EQ(engine_dir_reads, 0) << "no diagnostics are gathered";
}

TEST_F(ReportTest, WithDetailsTheBodyCarriesTheDiagnosticsAndTheExcerpt) {
    const json excerpt = {{"question", "Make it louder"}, {"answer", "Done: +3 dB"}};
    test::write_file(log_file(), "1 [engine] merged\n");
    ASSERT_TRUE(report("It went quiet", true, excerpt).ok());

    ASSERT_EQ(sent().size(), 1u);
    const json body = sent()[0].json_body();
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "diagnostics", "excerpt", "message"}));
    EXPECT_EQ(body["excerpt"], excerpt);
    EXPECT_EQ(body["message"], "It went quiet");
    const json& d = body["diagnostics"];
    EXPECT_EQ(d.size(), 9u);
    EXPECT_EQ(d["app"], "0.1.1");
    EXPECT_EQ(d["app_log"], "1 [engine] merged");
    EXPECT_EQ(d["live"], (json{{"connected", true}, {"tempo", 120.0}, {"tracks", 8}}));
    EXPECT_EQ(d["engine_status"], (json{{"live_script", "installed"}, {"setup", "ready"}}));
    EXPECT_EQ(d["os"], "linux (x86_64)");
    EXPECT_EQ(engine_dir_reads, 1);
}

TEST_F(ReportTest, TheMessageIsTrimmedThenCutTo4000Characters) {
    // 5000 characters of one to four bytes each, behind blanks and line ends.
    const std::string pattern[] = {"a", "é", "€", "🎵"};
    std::string long_message = " \n\t";
    std::string first_4000;
    for (int i = 0; i < 5000; ++i) {
        long_message += pattern[i % 4];
        if (i < 4000) first_4000 += pattern[i % 4];
    }
    long_message += "  \n";
    std::string blank_at_the_cut = std::string(3999, 'x') + " " + "tail  ";

    struct Case {
        std::string message;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {long_message, first_4000},
        {blank_at_the_cut, std::string(3999, 'x') + " "},  // not trimmed again after the cut
        {"\u3000 ok \u00a0", "ok"},
    };
    for (const Case& c : cases) {
        backend.clear_requests();
        ASSERT_TRUE(report(c.message, false).ok());
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].json_body()["message"], c.sent);
    }
}

TEST_F(ReportTest, AnEmptyMessageIsRefusedBeforeAnythingElse) {
    for (const char* message : {"", "   ", " \r\n\t\n "}) {
        EXPECT_EQ(report(message, true).error(), "Say in a few words what happened.");
    }
    EXPECT_EQ(live_probes, 0);
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(ReportTest, OutcomesOfTheRequest) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"201 without a body", Reply::empty(201), std::nullopt},
        {"200 with a body", Reply::json(200, json::array()), std::nullopt},
        {"404", Reply::json(404, {{"message", "relation does not exist"}}),
         "Reports cannot be received yet. Email support instead."},
        {"401 with a message", Reply::json(401, {{"message", "JWT expired"}}),
         "The report could not be sent: JWT expired"},
        {"500 without words", Reply::text(500, "oops"),
         "The report could not be sent: The server answered 500."},
    };
    for (const Case& c : cases) {
        fs::remove(log_file());
        backend.script("POST", reports_path, {c.reply});
        const Status outcome = report("Something broke", false);
        if (c.error) {
            EXPECT_EQ(outcome.error(), *c.error) << c.name;
            EXPECT_FALSE(fs::exists(log_file())) << c.name << ": no log line";
        } else {
            EXPECT_TRUE(outcome.ok()) << c.name;
            EXPECT_TRUE(app_log_text().ends_with(" [report] sent a problem report\n")) << c.name;
        }
    }
}

TEST_F(ReportTest, AnUnreachableBackendNamesTheFailure) {
    backend.script("POST", reports_path, {Reply::close_without_answer()});
    const Status outcome = report("Something broke", false);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().starts_with("The report could not be sent: ")) << outcome.error();
    EXPECT_GT(outcome.error().size(), std::string("The report could not be sent: ").size());
}

TEST_F(ReportTest, WithoutASessionNothingIsSent) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no stored token",
         [&] {
             ASSERT_TRUE(store.remove({"app.tavrine-studio.studio", "supabase-refresh-token"}).ok());
         }},
        {"refresh refused",
         [&] {
             backend.script("POST", "/auth/v1/token",
                            {Reply::json(400, {{"error_description", "Invalid Refresh Token"}})});
         }},
        {"refresh unreachable",
         [&] { backend.script("POST", "/auth/v1/token", {Reply::close_without_answer()}); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(report("Something broke", true).error(), "Sign in to send a report, or email support.")
            << c.name;
        EXPECT_TRUE(sent().empty()) << c.name;
    }
}

TEST_F(ReportTest, PlantedTokensNeverReachTheRequest) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwcm9kdWNlciJ9.c2lnbmF0dXJl";
    test::write_file(log_file(), "1 [assistant] ANTHROPIC_API_KEY=" + jwt + "\n");
    test::write_file(run_home() / "Library/Preferences/Ableton/Live 12.0/Log.txt",
                     "Tavrine: request with Authorization: Bearer opaque-secret-42\n");
    ASSERT_TRUE(report("Something broke", true).ok());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].body.find(jwt), std::string::npos);
    EXPECT_EQ(sent()[0].body.find("opaque-secret-42"), std::string::npos);
    EXPECT_EQ(sent()[0].json_body()["diagnostics"]["live_log"]["live"], "Live 12.0");
}

// The three logs a report carries, each with the line the report would keep from it.
struct ReportedLog {
    const char* name;
    std::function<fs::path(const fs::path& home)> path;
    std::string line_prefix;  // Live's lines go into a report only when they name Tavrine
};

std::vector<ReportedLog> reported_logs() {
    return {
        {"the application log",
         [](const fs::path& home) { return test::folders_under(home).log_file.value(); }, "1 [assistant] "},
        {"the Quick Add log", [](const fs::path& home) { return home / "Library/Logs/TavrineQuickAdd.log"; },
         ""},
        {"Live's log",
         [](const fs::path& home) { return home / "Library/Preferences/Ableton/Live 12.1/Log.txt"; },
         "Tavrine: "},
    };
}

// A line of a private key's body, 64 characters of base64 told apart by `k`.
std::string key_line(int k) {
    std::string line = "MIIEkey" + std::to_string(100 + k);
    line.resize(64, 'Q');
    return line;
}

TEST_F(ReportTest, EveryFormOfATokenInEachLogLeavesRedacted) {
    // The program's own tokens: a first report caches this access token and stores the rotated
    // refresh token, which the next reports must know to take out.
    backend.script("POST", "/auth/v1/token",
                   {Reply::json(200, test::token_answer("own-access-token-8x", "own-refresh-token-9x"))});
    ASSERT_TRUE(report("warm up", false).ok());

    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwcm9kdWNlciJ9.c2lnbmF0dXJl";
    struct Form {
        const char* name;
        std::string line;  // lines, each written with the log's prefix
        std::string secret;
        std::vector<std::string> more_secrets = {};
    };
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\n" + key_line(1) + "\n" + key_line(2) +
                            "\nQUJDRA==\n" + "-----END RSA PRIVATE KEY-----";
    const std::string openssh = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + key_line(3) + "\n" + key_line(4) +
                                "\n-----END OPENSSH PRIVATE KEY-----";
    const std::vector<Form> forms = {
        {"a bare JWT", "token " + jwt, "c2lnbmF0dXJl"},
        {"a JWT after %3D", "next%3DeyJhbGciOiJIUzI1NiJ9.eyJhIjoxfQ.cGVyY2VudA", "cGVyY2VudA"},
        {"a JWT glued to a letter", "keyeyJhbGciOiJIUzI1NiJ9.eyJhIjoyfQ.Z2x1ZWQ", "Z2x1ZWQ"},
        {"Bearer and one blank", "Authorization: Bearer opaque-one-blank", "opaque-one-blank"},
        {"Bearer and two blanks", "Authorization: Bearer  opaque-two-blanks", "opaque-two-blanks"},
        {"Bearer and a tab", "Bearer\topaque-after-tab", "opaque-after-tab"},
        {"bearer in lower case", "bearer opaque-lower-case", "opaque-lower-case"},
        {"access_token=", "callback#access_token=opaque-query&type=recovery", "opaque-query"},
        {"refresh_token in JSON", R"(answer {"refresh_token":"opaque-json-refresh"})", "opaque-json-refresh"},
        {"password in JSON", R"(body {"password":"hunter2-in-json"})", "hunter2-in-json"},
        {"the stored refresh token", "stored own-refresh-token-9x here", "own-refresh-token-9x"},
        {"the current access token", "agent key own-access-token-8x here", "own-access-token-8x"},
        {"a PEM private key", "key " + pem, key_line(1), {key_line(2), "QUJDRA=="}},
        {"an OpenSSH private key", "key " + openssh, key_line(3), {key_line(4)}},
        // The next form's line is an ordinary one: it stays.
        {"a private key whose end is missing",
         "key -----BEGIN PRIVATE KEY-----\n" + key_line(5) + "\n" + key_line(6),
         key_line(5),
         {key_line(6)}},
        {"a password in an address", "fetch https://maria:pw-in-address-7@example.com/x", "pw-in-address-7"},
        {"sessionid", "Cookie: sessionid=sid-opaque-5; theme=dark", "sid-opaque-5"},
        {"a key naming a secret", "aws_secret_access_key=aws-opaque-6", "aws-opaque-6"},
    };
    for (const ReportedLog& log : reported_logs()) {
        std::string text;
        for (std::size_t i = 0; i < forms.size(); ++i) {
            std::string first = "line-" + std::to_string(i) + " ";
            for (std::string_view line : split_lines(forms[i].line)) {
                text += log.line_prefix + first + std::string(line) + "\n";
                first.clear();
            }
        }
        test::write_file(log.path(run_home()), text);
        backend.clear_requests();
        ASSERT_TRUE(report("Something broke", true).ok()) << log.name;
        ASSERT_EQ(sent().size(), 1u) << log.name;
        const std::string body = sent()[0].body;  // sent() answers a copy
        for (std::size_t i = 0; i < forms.size(); ++i) {
            EXPECT_NE(body.find("line-" + std::to_string(i) + " "), std::string::npos)
                << log.name << ": the line of " << forms[i].name << " is in the report";
            EXPECT_EQ(body.find(forms[i].secret), std::string::npos) << forms[i].name << " in " << log.name;
            for (const std::string& secret : forms[i].more_secrets)
                EXPECT_EQ(body.find(secret), std::string::npos) << forms[i].name << " in " << log.name;
        }
        fs::remove(log.path(run_home()));
    }
}

TEST_F(ReportTest, NoPartOfTheBodyCarriesASecret) {
    // Opaque texts: nothing but knowing them as the program's secrets, or the key beside them,
    // tells them apart from ordinary words.
    const std::vector<std::string> held = {"access-1", "refresh-2", test::test_anon_key};
    const std::string keyed = std::string(
                                  "pwd=pw-31 passphrase: pp-32 private_key=pk-33 Cookie: a=1; session=ck-34 "
                                  "tavrine-studio://auth-callback?code=cd-35&state=kept "
                                  "redirect_to=tavrine-studio%3A%2F%2Fauth-callback%3Fcode%3Dcd-36 "
                                  "-----BEGIN PRIVATE KEY-----\n") +
                              key_line(39) + "\n" + key_line(40) + "\n-----END PRIVATE KEY-----";
    const std::vector<std::string> secrets = {"access-1",   "refresh-2", test::test_anon_key,
                                              "pw-31",      "pp-32",     "pk-33",
                                              "ck-34",      "cd-35",     "cd-36",
                                              "pk-37",      "ck-38",     "918273",
                                              key_line(39), key_line(40)};
    const std::string planted = "printed " + held[0] + " " + held[1] + " " + held[2] + " " + keyed;
    ReportOptions options = report_options();
    options.engine_status = [&] {
        return json{{"setup", "failed"},
                    {"message", planted},
                    {"detail", {{"private_key", "pk-37"}, {"session", "ck-38"}, {"pwd", 918273}}}};
    };
    test::write_file(log_file(), "1 [assistant] " + planted + "\n");
    const json excerpt = {{"question", "why " + planted}, {"answer", planted}};

    // First the secrets come with the report's own refresh (the stored token rotated, an access
    // token given), then they are the cached access token and the stored refresh token.
    const std::vector<std::string> rounds = {"given by the report's refresh", "held before the report"};
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const std::string& round = rounds[i];
        ASSERT_TRUE(report_problem(account, options, "It broke: " + planted, true, excerpt).ok()) << round;
        ASSERT_EQ(sent().size(), i + 1) << round;
        const std::string body = sent().back().body;
        for (const std::string& secret : secrets)
            EXPECT_EQ(body.find(secret), std::string::npos) << secret << " was sent, " << round;
        // What surrounds a secret still says what was there.
        const json sent_body = sent().back().json_body();
        EXPECT_EQ(sent_body["diagnostics"]["engine_status"]["setup"], "failed") << round;
        EXPECT_EQ(sent_body["diagnostics"]["engine_status"]["detail"]["pwd"], "[redacted]") << round;
        EXPECT_NE(sent_body["excerpt"]["answer"].get<std::string>().find(
                      "auth-callback?code=[redacted]&state=kept"),
                  std::string::npos)
            << round;
    }
    EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u) << "the second round used the cached token";
}

TEST_F(ReportTest, TheRefreshTokenTheReportsOwnRefreshRotatesLeavesRedacted) {
    // The token stored when the report is asked for, which the report's refresh replaces, put in
    // each place of the body it could reach; each report starts with no cached access token.
    struct Place {
        const char* name;
        std::function<void(const std::string& token, ReportOptions& options, std::string& message,
                           json& excerpt)>
            plant;
    };
    const std::vector<Place> places = {
        {"the engine status",
         [](const std::string& token, ReportOptions& o, std::string&, json&) {
             o.engine_status = [token] {
                 return json{{"setup", "failed"}, {"message", "engine said " + token}};
             };
         }},
        {"Live's status",
         [](const std::string& token, ReportOptions& o, std::string&, json&) {
             o.live_status = [token] { return json{{"connected", false}, {"error", "refused " + token}}; };
         }},
        {"the excerpt",
         [](const std::string& token, ReportOptions&, std::string&, json& excerpt) {
             excerpt = {{"answer", "pasted " + token}};
         }},
        {"the message", [](const std::string& token, ReportOptions&, std::string& message,
                           json&) { message += " with " + token; }},
        {"the application log",
         [this](const std::string& token, ReportOptions&, std::string&, json&) {
             test::write_file(log_file(), "1 [engine] started with " + token + "\n");
         }},
        {"the Quick Add log",
         [this](const std::string& token, ReportOptions&, std::string&, json&) {
             test::write_file(run_home() / "Library/Logs/TavrineQuickAdd.log", "read " + token + "\n");
         }},
        {"Live's log",
         [this](const std::string& token, ReportOptions&, std::string&, json&) {
             test::write_file(run_home() / "Library/Preferences/Ableton/Live 12.1/Log.txt",
                              "Tavrine: connected with " + token + "\n");
         }},
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string stored_before = "stored-before-report-" + std::to_string(i);
        const std::string rotated = "rotated-by-report-" + std::to_string(i);
        put_stored(stored_before);
        advance(std::chrono::hours(2));  // the access token a report before cached has expired
        backend.script("POST", "/auth/v1/token",
                       {Reply::json(200, test::token_answer("access-of-" + rotated, rotated))});
        ReportOptions options = report_options();
        std::string message = "Something broke";
        json excerpt = nullptr;
        places[i].plant(stored_before, options, message, excerpt);
        backend.clear_requests();

        ASSERT_TRUE(report_problem(account, options, message, true, excerpt).ok()) << places[i].name;
        ASSERT_EQ(backend.requests_to("/auth/v1/token").size(), 1u) << places[i].name;
        ASSERT_EQ(stored(), rotated) << places[i].name << ": the backend rotated the refresh token";
        ASSERT_EQ(sent().size(), 1u) << places[i].name;
        const std::string body = sent()[0].body;
        EXPECT_EQ(body.find(stored_before), std::string::npos) << places[i].name;
        EXPECT_NE(body.find("[redacted]"), std::string::npos) << places[i].name << " went out";
        fs::remove_all(run_home() / "Library");
        fs::remove(log_file());
    }
}

TEST_F(ReportTest, APrivateKeyCutByALogsExcerptLeavesRedacted) {
    // Each log's excerpt is its last lines: one key block is cut by the excerpt's start, after
    // its first three lines, and another by the log's end, its END not yet written.
    struct Log {
        ReportedLog log;
        std::size_t excerpt_lines;
    };
    const std::vector<ReportedLog> logs = reported_logs();
    const std::vector<Log> cut = {
        {logs[0], app_log_lines}, {logs[1], quick_add_log_lines}, {logs[2], live_log_lines_kept}};
    for (const Log& c : cut) {
        const std::string& prefix = c.log.line_prefix;
        std::string text = prefix + "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        for (int k = 1; k <= 6; ++k) text += prefix + key_line(k) + "\n";
        text += prefix + "-----END OPENSSH PRIVATE KEY-----\n";
        // From the fourth key line on, 7 lines besides the fillers are in the excerpt.
        for (std::size_t f = 0; f + 7 < c.excerpt_lines; ++f)
            text += prefix + "filler " + std::to_string(f) + "\n";
        text += prefix + "-----BEGIN PRIVATE KEY-----\n" + prefix + key_line(7) + "\n" + prefix +
                key_line(8) + "\n";
        test::write_file(c.log.path(run_home()), text);
        backend.clear_requests();

        ASSERT_TRUE(report("Something broke", true).ok()) << c.log.name;
        ASSERT_EQ(sent().size(), 1u) << c.log.name;
        const std::string body = sent()[0].body;
        EXPECT_EQ(body.find("-----BEGIN OPENSSH"), std::string::npos) << c.log.name << ": the block is cut";
        EXPECT_NE(body.find("filler 0\\n"), std::string::npos) << c.log.name << ": the excerpt's lines stay";
        for (int k = 4; k <= 8; ++k)
            EXPECT_EQ(body.find(key_line(k)), std::string::npos) << c.log.name << ": key line " << k;
        fs::remove(c.log.path(run_home()));
    }
}

// --- Every shape of a credential in every source of a report ---------------------------------------

// A line of a key's body: `width` base64 characters told apart by `k`, "/" among them.
std::string body_line(int k, std::size_t width) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    unsigned state = 2654435761u * static_cast<unsigned>(k + 1);
    while (line.size() < width) {
        state = state * 1103515245u + 12345u;
        line += alphabet[(state >> 16) % 64];
    }
    line.replace(10, 1, "/");
    return line;
}

std::string with_escaped_slashes(std::string line) {
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 2))
        line.insert(at, "\\");
    return line;
}

struct PlantedShape {
    const char* name;
    std::string text;                  // one or more lines
    std::vector<std::string> secrets;  // each must be absent from what the backend receives
};

std::vector<PlantedShape> planted_shapes() {
    const std::string begin = "-----BEGIN PRIVATE KEY-----";
    const std::string end = "-----END PRIVATE KEY-----";
    std::vector<PlantedShape> shapes = {
        {"an escaped quote in a JSON value",
         R"({"password": "ab\"PLANT-esc-json", "n": 1})",
         {"PLANT-esc-json"}},
        {"an escaped quote in a Python value",
         R"({'password': 'ab\'PLANT-esc-py', 'n': 1})",
         {"PLANT-esc-py"}},
        {"an escaped quote in JSON inside JSON",
         R"(body "{\"password\":\"ab\\\"PLANT-esc-nested\"}")",
         {"PLANT-esc-nested"}},
        {"sig=", "GET https://acct.blob.example.net/c?sv=1&sig=PLANTsigA1%2Bz&se=2", {"PLANTsigA1"}},
        {"X-Amz-Signature=",
         "GET https://b.s3.example.com/o?X-Amz-Date=1&X-Amz-Signature=PLANTamzB2&x=1",
         {"PLANTamzB2"}},
        {"key=", "GET https://maps.example.com/api?key=PLANTkeyC3&v=1", {"PLANTkeyC3"}},
        {"--password VALUE", "ran uv run tool --password PLANT-cli-1 --user bob", {"PLANT-cli-1"}},
        {"-p VALUE", "ran mysql -u root -p PLANT-cli-2 live", {"PLANT-cli-2"}},
        {"ghp_", "pushed with ghp_PLANTghp0123456789abcdefghijkl", {"PLANTghp0123456789"}},
        {"github_pat_", "token github_pat_11PLANTpat0123456789_abcdefghij", {"PLANTpat0123456789"}},
        {"xoxb-", "slack xoxb-1234-PLANTxox-abcdefABCDEF", {"PLANTxox"}},
        {"AKIA", "id AKIAPLANT0AKIA123456, ok", {"PLANT0AKIA123456"}},
        {"AIza", "maps AIzaPLANTaiza-1234567890abcdefghijklmnop ok", {"PLANTaiza-1234567890"}},
        {"sk-", "key sk-proj-PLANTsk0123456789abcdefgh end", {"PLANTsk0123456789"}},
        {"a URL password holding /", "fetch https://maria:PLANT/url-9@example.com/x", {"PLANT/url-9"}},
        {"a list under a credential key",
         R"({"password": ["PLANT-list-1", "PLANT-list-2"], "n": 1})",
         {"PLANT-list-1", "PLANT-list-2"}},
        {"an object under a credential key", "{'secrets': {'db': 'PLANT-obj-3'}, 'n': 2}", {"PLANT-obj-3"}},
    };
    // Key blocks: every line of a key's body is a secret; a middle slice of each is looked for.
    const auto slices = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines) out.push_back(line.substr(12, 24));
        return out;
    };
    {
        const std::vector<std::string> lines = {body_line(1, 64), body_line(2, 64), body_line(3, 20) + "=="};
        std::string text = R"(answer {"key": ")" + begin;
        for (const std::string& line : lines) text += "\\n" + with_escaped_slashes(line);
        text += "\\n" + end + R"(\n"})";
        shapes.push_back({"a key block in JSON text writing / as \\/", text, slices(lines)});
    }
    {
        const std::vector<std::string> lines = {body_line(4, 64), body_line(5, 64), body_line(6, 20) + "=="};
        std::string text = "key " + begin;
        for (const std::string& line : lines) text += "\r" + line;
        text += "\r" + end;
        shapes.push_back({"a key block with CR-only line ends", text, slices(lines)});
    }
    {
        const std::vector<std::string> lines = {body_line(7, 64), body_line(8, 64), body_line(9, 40)};
        std::string text = "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nPublic-Lines: 1\n" +
                           body_line(10, 64) + "\nPrivate-Lines: 3";
        for (const std::string& line : lines) text += "\n" + line;
        text += "\nPrivate-MAC: 8f3c2a9d0e1b4c5d6e7f8a9b0c1dPLANTMAC";
        std::vector<std::string> secrets = slices(lines);
        secrets.push_back("PLANTMAC");
        shapes.push_back({"PuTTY private lines", text, secrets});
    }
    {
        const std::vector<std::string> lines = {body_line(11, 70), body_line(12, 70), body_line(13, 70),
                                                body_line(14, 30) + "=="};
        std::string text = "pasted from the middle of a key:";
        for (const std::string& line : lines) text += "\n" + line;
        shapes.push_back({"a key body cut from its middle", text, slices(lines)});
    }
    return shapes;
}

// A key body whose text begins inside a line: only a text's start can hold it, so it opens each
// source's text.
const std::vector<std::string> mid_line_start = {body_line(20, 40).substr(0, 30), body_line(21, 64),
                                                 body_line(22, 64), body_line(23, 64)};

// Ordinary text that must arrive as it was, in every source.
const std::vector<std::string> ordinary_lines = {
    "-----BEGIN CERTIFICATE-----",
    "MIIBszCCAVmgAwIBAgIUW0c7n8rZ0Qfz0qkLQ6gR3xwW1YswCgYIKoZIzj0EAwIw",
    "EjEQMA4GA1UEAwwHdGF2cmluZTAeFw0yNjAxMDEwMDAwMDBaFw0zNjAxMDEwMDAw",
    "MDBaMBIxEDAOBgNVBAMMB3RhdnJpbmUwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC",
    "-----END CERTIFICATE-----",
    "copied to maria@studio-pc, the secretary left",
    "cached cache/3f786850e387550fdab836ed7e6dc881de23001b.json",
    "sample_9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08.wav",
};

// Every text of a JSON value, keys included, as the backend's reader would see them.
void texts_of(const json& value, std::string& out) {
    if (value.is_string()) {
        out += value.get<std::string>() + "\n";
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            out += key + "\n";
            texts_of(member, out);
        }
    } else if (value.is_array()) {
        for (const json& item : value) texts_of(item, out);
    }
}

TEST_F(ReportTest, EveryShapeOfACredentialInEverySourceLeavesRedacted) {
    const std::vector<PlantedShape> shapes = planted_shapes();
    // The text planted in a source: the mid-line start, then each shape and the ordinary lines,
    // each line of them after the source's prefix (a log entry's, or Live's "Tavrine: ").
    const auto planted_text = [&](const std::string& prefix) {
        std::string text;
        for (const std::string& line : mid_line_start) text += (text.empty() ? "" : prefix) + line + "\n";
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            text += prefix + "shape-" + std::to_string(i) + " follows\n";
            for (std::string_view line : split_lines(shapes[i].text))
                text += prefix + std::string(line) + "\n";
        }
        for (const std::string& line : ordinary_lines) text += prefix + line + "\n";
        return text;
    };
    // The JSON sources carry credentials as JSON members too.
    const json planted_members = {{"password", {"PLANT-json-list-1", "PLANT-json-list-2"}},
                                  {"session_secret", {{"value", "PLANT-json-obj-3"}}}};
    struct Source {
        const char* name;
        std::string prefix;
        bool json_members;
        std::function<void(const std::string& text, ReportOptions&, std::string& message, json& excerpt)>
            plant;
    };
    const std::vector<Source> sources = {
        {"the application log", "1 [assistant] ", false,
         [this](const std::string& text, ReportOptions&, std::string&, json&) {
             test::write_file(log_file(), "1 [assistant] " + text);
         }},
        {"the Quick Add log", "", false,
         [this](const std::string& text, ReportOptions&, std::string&, json&) {
             test::write_file(run_home() / "Library/Logs/TavrineQuickAdd.log", text);
         }},
        {"Live's log", "Tavrine: ", false,
         [this](const std::string& text, ReportOptions&, std::string&, json&) {
             test::write_file(run_home() / "Library/Preferences/Ableton/Live 12.1/Log.txt",
                              "Tavrine: " + text);
         }},
        {"the excerpt", "", true,
         [&](const std::string& text, ReportOptions&, std::string&, json& excerpt) {
             excerpt = {{"question", "why?"}, {"answer", text}, {"pasted", planted_members}};
         }},
        {"the engine status", "", true,
         [&](const std::string& text, ReportOptions& o, std::string&, json&) {
             o.engine_status = [&, text] {
                 return json{{"setup", "failed"}, {"message", text}, {"detail", planted_members}};
             };
         }},
        {"Live's status", "", true,
         [&](const std::string& text, ReportOptions& o, std::string&, json&) {
             o.live_status = [&, text] {
                 return json{{"connected", false}, {"error", text}, {"detail", planted_members}};
             };
         }},
        {"the message", "", false,
         [](const std::string& text, ReportOptions&, std::string& message, json&) { message = text; }},
    };
    std::size_t planted = 0;
    std::size_t reached = 0;
    for (const Source& source : sources) {
        ReportOptions options = report_options();
        std::string message = "Something broke";
        json excerpt = nullptr;
        const std::string text = planted_text(source.prefix);
        source.plant(text, options, message, excerpt);
        backend.clear_requests();
        ASSERT_TRUE(report_problem(account, options, message, true, excerpt).ok()) << source.name;
        ASSERT_EQ(sent().size(), 1u) << source.name;
        const std::string body = sent()[0].body;
        std::string texts;
        texts_of(sent()[0].json_body(), texts);

        const auto count = [&](const char* shape, const std::string& secret) {
            ++planted;
            const bool found = texts.find(secret) != std::string::npos ||
                               body.find(secret) != std::string::npos ||
                               texts.find(with_escaped_slashes(secret)) != std::string::npos;
            if (found) ++reached;
            EXPECT_FALSE(found) << shape << " in " << source.name << ": " << secret;
        };
        for (const PlantedShape& shape : shapes)
            for (const std::string& secret : shape.secrets) count(shape.name, secret);
        for (const std::string& line : mid_line_start)
            count("a text that begins mid-line", line.substr(4, 24));
        if (source.json_members)
            for (const char* secret : {"PLANT-json-list-1", "PLANT-json-list-2", "PLANT-json-obj-3"})
                count("a list or object under a credential key", secret);
        for (const std::string& line : ordinary_lines)
            EXPECT_NE(texts.find(line), std::string::npos)
                << "ordinary text in " << source.name << ": " << line;
        for (std::size_t i = 0; i < shapes.size(); ++i)
            EXPECT_NE(texts.find("shape-" + std::to_string(i) + " follows"), std::string::npos)
                << source.name;

        fs::remove_all(run_home() / "Library");
        fs::remove(log_file());
    }
    std::cout << reached << " of " << planted << " planted secrets reached the backend\n";
    EXPECT_EQ(reached, 0u);
}

TEST_F(ReportTest, AFifoAtALogNeitherStallsTheReportNorTheLog) {
    for (const ReportedLog& log : reported_logs()) {
        const fs::path fifo = log.path(run_home());
        fs::create_directories(fifo.parent_path());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << log.name;
        // Run apart, so a stalled report fails this test instead of hanging the suite.
        auto sending = std::async(std::launch::async, [this] {
            const Status outcome = report("Something broke", true);
            return outcome.ok() ? std::string("ok") : outcome.error();
        });
        const bool stalled = sending.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
        if (stalled) {
            // Both ends held open let a stalled open go, so the test ends and tells.
            const int both_ends = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            sending.wait_for(std::chrono::seconds(30));
            if (both_ends >= 0) ::close(both_ends);
        }
        EXPECT_FALSE(stalled) << "the report waits on a FIFO at " << log.name;
        EXPECT_EQ(sending.get(), "ok") << log.name;
        fs::remove(fifo);
    }
}

}  // namespace
}  // namespace tavrine::maintenance
