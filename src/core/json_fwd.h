#pragma once
// The JSON type by name only, for headers that pass values along without building or reading
// them; a file that does either includes core/json_text.h.

#include <nlohmann/json_fwd.hpp>

namespace tavrine {

using json = nlohmann::json;

}  // namespace tavrine
