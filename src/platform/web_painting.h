#pragma once
// How the web processes paint the page, chosen once per start.

#include <filesystem>

namespace tavrine::platform {

// Whether `device_folder` (the system's DRM device folder) holds a render node, through which a
// GPU draws for ordinary programs.
bool has_render_node(const std::filesystem::path& device_folder);

// Without a render node the only GL the web engine finds is a software renderer. Its GPU painter
// then rasterizes every tile through that renderer and holds the results in this computer's own
// memory, tens of MB more than the engine's CPU painter needs for the same picture, and no faster.
// Chooses the CPU painter there, in the environment the web processes inherit; a choice already
// made in the environment stands. It changes the environment: call it before any thread starts.
void choose_web_painting();

}  // namespace tavrine::platform
