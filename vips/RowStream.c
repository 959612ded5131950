/* SPDX-License-Identifier: MIT */
#include "RowStream.h"

#include <stdio.h>
#include <string.h>

/* Rows held between the render and libvips: a few strips' worth. */
#define JPM_RING_ROWS 64

/* Carries rendered rows from a render thread to the reading thread through a ring of slots. The
   render thread calls the push callback for each row, which waits while the ring is full; the
   reader waits until its row is written, copies it and frees the slot. The two counts, the flags
   and the message are guarded by one mutex, and one condition serves both directions, so every
   change is broadcast. Start comes first, then reads in rising row order, then stop, which joins
   the thread before freeing. */
struct JpmRowStream {
    JpmRowStreamSetup setup;
    char* nickname;
    char* name;
    size_t row_bytes; /* one output row: width samples of 1 or 3 bytes */
    /* Stacked row y lives in slot y % JPM_RING_ROWS, so row 70 reuses the slot of row 6. */
    VipsPel* ring;

    GMutex lock;
    GCond changed;
    int produced; /* stacked rows written to the ring */
    int pages_done; /* pages whose render has ended well */
    int consumed; /* rows libvips is done with: their slots are free */
    gboolean finished;
    gboolean stop;
    int status;
    char message[256];
    GThread* thread;

    /* Touched by the render thread alone, so it needs no lock. */
    int page_top; /* the first stacked row of the page being rendered */
};

static int jpm_row_stream_push(void* user, const jpm_row* row) {
    JpmRowStream* stream = user;
    const JpmRowStreamSetup* setup = &stream->setup;
    const uint32_t depth = setup->options.depth;
    const int y = stream->page_top + (int)row->index;
    /* Rows must arrive in order without gaps, since the row number picks the slot. The byte check
       rounds up to whole bytes: 10 pixels at depth 1 need (10 + 7) / 8 = 2. */
    if (y != stream->produced || row->width != setup->width || row->height != setup->page_height ||
        row->bits_per_pixel != depth || row->bytes < ((size_t)setup->width * depth + 7) / 8) {
        g_mutex_lock(&stream->lock);
        snprintf(stream->message, sizeof stream->message,
                 "row %u of %u x %u at %u bits, expected row %d of %u x %u at %u bits", row->index,
                 row->width, row->height, row->bits_per_pixel, stream->produced - stream->page_top,
                 setup->width, setup->page_height, depth);
        g_mutex_unlock(&stream->lock);
        return 1;
    }

    g_mutex_lock(&stream->lock);
    /* With nothing consumed, rows 0 to 63 go in and row 64 waits here. A stop request also ends
       the wait, otherwise the join in jpm_row_stream_stop would hang. */
    while (stream->produced - stream->consumed >= JPM_RING_ROWS && !stream->stop)
        g_cond_wait(&stream->changed, &stream->lock);
    const gboolean stop = stream->stop;
    g_mutex_unlock(&stream->lock);
    if (stop) return 1;

    /* The slot is free: libvips reads only rows between consumed and produced. */
    VipsPel* out = stream->ring + (size_t)(y % JPM_RING_ROWS) * stream->row_bytes;
    /* Bits run from the high end of each byte: pixel 10 is mask 0x20 of byte 1. */
    if (depth == 1)
        for (uint32_t x = 0; x < setup->width; x++)
            out[x] = (row->pixels[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
    else
        memcpy(out, row->pixels, stream->row_bytes);

    /* Counted only after the pixels are in place, because the reader copies without the lock once
       the count passes its row. */
    g_mutex_lock(&stream->lock);
    stream->produced++;
    g_cond_broadcast(&stream->changed);
    g_mutex_unlock(&stream->lock);
    return 0;
}

/* The page's render ended well, or without some objects where that is
 * allowed: the objects lost are named in a warning. */
static int jpm_row_stream_page_ended(JpmRowStream* stream, uint32_t page, int status) {
    const JpmRowStreamSetup* setup = &stream->setup;
    /* With pages of 100 rows, the second starts at 100 and must leave produced at 200. */
    if (status == JPM_OK && stream->produced != stream->page_top + (int)setup->page_height)
        return JPM_ERR_SIZE_MISMATCH;
    if (status == JPM_ERR_PARTIAL_PAGE && !setup->fail_on_partial) {
        g_warning("%s: %s: page %u: %s", stream->nickname, stream->name, page - 1,
                  jpm_last_error(setup->document));
        return JPM_OK;
    }
    return status;
}

static gpointer jpm_row_stream_run(gpointer user) {
    JpmRowStream* stream = user;
    const JpmRowStreamSetup* setup = &stream->setup;
    int status = JPM_OK;
    for (uint32_t i = 0; i < setup->page_count && status == JPM_OK; i++) {
        stream->page_top = (int)(i * setup->page_height);
        const uint32_t page = setup->first_page + i;
        status = jpm_row_stream_page_ended(
            stream, page, jpm_render(setup->document, page, &setup->options, jpm_row_stream_push, stream));
        if (status != JPM_OK) break;
        g_mutex_lock(&stream->lock);
        stream->pages_done = (int)i + 1;
        g_cond_broadcast(&stream->changed);
        g_mutex_unlock(&stream->lock);
    }
    g_mutex_lock(&stream->lock);
    stream->status = status;
    /* A message left by the push callback is kept, as it says exactly which row did not match. */
    if (status != JPM_OK && !stream->message[0])
        g_strlcpy(stream->message, status == JPM_ERR_SIZE_MISMATCH ? "the page ended early"
                                                                    : jpm_last_error(setup->document),
                  sizeof stream->message);
    stream->finished = TRUE;
    g_cond_broadcast(&stream->changed);
    g_mutex_unlock(&stream->lock);
    return NULL;
}

JpmRowStream* jpm_row_stream_start(const JpmRowStreamSetup* setup, const char* nickname,
                                   const char* name) {
    JpmRowStream* stream = g_new0(JpmRowStream, 1);
    /* The struct is copied but the document is not, so it must outlive the stream. */
    stream->setup = *setup;
    stream->nickname = g_strdup(nickname);
    stream->name = g_strdup(name);
    stream->row_bytes = (size_t)setup->width * (setup->options.depth == 24 ? 3 : 1);
    stream->ring = g_malloc(stream->row_bytes * JPM_RING_ROWS);
    g_mutex_init(&stream->lock);
    g_cond_init(&stream->changed);
    stream->thread = vips_g_thread_new("jpmload", jpm_row_stream_run, stream);
    /* With no thread, stop skips the join and only frees. */
    if (!stream->thread) {
        jpm_row_stream_stop(stream);
        return NULL;
    }
    return stream;
}

/* Each row can be read once, as a read frees its slot. Skipping ahead is limited by the ring: with
   nothing consumed, a request for row 64 would wait on a render that is itself waiting for space. */
int jpm_row_stream_read(JpmRowStream* stream, int y, int left, int width, VipsPel* out) {
    const int height = (int)stream->setup.page_height;
    /* Pages that must have ended well before this row is handed over. */
    const int pages = (y + 1) % height == 0 ? (y + 1) / height : 0;
    g_mutex_lock(&stream->lock);
    /* A finished render ends the wait too, but rows it produced before failing are still handed
       over. */
    while ((stream->produced <= y || stream->pages_done < pages) && !stream->finished)
        g_cond_wait(&stream->changed, &stream->lock);
    if (y < stream->consumed || stream->produced <= y || stream->pages_done < pages) {
        if (y < stream->consumed)
            vips_error(stream->nickname, "%s: row %d asked for again after row %d", stream->name, y,
                       stream->consumed - 1);
        else
            vips_error(stream->nickname, "%s: %s [%d]", stream->name, stream->message, stream->status);
        g_mutex_unlock(&stream->lock);
        return -1;
    }
    g_mutex_unlock(&stream->lock);

    const size_t sample = stream->setup.options.depth == 24 ? 3 : 1;
    memcpy(out, stream->ring + (size_t)(y % JPM_RING_ROWS) * stream->row_bytes + (size_t)left * sample,
           (size_t)width * sample);

    /* The slot is released only after the copy, so the render cannot overwrite it meanwhile. */
    g_mutex_lock(&stream->lock);
    stream->consumed = y + 1;
    g_cond_broadcast(&stream->changed);
    g_mutex_unlock(&stream->lock);
    return 0;
}

void jpm_row_stream_stop(JpmRowStream* stream) {
    if (!stream) return;
    if (stream->thread) {
        g_mutex_lock(&stream->lock);
        stream->stop = TRUE;
        g_cond_broadcast(&stream->changed);
        g_mutex_unlock(&stream->lock);
        g_thread_join(stream->thread);
    }
    g_mutex_clear(&stream->lock);
    g_cond_clear(&stream->changed);
    g_free(stream->ring);
    g_free(stream->nickname);
    g_free(stream->name);
    g_free(stream);
}
