/* SPDX-License-Identifier: MIT */
/* Rows of the selected pages, rendered by the library on a thread of their
 * own and handed over strip by strip: the library delivers a page's rows in
 * one call, libvips asks for them region by region, so a small ring of rows
 * sits between the two and neither side holds a whole page. */
#ifndef JPM_VIPS_ROW_STREAM_H
#define JPM_VIPS_ROW_STREAM_H

#include <jpm/jpm.h>
#include <stddef.h>

#include <vips/vips.h>

typedef struct JpmRowStream JpmRowStream;

typedef struct {
    jpm_document* document; /* used only by the stream's thread while it runs */
    uint32_t first_page;    /* from 1 */
    uint32_t page_count;
    uint32_t width;         /* of every page as rendered */
    uint32_t page_height;
    jpm_render_options options; /* depth 1 rows become 0 (black) and 255 */
    /* A page drawn without some of its objects fails at its last row when
     * set; else it is delivered whole with a warning naming what is lost. */
    gboolean fail_on_partial;
} JpmRowStreamSetup;

/* Starts rendering; NULL with a vips error when the thread cannot start. */
JpmRowStream* jpm_row_stream_start(const JpmRowStreamSetup* setup, const char* nickname,
                                   const char* name);

/* Copies `width` samples from column `left` of stacked row `y` into `out`,
 * waiting for the row (a page's last row waits for its render to end, so
 * that a page which fails there fails the load). Rows must be asked for
 * top-down. Returns 0, or -1 with a vips error when the render failed before
 * reaching the row. */
int jpm_row_stream_read(JpmRowStream* stream, int y, int left, int width, VipsPel* out);

/* Stops the render where it is and waits for its thread; NULL is allowed. */
void jpm_row_stream_stop(JpmRowStream* stream);

#endif
