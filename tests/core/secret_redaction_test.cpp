#include "core/secret_redaction.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "core/secret_redaction_json.h"

namespace tavrine {
namespace {

const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwcm9kdWNlciJ9.c2lnbmF0dXJl-_x";

TEST(SecretRedaction, EveryFormOfACredentialIsReplaced) {
    struct Case {
        std::string text;
        std::string redacted;
    };
    const std::vector<Case> cases = {
        // JSON Web Tokens wherever they stand.
        {"key=" + jwt + " done", "key=[redacted] done"},
        {"redirect?next%3D" + jwt + "&x=1", "redirect?next%3D[redacted]&x=1"},
        {"glued" + jwt, "glued[redacted]"},
        {"unsigned eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0. end", "unsigned [redacted] end"},
        // Scheme words in any case, with any run of blanks.
        {"Authorization: Bearer abc.def-123, next", "Authorization: Bearer [redacted], next"},
        {"Bearer  two-blanks", "Bearer  [redacted]"},
        {"Bearer\ttabbed", "Bearer\t[redacted]"},
        {"bearer lower-case", "bearer [redacted]"},
        {"BEARER upper", "BEARER [redacted]"},
        {"header Basic dXNlcjpwYXNz= end", "header Basic [redacted] end"},
        {"'Authorization': 'Bearer sk-ant-123'", "'Authorization': '[redacted]'"},
        {"Authorization: Token opaque-42 more", "Authorization: [redacted]"},
        // Query forms.
        {"cb#access_token=abc123&refresh_token=def456&type=recovery",
         "cb#access_token=[redacted]&refresh_token=[redacted]&type=recovery"},
        {"?id_token=x1&token=x2&password=hunter2 end",
         "?id_token=[redacted]&token=[redacted]&password=[redacted] end"},
        {"apikey=anon-key-value;", "apikey=[redacted];"},
        {"ANTHROPIC_API_KEY=sk-ant-secret", "ANTHROPIC_API_KEY=[redacted]"},
        {"client_secret = s3cr3t", "client_secret = [redacted]"},
        {"redirect_to=x%26access_token%3Dopaque99", "redirect_to=x%26access_token%3D[redacted]"},
        // JSON and Python forms, also inside a JSON text.
        {R"({"refresh_token":"r-123","user":"u"})", R"({"refresh_token":"[redacted]","user":"u"})"},
        {R"({"password" : "p w d", "x": 1})", R"({"password" : "[redacted]", "x": 1})"},
        {R"({"access_token": 12345})", R"({"access_token": [redacted]})"},
        {R"(body "{\"refresh_token\":\"r-9\"}")", R"(body "{\"refresh_token\":\"[redacted]\"}")"},
        {"{'access_token': 'py-repr', 'n': 2}", "{'access_token': '[redacted]', 'n': 2}"},
        {"%22access_token%22%3A%22enc%22", "%22access_token%22%3A[redacted]"},
        // Header form.
        {"apikey: anon-123\nnext line", "apikey: [redacted]\nnext line"},
        // Passwords, passphrases, private keys and session cookies.
        {"db pwd=pw-1 DB_PWD=pw-0", "db pwd=[redacted] DB_PWD=[redacted]"},
        {R"({"smtp_pwd": "pw-2"})", R"({"smtp_pwd": "[redacted]"})"},
        {"Passphrase: open-sesame", "Passphrase: [redacted]"},
        {"ssh_private_key=pk-1,private-key: pk-2", "ssh_private_key=[redacted],private-key: [redacted]"},
        {"Cookie: theme=dark; session=ck-1; lang=en", "Cookie: theme=dark; session=[redacted]; lang=en"},
        {"{'SESSION': 'ck-2'}", "{'SESSION': '[redacted]'}"},
        // The authorisation code of a callback address, also inside another address.
        {"open tavrine-studio://auth-callback?code=cd-1&state=s1",
         "open tavrine-studio://auth-callback?code=[redacted]&state=s1"},
        {"cb?state=s2&code=cd-2#x", "cb?state=s2&code=[redacted]#x"},
        {"cb#CODE=cd-3", "cb#CODE=[redacted]"},
        {"redirect_to=app%3A%2F%2Fauth-callback%3Fcode%3Dcd-4",
         "redirect_to=app%3A%2F%2Fauth-callback%3Fcode%3D[redacted]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
        EXPECT_EQ(redact_secrets(c.redacted), c.redacted) << "redacting again changes nothing: " << c.text;
    }
}

TEST(SecretRedaction, OrdinaryTextStays) {
    for (std::string_view text : {
             "eyJ alone and a.b.c stay",
             "the token expired, sign in again",
             "max_tokens=100 tokens: 5",
             "Bearer",
             "a password is needed",
             "{\"tokenizer\": \"bpe\"}",
             "Started: Live 12.0.5",
             "exit code=3, {\"code\": 404}, code: 7",
             "live_session=4 sessions: 2",
             "cwd=/tmp",
         })
        EXPECT_EQ(redact_secrets(text), text);
}

TEST(SecretRedaction, KnownSecretsGoInWhateverShape) {
    const std::vector<std::string> known = {"stored-refresh-9", "opaque access", ""};
    EXPECT_EQ(redact_secrets("refresh with stored-refresh-9, again stored-refresh-9x", known),
              "refresh with [redacted], again [redacted]x");
    EXPECT_EQ(redact_secrets("said opaque access twice: opaque access", known),
              "said [redacted] twice: [redacted]");
    EXPECT_EQ(redact_secrets("an empty secret changes nothing", known), "an empty secret changes nothing");
}

TEST(SecretRedaction, AJsonValueKeepsItsShape) {
    const json value = {{"engine", {{"message", "printed held-7 and pwd=pw-9"}, {"code", 3}}},
                        {"list", {"held-7", 1, nullptr, true}},
                        {"held-7", "a key"},
                        {"refresh_token", "opaque"},
                        {"pwd", 918273},
                        {"access_token", {{"inner", "stays"}}},
                        {"session", nullptr}};
    const json expected = {{"engine", {{"message", "printed [redacted] and pwd=[redacted]"}, {"code", 3}}},
                           {"list", {"[redacted]", 1, nullptr, true}},
                           {"[redacted]", "a key"},
                           {"refresh_token", "[redacted]"},
                           {"pwd", "[redacted]"},
                           {"access_token", {{"inner", "stays"}}},
                           {"session", nullptr}};
    EXPECT_EQ(redact_secrets_in_json(value, {"held-7"}), expected);
}

}  // namespace
}  // namespace tavrine
