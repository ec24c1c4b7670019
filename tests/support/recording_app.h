#pragma once
// The application handle for tests of the shell: it records what the commands asked of the
// window, the opener and the exit, and keeps the events they emitted.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "support/recording_emitter.h"

namespace tavrine::test {

class RecordingWindow : public shell::Window {
public:
    Status set_always_on_top(bool on) override {
        on_top = on;
        return {};
    }
    Status set_appearance(const std::string& mode) override {
        appearance = mode;
        return {};
    }
    void restore_show_focus() override {}
    bool on_top = false;
    std::string appearance;
};

class RecordingApp : public shell::AppHandle {
public:
    EventEmitter& events() override { return emitter; }
    shell::Window& main_window() override { return window; }
    Status open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    void exit(int status) override { exit_status = status; }
    void close_page() override { page_closed = true; }
    Status restart(const std::filesystem::path&) override { return error("no restart in tests"); }
    RecordingEmitter emitter;
    RecordingWindow window;
    std::vector<std::string> opened;
    int exit_status = -1;
    bool page_closed = false;
};

}  // namespace tavrine::test
