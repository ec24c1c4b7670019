#include "core/json_members.h"

#include <algorithm>

#include "core/json_text.h"

namespace tavrine {

namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// Receives the parser's events: those of a wanted top-level member's value go to a DOM builder
// (the whole parse's own, so values and repeated names come out as it makes them); the rest are
// only counted for depth and dropped.
class MemberPicker {
public:
    using string_t = json::string_t;

    MemberPicker(std::span<const std::string_view> keys, json& picked) : keys_(keys), picked_(picked) {}

    bool null() {
        return scalar([](DomBuilder& b) { return b.null(); });
    }
    bool boolean(bool value) {
        return scalar([value](DomBuilder& b) { return b.boolean(value); });
    }
    bool number_integer(json::number_integer_t value) {
        return scalar([value](DomBuilder& b) { return b.number_integer(value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar([value](DomBuilder& b) { return b.number_unsigned(value); });
    }
    bool number_float(json::number_float_t value, const string_t& text) {
        return scalar([&](DomBuilder& b) { return b.number_float(value, text); });
    }
    bool string(string_t& value) {
        return scalar([&](DomBuilder& b) { return b.string(value); });
    }
    bool binary(json::binary_t& value) {
        return scalar([&](DomBuilder& b) { return b.binary(value); });
    }

    bool start_object(std::size_t size) {
        if (!builder_) return ++depth_, true;
        ++value_depth_;
        return builder_->start_object(size);
    }
    bool end_object() {
        if (!builder_) return --depth_, true;
        return close([](DomBuilder& b) { return b.end_object(); });
    }
    bool start_array(std::size_t size) {
        if (!builder_) return ++depth_, true;
        ++value_depth_;
        return builder_->start_array(size);
    }
    bool end_array() {
        if (!builder_) return --depth_, true;
        return close([](DomBuilder& b) { return b.end_array(); });
    }

    bool key(string_t& name) {
        if (builder_) return builder_->key(name);
        // Keys at depth 1 are the members of the top-level object (an array has none).
        if (depth_ == 1 && std::find(keys_.begin(), keys_.end(), name) != keys_.end()) {
            json& slot = picked_[name];
            slot = json();
            builder_.emplace(slot, /*allow_exceptions=*/false);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // A value with no inside: the whole wanted member when one is being read.
    template <typename Event>
    bool scalar(Event event) {
        if (!builder_) return true;
        const bool ok = event(*builder_);
        if (value_depth_ == 0) builder_.reset();
        return ok;
    }
    template <typename Event>
    bool close(Event event) {
        const bool ok = event(*builder_);
        if (--value_depth_ == 0) builder_.reset();
        return ok;
    }

    const std::span<const std::string_view> keys_;
    json& picked_;
    int depth_ = 0;        // nesting outside a wanted member's value
    int value_depth_ = 0;  // nesting inside it
    std::optional<DomBuilder> builder_;
};

}  // namespace

std::optional<json> read_json_members(std::string_view text, std::span<const std::string_view> keys) {
    if (!within_json_text_limits(text)) return std::nullopt;
    json picked = json::object();
    for (std::string_view key : keys) picked[std::string(key)] = nullptr;
    MemberPicker picker(keys, picked);
    if (!json::sax_parse(text, &picker)) return std::nullopt;
    return picked;
}

}  // namespace tavrine
