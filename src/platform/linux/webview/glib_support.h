#pragma once
// Small helpers every file of the GTK window uses: a shield for the program's part of a GLib
// callback, and an owner of one GObject reference.

#include <glib-object.h>

#include <cstdio>
#include <exception>
#include <utility>

namespace tavrine::platform {

// Runs the program's part of a GLib callback: an exception must never unwind through GLib's C
// frames, which would end the program. What is caught here is a programming fault; it is told on
// the error stream and the callback carries on.
template <typename Work>
void shielded(const char* where, Work&& work) noexcept {
    try {
        work();
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "Tavrine Studio: %s failed: %s\n", where, fault.what());
    } catch (...) {
        std::fprintf(stderr, "Tavrine Studio: %s failed\n", where);
    }
}

// Owns one GObject reference.
template <typename T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T* object) : object_(object) {}
    ~GRef() {
        if (object_) g_object_unref(object_);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& other) noexcept : object_(other.release()) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            if (object_) g_object_unref(object_);
            object_ = other.release();
        }
        return *this;
    }
    T* get() const { return object_; }
    T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

}  // namespace tavrine::platform
