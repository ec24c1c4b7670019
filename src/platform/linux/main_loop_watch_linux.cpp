// The main loop watch on Linux: a GLib timeout on the default main context, which the window's
// loop runs, at a priority above every GTK and WebKit source.
#include <glib.h>

#include <algorithm>

#include "platform/main_loop_watch.h"

namespace tavrine::platform {
namespace {

class GLibLoopWatch final : public MainLoopWatch {
public:
    explicit GLibLoopWatch(std::chrono::milliseconds period) : period_us_(period.count() * 1000) {
        last_tick_us_ = g_get_monotonic_time();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(period.count()),
                                     &GLibLoopWatch::tick, this, nullptr);
    }
    ~GLibLoopWatch() override { g_source_remove(source_); }

    std::chrono::microseconds take_longest() override {
        // A tick that is due but still waiting counts too: the loop may be held right now.
        const gint64 waiting = g_get_monotonic_time() - last_tick_us_ - period_us_;
        const gint64 longest = std::max(longest_us_, waiting);
        longest_us_ = 0;
        return std::chrono::microseconds(std::max<gint64>(longest, 0));
    }

private:
    static gboolean tick(gpointer self) {
        auto& watch = *static_cast<GLibLoopWatch*>(self);
        const gint64 now = g_get_monotonic_time();
        // GLib sets the next expiry from the time of this dispatch, so each gap is one period
        // plus how long the loop was held.
        watch.longest_us_ = std::max(watch.longest_us_, now - watch.last_tick_us_ - watch.period_us_);
        watch.last_tick_us_ = now;
        return G_SOURCE_CONTINUE;
    }

    const gint64 period_us_;
    gint64 last_tick_us_ = 0;
    gint64 longest_us_ = 0;
    guint source_ = 0;
};

}  // namespace

std::unique_ptr<MainLoopWatch> watch_main_loop(std::chrono::milliseconds period) {
    return std::make_unique<GLibLoopWatch>(period);
}

}  // namespace tavrine::platform
