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
        // A quote escaped inside the value does not end it: JSON, Python, and JSON inside JSON.
        {R"({"password": "ab\"SECRET-1", "n": 1})", R"({"password": "[redacted]", "n": 1})"},
        {R"({'password': 'ab\'SECRET-2', 'n': 1})", R"({'password': '[redacted]', 'n': 1})"},
        {R"(body "{\"password\":\"ab\\\"SECRET-3\"}")", R"(body "{\"password\":\"[redacted]\"}")"},
        {R"({"password": "C:\\", "user": "u"})", R"({"password": "[redacted]", "user": "u"})"},
        // A signed address's signature and an API key in a query.
        {"GET https://b.s3.example.com/o?X-Amz-Date=1&X-Amz-Signature=5e1f0a9c&x=2",
         "GET https://b.s3.example.com/o?X-Amz-Date=1&X-Amz-Signature=[redacted]&x=2"},
        {"https://acct.blob.example.net/c/f?sv=2020&sig=Zm9vYmFy%2Bsig&se=2",
         "https://acct.blob.example.net/c/f?sv=2020&sig=[redacted]&se=2"},
        {"https://maps.example.com/api/js?key=opaque-key-3&v=1",
         "https://maps.example.com/api/js?key=[redacted]&v=1"},
        {"next=%2Fcb%3Fsignature%3Dsg-4", "next=%2Fcb%3Fsignature%3D[redacted]"},
        // Command lines.
        {"uv run tool --password hunter-5 --user bob", "uv run tool --password [redacted] --user bob"},
        {"mysql -u root -p pw-6 live", "mysql -u root -p [redacted] live"},
        {"tool --api-key 'sp ace-7' --verbose", "tool --api-key '[redacted]' --verbose"},
        {"tool --token=tk-8", "tool --token=[redacted]"},
        // Tokens of well-known services in free text; the prefix says what it was.
        {"pushed with ghp_abcdefghijklmnopqrstuvwxyz0123456789 ok", "pushed with ghp_[redacted] ok"},
        {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "github_pat_[redacted]"},
        {"slack xoxb-1234567890-abcdefABCDEF.", "slack xoxb-[redacted]."},
        {"id AKIAIOSFODNN7EXAMPLE,", "id AKIA[redacted],"},
        {"(AIzaSyA-1234567890abcdefghijklmnopqrstu)", "(AIza[redacted])"},
        {"key sk-proj-abcdefghijklmnopqrstuvwx end", "key sk-[redacted] end"},
        // A password holding "/" in an address.
        {"GET https://maria:pa/ss-9@example.com/x", "GET https://maria:[redacted]@example.com/x"},
        // Lists and objects under a credential's key.
        {R"({"password": ["pw-10", "pw-11"], "n": 1})", R"({"password": [redacted], "n": 1})"},
        {"{'secrets': {'db': 'pw-12', 'x': [1, '}']}, 'n': 2}", "{'secrets': [redacted], 'n': 2}"},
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
             "scp set.als maria@studio-pc:/tmp and ssh git@example.com",
             "cache/3f786850e387550fdab836ed7e6dc881de23001b.json, "
             "sample_9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08.wav",
             "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
             "3f786850e387550fdab836ed7e6dc881de23001b3f786850e387550fdab836ed\n"
             "0a08d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
             "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
             "a risk-free task-list, the sk-1 model, ghp_x and AKIA alone",
             "set key=value; https://example.com/path?a=1#section",
             "https://example.com/a/b:c@d",
             "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUW0c7n8rZ0Qfz0qkLQ6gR3xwW1YswCgYIKoZIzj0EAwIw\n"
             "-----END CERTIFICATE-----",
         })
        EXPECT_EQ(redact_secrets(text), text);
}

// A certificate's lines look like a key's; with its markers, whole or cut at its start, it stays.
TEST(SecretRedaction, ACertificateStaysWholeOrCut) {
    const std::string body =
        "MIIBszCCAVmgAwIBAgIUW0c7n8rZ0Qfz0qkLQ6gR3xwW1YswCgYIKoZIzj0EAwIw\n"
        "EjEQMA4GA1UEAwwHdGF2cmluZTAeFw0yNjAxMDEwMDAwMDBaFw0zNjAxMDEwMDAw\n"
        "MDBaMBIxEDAOBgNVBAMMB3RhdnJpbmUwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC\n"
        "AAQxYz0Q==\n";
    for (const std::string& text :
         {"-----BEGIN CERTIFICATE-----\n" + body + "-----END CERTIFICATE-----\nnext",
          body + "-----END CERTIFICATE-----",
          "-----BEGIN CERTIFICATE-----\r" + body + "-----END CERTIFICATE-----"})
        EXPECT_EQ(redact_secrets(text), text);
}

// Lines of a key's body: 64 characters (PEM) or 70 (OpenSSH), the last one shorter.
const std::string pem_1 = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj";
const std::string pem_2 = "MZTmxqTTKeLz+lq2dg/sMeYRx1IWvN8lVLh2DpqzkJHmQI0xtGZzV2XOqeWF9z1T";
const std::string pem_end = "u9Gvdy7Q==";
const std::string ssh_1 = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
const std::string ssh_2 = "QyNTUxOQAAACBbQ3ZkZm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1AAAAoGFzZGZh";
const std::string ssh_end = "AAAEC3Rlc3RAZXhhbXBsZQECAwQF";

// A line as a JSON text may write it, every "/" escaped.
std::string json_slashes(std::string line) {
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 2))
        line.insert(at, "\\");
    return line;
}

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
        {"carriage returns alone end its lines",
         "log\r" + begin_pem + "\r" + pem_1 + "\r" + pem_2 + "\r" + pem_end + "\r" + end_pem + "\rnext",
         "log\r" + begin_pem + "\r" + r + "\r" + r + "\r" + r + "\r" + end_pem + "\rnext"},
        {"quoted in a JSON text that writes / as \\/",
         R"({"key": ")" + begin_pem + "\\n" + json_slashes(pem_2) + "\\n" + json_slashes(pem_1) + "\\n" +
             pem_end + "\\n" + end_pem + R"(\n"})",
         R"({"key": ")" + begin_pem + "\\n" + r + "\\n" + r + "\\n" + r + "\\n" + end_pem + R"(\n"})"},
        {"cut at the start in a JSON text that writes / as \\/",
         R"({"log": ")" + json_slashes(pem_2) + "\\n" + json_slashes(pem_2) + "\\n" + pem_end + "\\n" +
             end_pem + R"("})",
         R"({"log": ")" + r + "\\n" + r + "\\n" + r + "\\n" + end_pem + R"("})"},
        {"a PuTTY key file: its private lines and MAC go, its public lines stay",
         "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: studio\nPublic-Lines: 2\n" + pem_1 +
             "\n" + pem_end + "\nPrivate-Lines: 3\n" + pem_2 + "\n" + pem_1 + "\n" + pem_end +
             "\nPrivate-MAC: 8f3c2a9d0e1b4c5d6e7f8a9b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d\nnext",
         "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\nComment: studio\nPublic-Lines: 2\n" + pem_1 +
             "\n" + pem_end + "\nPrivate-Lines: 3\n" + r + "\n" + r + "\n" + r + "\nPrivate-MAC: " + r +
             "\nnext"},
        {"a PuTTY key file's lines as log entries",
         "1 [x] Private-Lines: 2\n2 [x] " + pem_2 + "\n3 [x] " + pem_end +
             "\n4 [x] Private-MAC: 0a1b2c\n5 [x] ok",
         "1 [x] Private-Lines: 2\n2 [x] " + r + "\n3 [x] " + r + "\n4 [x] Private-MAC: " + r + "\n5 [x] ok"},
        {"a key's body cut from its middle, without markers",
         "pasted:\n" + pem_1 + "\n" + pem_2 + "\n" + pem_1 + "\n" + pem_end + "\nDone",
         "pasted:\n" + r + "\n" + r + "\n" + r + "\n" + r + "\nDone"},
        {"a text that begins inside a key's line",
         pem_2.substr(40) + "\n" + ssh_1 + "\n" + ssh_2 + "\n" + ssh_1 + "\nok",
         r + "\n" + r + "\n" + r + "\n" + r + "\nok"},
        {"an unmarked key body as log entries",
         "1 [agent] " + ssh_1 + "\n2 [agent] " + ssh_2 + "\n3 [agent] " + ssh_1 + "\n4 [agent] " + ssh_end +
             "==\n5 [agent] Done",
         "1 [agent] " + r + "\n2 [agent] " + r + "\n3 [agent] " + r + "\n4 [agent] " + r +
             "\n5 [agent] Done"},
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
                        {"access_token", {{"inner", "opaque-inner"}}},
                        {"session", nullptr}};
    const json expected = {{"engine", {{"message", "printed [redacted] and pwd=[redacted]"}, {"code", 3}}},
                           {"list", {"[redacted]", 1, nullptr, true}},
                           {"[redacted]", "a key"},
                           {"refresh_token", "[redacted]"},
                           {"pwd", "[redacted]"},
                           {"access_token", "[redacted]"},
                           {"session", nullptr}};
    EXPECT_EQ(redact_secrets_in_json(value, {"held-7"}), expected);
}

TEST(SecretRedaction, AListOrObjectUnderACredentialsKeyGoesWhole) {
    struct Case {
        json value;
        json redacted;
    };
    const std::vector<Case> cases = {
        {{{"password", {"pw-1", "pw-2"}}}, {{"password", "[redacted]"}}},
        {{{"client_secret", {{"id", 3}, {"value", "cs-4"}}}}, {{"client_secret", "[redacted]"}}},
        {{{"tokens", {{"refresh_token", {"rt-5"}}}}}, {{"tokens", {{"refresh_token", "[redacted]"}}}}},
        {{{"password", json::array()}, {"token", json::object()}, {"secret", false}},
         {{"password", json::array()}, {"token", json::object()}, {"secret", false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_secrets_in_json(c.value, {}), c.redacted) << c.value.dump();
}

}  // namespace
}  // namespace tavrine
