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
        // A password in an address; the user and the host stay.
        {"GET https://maria:hunter2@example.com/x", "GET https://maria:[redacted]@example.com/x"},
        {"remote postgres://app:p%40ss@db:5432/live.", "remote postgres://app:[redacted]@db:5432/live."},
        // Session ids, and keys holding "secret" anywhere.
        {"Cookie: sessionid=sid-1; csrftoken=c-1", "Cookie: sessionid=[redacted]; csrftoken=[redacted]"},
        {R"({"session_id": "sid-2", "PHP-Session-Id": "sid-3"})",
         R"({"session_id": "[redacted]", "PHP-Session-Id": "[redacted]"})"},
        {"aws_secret_access_key = wJalr-1\nSECRET_KEY_BASE=kb-2",
         "aws_secret_access_key = [redacted]\nSECRET_KEY_BASE=[redacted]"},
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
             "open https://example.com:8443/a:b@c and git@host:repo.git",
             "mailto:someone@example.com, ftp://anonymous@host/",
             "the secretary left",
             "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUW0c7n8rZ0Qfz0qkLQ6gR3xwW1YswCgYIKoZIzj0EAwIw\n"
             "-----END CERTIFICATE-----",
         })
        EXPECT_EQ(redact_secrets(text), text);
}

// Lines of a key's body: 64 characters (PEM) or 70 (OpenSSH), the last one shorter.
const std::string pem_1 = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj";
const std::string pem_2 = "MZTmxqTTKeLz+lq2dg/sMeYRx1IWvN8lVLh2DpqzkJHmQI0xtGZzV2XOqeWF9z1T";
const std::string pem_end = "u9Gvdy7Q==";
const std::string ssh_1 = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
const std::string ssh_2 = "QyNTUxOQAAACBbQ3ZkZm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1AAAAoGFzZGZh";
const std::string ssh_end = "AAAEC3Rlc3RAZXhhbXBsZQECAwQF";

TEST(SecretRedaction, APrivateKeyBlockGoesWholeOrCut) {
    const std::string begin_pem = "-----BEGIN PRIVATE KEY-----";
    const std::string end_pem = "-----END PRIVATE KEY-----";
    const std::string begin_ssh = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const std::string end_ssh = "-----END OPENSSH PRIVATE KEY-----";
    const std::string r = "[redacted]";
    struct Case {
        const char* name;
        std::string text;
        std::string redacted;
    };
    const std::vector<Case> cases = {
        {"a whole PEM block",
         "key:\n" + begin_pem + "\n" + pem_1 + "\n" + pem_2 + "\n" + pem_end + "\n" + end_pem + "\nnext",
         "key:\n" + begin_pem + "\n" + r + "\n" + r + "\n" + r + "\n" + end_pem + "\nnext"},
        {"a whole OpenSSH block, CR LF",
         begin_ssh + "\r\n" + ssh_1 + "\r\n" + ssh_2 + "\r\n" + ssh_end + "\r\n" + end_ssh,
         begin_ssh + "\r\n" + r + "\r\n" + r + "\r\n" + r + "\r\n" + end_ssh},
        {"an encrypted PEM key's headers stay, its lines go",
         "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,AB12\n\n" + pem_1 +
             "\n" + pem_end + "\n-----END RSA PRIVATE KEY-----",
         "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,AB12\n\n" + r +
             "\n" + r + "\n-----END RSA PRIVATE KEY-----"},
        {"each line a log entry",
         "1 [agent] " + begin_ssh + "\n2 [agent] " + ssh_1 + "\n3 [agent] " + ssh_end + "\n4 [agent] " +
             end_ssh + "\n5 [agent] done",
         "1 [agent] " + begin_ssh + "\n2 [agent] " + r + "\n3 [agent] " + r + "\n4 [agent] " + end_ssh +
             "\n5 [agent] done"},
        {"quoted in a JSON text",
         R"({"key": ")" + begin_pem + "\\n" + pem_1 + "\\n" + pem_end + "\\n" + end_pem + R"(\n"})",
         R"({"key": ")" + begin_pem + "\\n" + r + "\\n" + r + "\\n" + end_pem + R"(\n"})"},
        {"joined on one line", begin_pem + " " + pem_1 + " " + pem_end + " " + end_pem + " after",
         begin_pem + " " + r + " " + r + " " + end_pem + " after"},
        {"cut at the start", pem_2 + "\n" + pem_1 + "\n" + pem_end + "\n" + end_pem + "\nnext line",
         r + "\n" + r + "\n" + r + "\n" + end_pem + "\nnext line"},
        {"cut at the end, after ordinary lines", "1 [x] start\n" + begin_ssh + "\n" + ssh_1 + "\n" + ssh_2,
         "1 [x] start\n" + begin_ssh + "\n" + r + "\n" + r},
        {"cut at the end mid-line", begin_ssh + "\n" + ssh_1 + "\n" + ssh_2.substr(0, 17),
         begin_ssh + "\n" + r + "\n" + r},
        // The shape of a key's lines ends a block whose END is missing: what follows stays.
        {"ordinary lines after a broken block stay",
         begin_pem + "\n" + pem_1 + "\n" + pem_end + "\nDone\n2 [x] " + pem_2 + "\nok",
         begin_pem + "\n" + r + "\n" + r + "\nDone\n2 [x] " + pem_2 + "\nok"},
        {"a short word after a log entry's prefix stays", begin_pem + "\n" + pem_1 + "\n3 [x] retrying",
         begin_pem + "\n" + r + "\n3 [x] retrying"},
        {"a longer line ends the block",
         "-----END PRIVATE KEY-----\nnext\n" + begin_pem + "\n" + pem_end + "\n" + pem_1,
         "-----END PRIVATE KEY-----\nnext\n" + begin_pem + "\n" + r + "\n" + pem_1},
        {"lower-case label", "-----BEGIN ec private key-----\n" + pem_1 + "\n-----END ec private key-----",
         "-----BEGIN ec private key-----\n" + r + "\n-----END ec private key-----"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.name;
        EXPECT_EQ(redact_secrets(c.redacted), c.redacted) << "redacting again changes nothing: " << c.name;
    }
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
