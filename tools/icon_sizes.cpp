// Makes the program's icon in the sizes a desktop's icon theme looks for, from one large PNG.
//
//   icon_sizes SOURCE.png OUT_DIR NAME SIZE...
//
// Writes OUT_DIR/hicolor/<SIZE>x<SIZE>/apps/NAME.png for each SIZE, laid out as the hicolor theme
// is, so an installer copies OUT_DIR/hicolor as it stands. A build tool: it runs at build time,
// never inside the program, and uses gdk-pixbuf, which the window's toolkit already brings.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int fail(const std::string& what, GError* error) {
    std::fprintf(stderr, "icon_sizes: %s: %s\n", what.c_str(), error ? error->message : "failed");
    if (error) g_error_free(error);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: icon_sizes SOURCE.png OUT_DIR NAME SIZE...\n");
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!source) return fail(argv[1], error);
    int status = 0;
    for (int i = 4; i < argc && status == 0; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            status = fail(std::string("size ") + argv[i], nullptr);
            break;
        }
        const std::string edge = std::to_string(size);
        const auto folder = std::filesystem::path(argv[2]) / "hicolor" / (edge + "x" + edge) / "apps";
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made) {
            status = fail(folder.string() + ": " + made.message(), nullptr);
            break;
        }
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
        const auto file = folder / (std::string(argv[3]) + ".png");
        if (!scaled) {
            status = fail(file.string(), nullptr);
        } else {
            if (!gdk_pixbuf_save(scaled, file.c_str(), "png", &error, nullptr))
                status = fail(file.string(), error);
            g_object_unref(scaled);
        }
    }
    g_object_unref(source);
    return status;
}
