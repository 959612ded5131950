/* SPDX-License-Identifier: MIT */
/* Renders page 1 of a JPM file to PNG with the C interface:
 * render-page1 IN.jpm OUT.png */
#include <jpm/jpm.h>
#include <png.h>
#include <stdio.h>

/* Streams a rendered page into libpng row by row: main opens the document, reads the page size,
   writes the PNG header, then jpm_render hands rows to write_row, with the png pointer as its
   context. The header must come first, as libpng needs the row layout. */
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
    int status = jpm_open(argv[1], NULL, &doc);
    if (status != JPM_OK) {
        fprintf(stderr, "render-page1: %s [%d]\n", jpm_open_error(), status);
        return 1;
    }
    status = jpm_page_info(doc, 1, &page);
    /* The output is opened only once the page information is read, so an earlier failure does not
       truncate an existing file. */
    FILE* out = status == JPM_OK ? fopen(argv[2], "wb") : NULL;
    if (status == JPM_OK && !out) perror(argv[2]);
    if (out) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
        png_infop info = png_create_info_struct(png);
        jpm_render_options options = jpm_render_options_default();
        options.depth = jpm_natural_depth(&page);
        png_init_io(png, out);
        png_set_IHDR(png, info, page.width, page.height, options.depth == 1 ? 1 : 8,
                     options.depth == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        if (options.depth == 1) png_set_invert_mono(png); /* a set bit is black in JPM rows */
        status = jpm_render(doc, 1, &options, write_row, png);
        if (status == JPM_OK) png_write_end(png, NULL);
        png_destroy_write_struct(&png, &info);
        fclose(out);
    }
    /* The message is fetched through doc, so this must precede jpm_close. */
    if (status != JPM_OK) fprintf(stderr, "render-page1: %s [%d]\n", jpm_last_error(doc), status);
    jpm_close(doc);
    /* A failed fopen leaves status at JPM_OK, so out is tested too. */
    return status == JPM_OK && out ? 0 : 1;
}
