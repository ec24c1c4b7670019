#include "support/stand_in_desktop.h"

#include <fstream>

namespace tavrine::test {

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

StandInDesktop::StandInDesktop(const fs::path& home) : home_(home) {
    const fs::path system_data = home_ / "system-data";
    fs::create_directories(system_data);
    // create_symlink throws when the link already exists, so a second StandInDesktop on the same
    // home fails here.
    fs::create_symlink("/usr/share/mime", system_data / "mime");
    env_.set("XDG_DATA_HOME", (home_ / ".local/share").string());
    env_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
    env_.set("XDG_DATA_DIRS", system_data.string());
    env_.set("XDG_CONFIG_DIRS", (home_ / "system-config").string());
    env_.set("XDG_CURRENT_DESKTOP", std::nullopt);
}

void StandInDesktop::set_default(const std::string& name, const std::vector<std::string>& mime_types,
                                 const std::string& script) {
    const fs::path program = home_ / "stand-in-bin" / name;
    write_text(program, "#!/bin/sh\n" + script + "\n");
    fs::permissions(program, fs::perms::owner_all);
    // defaults_ grows across calls, and the whole list is rewritten each time. After
    // set_default("a", {"text/plain"}) and set_default("b", {"image/png"}), mimeapps.list names
    // both.
    std::string types;
    bool addresses = true;
    for (const auto& type : mime_types) {
        addresses = addresses && type.rfind("x-scheme-handler/", 0) == 0;
        types += type + ";";
        defaults_ += type + "=" + name + ".desktop\n";
    }
    // Exec ends in %u, so the script gets the address or path as "$@".
    write_text(home_ / ".local/share/applications" / (name + ".desktop"),
               "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program.string() +
                   " %u\nMimeType=" + types + "\n");
    write_text(home_ / ".config/mimeapps.list", "[Default Applications]\n" + defaults_);
}

}  // namespace tavrine::test
