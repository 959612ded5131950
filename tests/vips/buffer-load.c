/* SPDX-License-Identifier: MIT */
/* Loads a file through vips_image_new_from_buffer and writes it as PNG, for
 * the module's test: buffer-load IN OUT.png. Prints the loader used. */
#include <stdio.h>
#include <vips/vips.h>

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) || argc != 3) return 2;
    gchar* data;
    gsize length;
    if (!g_file_get_contents(argv[1], &data, &length, NULL)) return 2;
    VipsImage* image = vips_image_new_from_buffer(data, length, "", NULL);
    int status = 1;
    if (image) {
        const char* loader;
        if (!vips_image_get_string(image, VIPS_META_LOADER, &loader)) printf("%s\n", loader);
        status = vips_image_write_to_file(image, argv[2], NULL) ? 1 : 0;
        g_object_unref(image);
    }
    if (status) fprintf(stderr, "%s", vips_error_buffer());
    g_free(data);
    vips_shutdown();
    return status;
}
