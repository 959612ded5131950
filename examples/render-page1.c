/* Renders page 1 of a JPM file to PNG: render-page1 IN.jpm OUT.png */
#include <png.h>
#include <stdio.h>
#include <toolkit/jpm.h>

static int write_row(void* png, const jpm_row* row) {
    png_write_row(png, row->pixels);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: render-page1 IN.jpm OUT.png\n");
        return 2;
    }
    jpm_document* doc;
    jpm_page page;
    jpm_error e = jpm_open(argv[1], &doc);
    if (e.status == JPM_OK) e = jpm_page_info(doc, 1, &page);
    FILE* out = e.status == JPM_OK ? fopen(argv[2], "wb") : NULL;
    if (e.status == JPM_OK && !out) perror(argv[2]);
    if (out) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
        png_infop info = png_create_info_struct(png);
        const uint32_t depth = jpm_natural_depth(&page);
        png_init_io(png, out);
        png_set_IHDR(png, info, page.width, page.height, depth == 1 ? 1 : 8,
                     depth == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        if (depth == 1) png_set_invert_mono(png); /* a set bit is black in JPM rows */
        e = jpm_render(doc, 1, depth, write_row, png);
        if (e.status == JPM_OK) png_write_end(png, NULL);
        png_destroy_write_struct(&png, &info);
        fclose(out);
    }
    jpm_close(doc);
    if (e.status != JPM_OK) fprintf(stderr, "render-page1: %s [%d]\n", e.message, (int)e.status);
    return e.status == JPM_OK && out ? 0 : 1;
}
