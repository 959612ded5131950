/* SPDX-License-Identifier: MIT */
/* Loads the libvips module named, as libvips would (its initialiser
 * registers the loaders), then converts a file through it, for the install
 * test: module-load MODULE IN OUT. Prints the loader used. The module is
 * opened with its symbols local, so nothing of libjpm, which it brings,
 * is in the process's global scope for the plug-in libjpm loads. */
#include <stdio.h>
#include <vips/vips.h>

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) || argc != 4) return 2;
    GModule* module = g_module_open(argv[1], G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL);
    if (!module) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], g_module_error());
        return 1;
    }
    VipsImage* image = vips_image_new_from_file(argv[2], NULL);
    int status = 1;
    if (image) {
        const char* loader;
        if (!vips_image_get_string(image, VIPS_META_LOADER, &loader)) printf("%s\n", loader);
        status = vips_image_write_to_file(image, argv[3], NULL) ? 1 : 0;
        g_object_unref(image);
    }
    if (status) fprintf(stderr, "%s", vips_error_buffer());
    vips_shutdown();
    return status;
}
