/* The JPM reader for C programs: open a document, ask for its pages, render a
 * page at its own size row by row or into a buffer, make a thumbnail.
 *
 * Every call returns a jpm_error by value: status 1 (JPM_OK) is success,
 * anything else a failure whose message says what went wrong in words.
 * Pages are numbered from 1. A document is used by one thread at a time;
 * several documents may be used by several threads at once.
 *
 * Link with -ljpmhost (pkg-config jpm, or CMake JpmReader::jpm). */
#ifndef JPM_READER_JPM_H
#define JPM_READER_JPM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_OK 1
/* A null pointer, an unsupported depth or a buffer too small for the page. */
#define JPM_BAD_ARGUMENT (-2010)
/* The requested page lies beyond the document's page count. */
#define JPM_PAGE_NOT_FOUND (-310)
/* The page has no embedded thumbnail (from jpm_stamp). */
#define JPM_NO_THUMBNAIL (-65)
/* The row callback returned non-zero. */
#define JPM_STOPPED (-2003)

typedef struct jpm_error {
    int32_t status;
    char message[256];
} jpm_error;

typedef struct jpm_document jpm_document;

typedef struct jpm_page {
    uint32_t page_count;
    uint32_t page; /* the page described, from 1 */
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel; /* as the file declares it */
    uint32_t x_resolution;   /* dots per inch */
    uint32_t y_resolution;
    char compression[64]; /* UTF-8 */
} jpm_page;

/* One row of pixels, valid only during the callback. 24 bits per pixel is
 * R, G, B; 8 is grey levels; 1 is packed bits, most significant first, a set
 * bit black. `bytes` may exceed the pixels' own width (rows are padded). */
typedef struct jpm_row {
    const uint8_t* pixels;
    size_t bytes;
    uint32_t index; /* from 0, top-down */
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
} jpm_row;

/* Returns 0 to go on, anything else to stop (the call then fails with
 * JPM_STOPPED). */
typedef int (*jpm_row_callback)(void* user, const jpm_row* row);

/* Settings for every document in the process, best made before the first
 * render: the most memory (bytes of blocks and bitmaps held at once) and
 * pixels of one bitmap a document may take, 0 keeping the current limit;
 * and the JPEG 2000 decoder's threads, 0 for one per core. */
void jpm_set_limits(uint64_t max_memory, uint64_t max_pixels);
void jpm_set_decoder_threads(int threads);

/* Opens the file named in UTF-8. On success *document must be given to
 * jpm_close; on failure it is set to null. */
jpm_error jpm_open(const char* path, jpm_document** document);
/* Closes a document from jpm_open; null is allowed. */
void jpm_close(jpm_document* document);

jpm_error jpm_page_count(jpm_document* document, uint32_t* count);
jpm_error jpm_page_info(jpm_document* document, uint32_t page, jpm_page* info);

/* The depth a page renders at without loss: 1 for bilevel pages, 8 for grey
 * (2 to 8 bits), 24 otherwise. */
uint32_t jpm_natural_depth(const jpm_page* info);

/* Renders the page at its own size and the given depth (1, 8 or 24; 0 for
 * jpm_natural_depth), handing each row to the callback as it is made. */
jpm_error jpm_render(jpm_document* document, uint32_t page, uint32_t bits_per_pixel,
                     jpm_row_callback callback, void* user);

/* Renders the page into a caller's buffer of `size` bytes, `stride` bytes per
 * row, which must hold at least height rows of (width * depth + 7) / 8
 * bytes. */
jpm_error jpm_render_to_buffer(jpm_document* document, uint32_t page, uint32_t bits_per_pixel,
                               uint8_t* buffer, size_t stride, size_t size);

/* A picture of page 1 whose larger side is at most `size` pixels: the
 * embedded thumbnail when there is one, else the page rendered and shrunk,
 * in 8 or 24 bits per pixel. Rows go to the callback. */
jpm_error jpm_thumbnail(jpm_document* document, uint32_t size, jpm_row_callback callback,
                        void* user);

#ifdef __cplusplus
}
#endif

#endif
