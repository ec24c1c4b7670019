#include "maintenance/signing_fixture.h"

#include <stdexcept>

#include "core/json_text.h"
#include "platform/process.h"
#include "support/temp_env.h"

namespace tavrine::test {

namespace fs = std::filesystem;

namespace {

void run(std::vector<std::string> argv) {
    platform::ChildOptions options;
    options.argv = std::move(argv);
    options.stdout_mode = platform::Stdio::Pipe;
    options.stderr_mode = platform::Stdio::Pipe;
    auto output = platform::ChildProcess::run(options);
    if (!output.ok()) throw std::runtime_error(options.argv[0] + ": " + output.error());
    if (!output->status.success()) throw std::runtime_error(options.argv[0] + " failed: " + output->err);
}

}  // namespace

SigningKey make_signing_key(const fs::path& folder, const std::string& name) {
    SigningKey key{folder / (name + ".pub"), folder / (name + ".key"), ""};
    run({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret_file.string()});
    key.configured = base64(read_file(key.public_file));
    return key;
}

std::string sign_file(const SigningKey& key, const fs::path& file, const std::string& trusted_comment,
                      SignatureForm form) {
    fs::path signature = file;
    signature += ".minisig";
    std::vector<std::string> argv{"minisign", "-S",           "-s", key.secret_file.string(),
                                  "-m",       file.string(),  "-x", signature.string(),
                                  "-t",       trusted_comment};
    if (form == SignatureForm::Legacy) argv.push_back("-l");
    run(argv);
    return read_file(signature);
}

std::string tar_package(const fs::path& folder, const std::string& format, const fs::path& work) {
    const fs::path out = work / ("package-" + format + ".tar.gz");
    std::vector<std::string> argv = {"tar", "--format=" + format, "-czf", out.string(),
                                     "-C",  folder.string(),      "."};
    // ustar has no way to say a file is sparse, and tar refuses the option there.
    if (format != "ustar") argv.insert(argv.begin() + 2, "--sparse");
    run(argv);
    return read_file(out);
}

std::string make_package(const fs::path& work, const std::vector<PackageMember>& members) {
    json list = json::array();
    for (const auto& member : members)
        list.push_back({{"name", member.name},
                        {"data", member.data},
                        {"mode", member.mode},
                        {"type", std::string(1, member.type)},
                        {"link", member.link},
                        {"zeros", member.zeros}});
    fs::path spec = work / "package-spec.json", out = work / "package.tar.gz";
    write_file(spec, list.dump());
    run({"python3", "-c",
         "import io, json, sys, tarfile\n"
         "members = json.load(open(sys.argv[1]))\n"
         "with tarfile.open(sys.argv[2], 'w:gz') as archive:\n"
         "    for m in members:\n"
         "        data = m['data'].encode() + bytes(m['zeros'])\n"
         "        info = tarfile.TarInfo(m['name'])\n"
         "        info.type = m['type'].encode()\n"
         "        info.linkname = m['link']\n"
         "        info.mode = m['mode']\n"
         "        if info.type == tarfile.CHRTYPE or info.type == tarfile.BLKTYPE:\n"
         "            info.devmajor, info.devminor = 1, 3\n"
         "        if info.type in (tarfile.REGTYPE, tarfile.AREGTYPE):\n"
         "            info.size = len(data)\n"
         "            archive.addfile(info, io.BytesIO(data))\n"
         "        else:\n"
         "            archive.addfile(info)\n",
         spec.string(), out.string()});
    return read_file(out);
}

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                         (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) text += alphabet[(value >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace tavrine::test
