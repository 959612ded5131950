/* SPDX-License-Identifier: MIT */
/* jpm_regionbench FILE [ROUNDS]: page 1 drawn whole by jpm_render_region
 * against 512 x 512 windows of it at their own size (one near the top, one
 * in the middle, one at the bottom), in interleaved rounds (default 9);
 * prints the medians and the tile / page ratio. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <jpm/jpm.h>

enum { kTile = 512, kMostRounds = 101, kPlaces = 3 };

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Ascending(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double Median(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, Ascending);
    return values[count / 2];
}

/* Milliseconds for one window drawn at its own size; exits on a failure. */
static double TimeRegion(jpm_document* document, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    jpm_render_options options = jpm_render_options_default();
    options.depth = 24;
    jpm_image image;
    const double start = Now();
    const jpm_status status = jpm_render_region(document, 1, x, y, w, h, w, h, &options, &image);
    const double took = Now() - start;
    if (status != JPM_OK) {
        fprintf(stderr, "jpm_regionbench: %s\n", jpm_last_error(document));
        exit(1);
    }
    jpm_image_free(&image);
    return took;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: jpm_regionbench FILE [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? atoi(argv[2]) : 9;
    if (rounds < 1) rounds = 1;
    if (rounds > kMostRounds) rounds = kMostRounds;
    jpm_document* document = NULL;
    if (jpm_open(argv[1], NULL, &document) != JPM_OK) {
        fprintf(stderr, "jpm_regionbench: %s\n", jpm_open_error());
        return 1;
    }
    jpm_page page;
    if (jpm_page_info(document, 1, &page) != JPM_OK || page.width < kTile || page.height < kTile) {
        fprintf(stderr, "jpm_regionbench: page 1 is missing or smaller than a tile\n");
        jpm_close(document);
        return 1;
    }
    const uint32_t x = (page.width - kTile) / 2;
    const uint32_t tops[kPlaces] = {kTile / 4, (page.height - kTile) / 2, page.height - kTile};
    static double whole[kMostRounds], tiles[kPlaces][kMostRounds];
    /* One of each first, so none pays for the first decoder start. */
    TimeRegion(document, 0, 0, page.width, page.height);
    TimeRegion(document, x, tops[0], kTile, kTile);
    for (int i = 0; i < rounds; ++i) {
        whole[i] = TimeRegion(document, 0, 0, page.width, page.height);
        for (int p = 0; p < kPlaces; ++p) tiles[p][i] = TimeRegion(document, x, tops[p], kTile, kTile);
    }
    const double page_ms = Median(whole, rounds);
    printf("page %u x %u whole: %.1f ms\n", page.width, page.height, page_ms);
    for (int p = 0; p < kPlaces; ++p) {
        const double tile_ms = Median(tiles[p], rounds);
        printf("512 x 512 at %u,%u: %.1f ms; tile / page %.3f\n", x, tops[p], tile_ms, tile_ms / page_ms);
    }
    jpm_close(document);
    return 0;
}
