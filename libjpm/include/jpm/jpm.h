/* SPDX-License-Identifier: MIT */
/* libjpm: the JPM reader for C programs. Open a document (by name, from
 * memory or through callbacks), ask for its pages, render a page row by row,
 * into a buffer or into an image, take its embedded thumbnail; describe its
 * layout objects and objects, write PDF, extract objects, check a file.
 *
 * Every call that can fail returns a jpm_status: JPM_OK (0) or a negative
 * code. jpm_strerror names a status; jpm_last_error gives the words of
 * a document's last failure, jpm_open_error those of this thread's last
 * failed open. Pages are numbered from 1; a page beyond the count gives
 * JPM_ERR_PAGE_NOT_FOUND from every call.
 *
 * A document is used by one thread at a time; any number of documents may be
 * open and in use by different threads at once, each with its own settings.
 *
 * Link with -ljpm (pkg-config jpm, or CMake Jpm::jpm). */
#ifndef JPM_JPM_H
#define JPM_JPM_H

#include <stddef.h>
#include <stdint.h>

#include <jpm/version.h>

/* Marks the library's entry points: exported when building it, imported
 * (on systems that tell the two apart) when using it. */
#if defined(_WIN32)
#if defined(JPM_BUILDING)
#define JPM_API __declspec(dllexport)
#else
#define JPM_API __declspec(dllimport)
#endif
#else
#define JPM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version as "MAJOR.MINOR.PATCH", which may be newer than the
 * header's JPM_VERSION_STRING. */
JPM_API const char* jpm_version(void);
/* The library's version as a number, for comparing with JPM_VERSION_NUMBER. */
JPM_API uint32_t jpm_version_number(void);

/* Every status a call can return: the reader's, the filter's and the
 * toolkit's, each under one name. The toolkit's codes for a host that
 * misuses it, and for faults injected by tests, are not among them: the
 * library never meets the first, and only tests the second. */
typedef enum jpm_status {
    JPM_OK = 0,
    /* from the filter */
    JPM_ERR_NO_MEMORY = -1,
    JPM_ERR_TEMP_WRITE = -5,      /* a temporary file could not be written */
    JPM_ERR_TRUNCATED = -7,       /* the file ends inside a box */
    JPM_ERR_NOT_JPM = -9,         /* not a JPM file */
    JPM_ERR_CANNOT_OPEN = -14,    /* the file could not be opened */
    JPM_ERR_NO_THUMBNAIL = -65,   /* the page has no embedded thumbnail */
    JPM_ERR_PAGE_NOT_FOUND = -310,
    JPM_ERR_NOT_CODESTREAM = -592, /* an object is not a codestream (the filter's 592) */
    /* from the toolkit */
    JPM_ERR_NO_STORAGE = -1002,   /* an object of the page is missing or undecodable */
    JPM_ERR_BAD_DEPTH = -1003,
    JPM_ERR_OUT_OF_BOUNDS = -1004,
    JPM_ERR_OVER_BUDGET = -1006,  /* the document's memory budget would be exceeded */
    JPM_ERR_TOO_MANY_PIXELS = -1007,
    JPM_ERR_UNSUPPORTED_CODING = -1010,
    JPM_ERR_DECODE_FAILED = -1011,
    JPM_ERR_DATA_TRUNCATED = -1012,
    JPM_ERR_SIZE_MISMATCH = -1013,
    JPM_ERR_FILE_OPEN = -1021,
    JPM_ERR_FILE_IO = -1022,
    JPM_ERR_NOT_IMPLEMENTED = -1099,
    /* from the reader */
    JPM_ERR_FILTER_UNAVAILABLE = -2001, /* the filter plug-in could not be loaded */
    JPM_ERR_STOPPED = -2003,            /* the row callback asked to stop */
    JPM_ERR_PARTIAL_PAGE = -2004,       /* the page was drawn without some of its objects */
    JPM_ERR_JPEG2000_IMAGE = -2005,     /* a JPEG 2000 image (JP2), not a JPM document */
    JPM_ERR_BAD_ARGUMENT = -2010,       /* null pointer, bad depth, buffer too small */
    /* Deprecated names of JPM_ERR_BAD_ARGUMENT, for code written when the
     * filter's and the toolkit's codes for a bad argument were given as such. */
    JPM_ERR_NULL_ARGUMENT = JPM_ERR_BAD_ARGUMENT,
    JPM_ERR_TOOLKIT_ARGUMENT = JPM_ERR_BAD_ARGUMENT
} jpm_status;

/* Words for a status ("page not found"); "unknown status" for others. The
 * text is static: it stays valid and unchanged for the process. */
JPM_API const char* jpm_strerror(int status);

/* Settings of one document, given at open. A zero field takes the process
 * default (see jpm_set_defaults). Set struct_size to sizeof(jpm_settings):
 * later versions add fields at the end. */
typedef struct jpm_settings {
    uint32_t struct_size;
    int32_t decoder_threads; /* JPEG 2000 decoder threads; 0: default, -1: one per core */
    uint64_t max_memory;     /* bytes of blocks and bitmaps the document holds at once */
    uint64_t max_pixels;     /* pixels of any one bitmap */
    uint64_t max_page_pixels; /* pixels the decodes of one page deliver, all its objects together */
} jpm_settings;

/* A jpm_settings with struct_size set and every field zero (the defaults). */
JPM_API jpm_settings jpm_settings_default(void);

/* Process defaults for documents opened afterwards; zero fields keep the
 * current default. */
JPM_API void jpm_set_defaults(const jpm_settings* settings);

/* Input through callbacks: read up to `size` bytes at the current position
 * (the count read, 0 at the end, negative on failure), seek to an absolute
 * offset (0 on success, else negative), and the whole length. All three are
 * required. The
 * callbacks and `user` must stay valid until jpm_close; they are called from
 * whichever thread uses the document. */
typedef struct jpm_source {
    void* user;
    int64_t (*read)(void* user, void* buffer, size_t size);
    int (*seek)(void* user, uint64_t offset);
    int64_t (*size)(void* user);
} jpm_source;

typedef struct jpm_document jpm_document;

/* Opens a document; the compound header and page table are read now, so a
 * file that is not JPM fails here. `settings` may be null. On success
 * *document must go to jpm_close; on failure it is set to null and
 * jpm_open_error() says why. The name is bytes, as the system takes them. */
JPM_API jpm_status jpm_open(const char* path, const jpm_settings* settings, jpm_document** document);
/* Opens a document held in memory, which must stay unchanged until jpm_close. */
JPM_API jpm_status jpm_open_memory(const void* data, size_t size, const jpm_settings* settings,
                            jpm_document** document);
/* Opens a document read through callbacks (copied; `user` is not owned). */
JPM_API jpm_status jpm_open_source(const jpm_source* source, const jpm_settings* settings,
                            jpm_document** document);
/* Closes a document; null is allowed. */
JPM_API void jpm_close(jpm_document* document);

/* The words of this thread's last failed jpm_open*; "" if none. */
JPM_API const char* jpm_open_error(void);
/* The words of the document's last failure; "" if none. Valid until the
 * next call on the document. */
JPM_API const char* jpm_last_error(const jpm_document* document);

typedef struct jpm_page {
    uint32_t page_count;
    uint32_t page; /* the page described, from 1 */
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel; /* as the file declares it */
    uint32_t x_resolution;   /* dots per inch */
    uint32_t y_resolution;
    int32_t has_thumbnail;   /* 1 when the page holds an embedded thumbnail */
    char compression[64];    /* UTF-8 */
} jpm_page;

/* The count the compound header declares. */
JPM_API jpm_status jpm_page_count(jpm_document* document, uint32_t* count);
/* The pages the file's page tables list, at most the declared count: pages
 * 1 to this one can be read, later ones are not found. A header may declare
 * far more pages than the file holds; plan work by this count. */
JPM_API jpm_status jpm_pages_held(jpm_document* document, uint32_t* count);
JPM_API jpm_status jpm_page_info(jpm_document* document, uint32_t page, jpm_page* info);

/* The depth a page renders at without loss: 1 for bilevel pages, 8 for grey
 * (2 to 8 bits), 24 otherwise. */
JPM_API uint32_t jpm_natural_depth(const jpm_page* info);

/* How a page is rendered. Set struct_size to sizeof(jpm_render_options);
 * later versions add fields at the end. Null options mean all defaults. */
typedef struct jpm_render_options {
    uint32_t struct_size;
    uint32_t depth; /* 1, 8 or 24; 0 for jpm_natural_depth */
    /* The output size. With dpi set, the page at that resolution (from the
     * page's own); else width and/or height: both fit the page inside them
     * keeping its aspect ratio, one alone sets the other by the aspect ratio.
     * All 0: the page's own size. The page is composed straight at the
     * output size, each object scaled once, JPEG 2000 decoded at a reduced
     * resolution where that still covers it. */
    uint32_t width;
    uint32_t height;
    uint32_t dpi;
    /* A page some of whose objects cannot be read or decoded is drawn
     * without them. 0 (the default): the call then fails with
     * JPM_ERR_PARTIAL_PAGE (jpm_render has handed over its rows by then;
     * the other calls keep nothing). 1: the call succeeds with the page as
     * drawn. Either way jpm_page_failures lists what is missing. */
    uint32_t allow_partial;
} jpm_render_options;

JPM_API jpm_render_options jpm_render_options_default(void);

/* The size a render of the page with these options makes, and the
 * resolution that picture has: the dpi asked for, else the page's own scaled
 * by the size drawn (each side rounded to the nearest, at least 1). Any of
 * the four pointers may be null. Fails as the render would for options it
 * refuses. */
JPM_API jpm_status jpm_render_size(jpm_document* document, uint32_t page, const jpm_render_options* options,
                            uint32_t* width, uint32_t* height, uint32_t* x_dpi, uint32_t* y_dpi);

/* Pixels: `height` rows of `stride` bytes from `data`. Depth 24 is R, G, B;
 * 8 grey levels; 1 packed bits, most significant first, a set bit black. */
typedef struct jpm_image {
    uint32_t width;
    uint32_t height;
    size_t stride;
    uint32_t depth;
    uint8_t* data;
} jpm_image;

/* Frees an image's pixels a call filled in, and clears it; null is allowed. */
JPM_API void jpm_image_free(jpm_image* image);

/* One row of pixels, valid only during the callback, laid out as in
 * jpm_image; `bytes` may exceed the pixels' own width (rows are padded). */
typedef struct jpm_row {
    const uint8_t* pixels;
    size_t bytes;
    uint32_t index; /* from 0, top-down */
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
} jpm_row;

/* Returns 0 to go on, anything else to stop (the call then fails with
 * JPM_ERR_STOPPED). */
typedef int (*jpm_row_callback)(void* user, const jpm_row* row);

/* Renders the page at the size the options ask for (jpm_render_size tells
 * it), handing each row to the callback. */
JPM_API jpm_status jpm_render(jpm_document* document, uint32_t page, const jpm_render_options* options,
                       jpm_row_callback callback, void* user);

/* Renders the page into a caller's buffer of `size` bytes, `stride` bytes per
 * row, which must hold at least height rows of (width * depth + 7) / 8. */
JPM_API jpm_status jpm_render_to_buffer(jpm_document* document, uint32_t page, const jpm_render_options* options,
                                 uint8_t* buffer, size_t stride, size_t size);

/* Renders the page into a new image for jpm_image_free. */
JPM_API jpm_status jpm_render_image(jpm_document* document, uint32_t page, const jpm_render_options* options,
                             jpm_image* image);

/* One object a rendered page was drawn without. */
typedef struct jpm_object_failure {
    int32_t layout_object;   /* its index on the page, as in jpm_page_objects; -1: not known */
    int32_t object;          /* its index in that layout object; -1: not known */
    const char* coding;      /* "MMR", "JPEG 2000", ... or "unknown coding" */
    uint64_t data_length;    /* bytes of its coded data; 0: not known */
    int status;              /* why: the decoder's status, or JPM_ERR_NO_STORAGE when
                                its data could not be read */
    const char* message;     /* the object and the reason in words */
} jpm_object_failure;

/* The objects the last render of `page` on this document was drawn without:
 * *count 0 when it was drawn whole (or has not been rendered). The records
 * belong to the document and stay valid until the page is rendered again
 * or jpm_close. Leaves jpm_last_error as it was. */
JPM_API jpm_status jpm_page_failures(jpm_document* document, uint32_t page, const jpm_object_failure** failures,
                              size_t* count);

/* A window of the page drawn at out_width x out_height, into a new image for
 * jpm_image_free: the x, y, width, height rectangle of the page's own
 * pixels, which must lie inside the page. The page is composed as the sized
 * render composes it, at its size times out/window on each axis rounded to
 * the nearest pixel; or, for a window drawn at its sides over 2^k rounded up
 * (a deep-zoom tile, edge tiles too), at the page's sides over 2^k rounded
 * up, so every tile of a level is cut from one composed page. The window's
 * corner there is its own scaled by composed/own and rounded, moved in when
 * the output would pass the edge. Only the window's rows of the composed
 * page are made, and JPEG 2000 objects are decoded for the part the window
 * shows. Unscaled, the pixels are the full render's window. Of the
 * options the depth and allow_partial are used: a page drawn without some
 * of its objects fails as jpm_render does (jpm_render_region_rows has
 * handed over its rows by then). */
JPM_API jpm_status jpm_render_region(jpm_document* document, uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                              uint32_t height, uint32_t out_width, uint32_t out_height,
                              const jpm_render_options* options, jpm_image* image);

/* As jpm_render_region, handing each row of the window to the callback as
 * it is made (index from 0 in the window); a callback that returns nonzero
 * stops the render, which then fails with JPM_ERR_STOPPED. */
JPM_API jpm_status jpm_render_region_rows(jpm_document* document, uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                                   uint32_t height, uint32_t out_width, uint32_t out_height,
                                   const jpm_render_options* options, jpm_row_callback callback, void* user);

/* Where jpm_render_region draws a window: the size of the page composed for
 * it and the window's corner there. For clients that keep composed pages
 * and cut windows from them. */
typedef struct jpm_region_plan {
    uint32_t page_width;
    uint32_t page_height;
    uint32_t x;
    uint32_t y;
} jpm_region_plan;

JPM_API jpm_status jpm_plan_region(jpm_document* document, uint32_t page, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height, uint32_t out_width, uint32_t out_height, jpm_region_plan* plan);

/* The page's embedded thumbnail at its own size (JPM_ERR_NO_THUMBNAIL when
 * it has none), into a new image. */
JPM_API jpm_status jpm_stamp(jpm_document* document, uint32_t page, jpm_image* image);

/* The embedded thumbnail of a page of the file named, read without opening
 * the document: the file's identification and page table are not needed,
 * so a thumbnailer still finds the thumbnail of a file whose leading boxes
 * are damaged. On failure jpm_open_error() has the words. */
JPM_API jpm_status jpm_stamp_file(const char* path, uint32_t page, jpm_image* image);

/* A picture of page 1 whose larger side is at most `size` pixels: the
 * embedded thumbnail when there is one, else the page composed at that size,
 * in 8 or 24 bits per pixel. A page composed without some of its objects
 * fails with JPM_ERR_PARTIAL_PAGE (jpm_page_failures of page 1 lists them). */
JPM_API jpm_status jpm_thumbnail(jpm_document* document, uint32_t size, jpm_image* image);

/* What the file's boxes say of a page and its layout objects, read by a
 * strict reader of the whole box tree (nothing is decoded). The record and
 * the arrays it points to belong to the document and stay valid until
 * jpm_close. Offsets are from the start of the file. */
typedef struct jpm_object {
    const char* role;            /* "mask" or "image" (style 0), else "object" */
    const char* coding;          /* "JPEG 2000", "MH", "MR", "MMR", "JBIG", "JPEG",
                                    "JPEG-LS", "JBIG2", "uncompressed" or "unknown" */
    uint32_t compression_type;   /* as the image header stores it */
    uint32_t width;
    uint32_t height;
    uint32_t components;
    uint32_t bits_per_component;
    int32_t colour_space;        /* enumerated colour space (16 sRGB, 17 grey); -1: none */
    int32_t has_scale;           /* 1 when the scale fields below are the file's */
    uint32_t scale_horizontal_numerator;
    uint32_t scale_horizontal_denominator;
    uint32_t scale_vertical_numerator;
    uint32_t scale_vertical_denominator;
    uint32_t trim_x;             /* the object's offsets before placing */
    uint32_t trim_y;
    uint64_t box_offset;         /* of its object box */
    int32_t has_data;            /* 1 when its coded data lies inside the file */
    uint64_t data_offset;        /* of the coded data itself */
    uint64_t data_length;
} jpm_object;

/* The name of an enumerated colour space (jpm_object.colour_space): "sRGB",
 * "greyscale", "sYCC", "CMYK", "CIELab", ...; "none" for -1 and "unknown"
 * for a number with no name. A static string. */
JPM_API const char* jpm_colour_space_name(int32_t colour_space);

typedef struct jpm_layout_object {
    uint32_t id;
    uint32_t style;
    uint32_t x;                  /* its place on the page */
    uint32_t y;
    uint32_t width;              /* as declared */
    uint32_t height;
    int32_t thumbnail;           /* 1 for the page's embedded thumbnail (not drawn) */
    uint64_t box_offset;
    size_t object_count;         /* 1, or 2 for style 0: mask then image */
    const jpm_object* objects;
} jpm_layout_object;

typedef struct jpm_page_layout {
    uint32_t page;
    uint32_t width;
    uint32_t height;
    double x_resolution;         /* dots per inch */
    double y_resolution;
    const char* resolution_source; /* "display", "capture" or "default" */
    const char* background;      /* "white" or "black" */
    int32_t has_thumbnail;
    size_t layout_count;
    const jpm_layout_object* layout_objects;
} jpm_page_layout;

/* The page's layout objects and objects, into *layout (owned by the document). */
JPM_API jpm_status jpm_page_objects(jpm_document* document, uint32_t page, const jpm_page_layout** layout);

/* The most resolution levels below their full size (each halving it) that
 * the JPEG 2000 objects the page draws carry, from their codestreams' coding
 * style: a render at the page's size over 2^k for k up to it decodes every
 * such object at a reduced level. 0 when the page draws none. */
JPM_API jpm_status jpm_resolution_levels(jpm_document* document, uint32_t page, uint32_t* levels);

/* An XML ("xml ") or UUID ("uuid") box of the file, and what holds it. */
typedef struct jpm_metadata_box {
    const char* type;       /* "xml " or "uuid" */
    const char* uuid;       /* a "uuid" box's UUID as 32 hex digits; "" for "xml " */
    uint32_t page;          /* 0: the file's own; else the page holding it, from 1 */
    int32_t layout_object;  /* index on that page; -1: the page's own */
    int32_t object;         /* index in that layout object; -1: the layout object's own */
    uint64_t box_offset;
    uint64_t data_offset;   /* what it holds: the XML, or the bytes after the UUID */
    uint64_t data_length;
} jpm_metadata_box;

/* Every XML and UUID box of the document's input, in file order, into
 * *boxes and *count (owned by the document). */
JPM_API jpm_status jpm_metadata_boxes(jpm_document* document, const jpm_metadata_box** boxes, size_t* count);

/* How jpm_write_pdf writes. Set struct_size to sizeof(jpm_pdf_options);
 * null options mean all defaults. */
typedef struct jpm_pdf_options {
    uint32_t struct_size;
    int32_t pdfa;                /* 1: PDF/A-2b, with XMP metadata and an sRGB output intent */
    const char* producer;        /* the document's producer; null: "libjpm VERSION" */
    /* Called for each object or page left out, with the reason; may be null. */
    void (*warning)(void* user, const char* message);
    void* user;
    uint32_t dpi;                /* the resolution of pages that declare none; 0: 150 */
} jpm_pdf_options;

JPM_API jpm_pdf_options jpm_pdf_options_default(void);

/* Every page of the inputs, in order, as one PDF written to `output`
 * atomically; each object keeps its coded data where a PDF filter takes it.
 * JPM_ERR_CANNOT_OPEN or JPM_ERR_NOT_JPM for an input that cannot be
 * written, JPM_ERR_FILE_IO when the output cannot; jpm_open_error() has
 * the words. */
JPM_API jpm_status jpm_write_pdf(const char* const* inputs, size_t count, const char* output,
                          const jpm_pdf_options* options);
/* The same for documents already open, whatever their input (a file, memory
 * or callbacks): each document's input is read whole, in memory or within
 * its memory budget. The documents stay open and unchanged; the words of a
 * failure are in jpm_open_error(). */
JPM_API jpm_status jpm_write_pdf_documents(jpm_document* const* documents, size_t count, const char* output,
                                    const jpm_pdf_options* options);

/* How jpm_extract writes. Set struct_size to sizeof(jpm_extract_options). */
typedef struct jpm_extract_options {
    uint32_t struct_size;
    int32_t jp2;  /* 1: JPEG 2000 objects as JP2 files with their own header boxes */
} jpm_extract_options;

JPM_API jpm_extract_options jpm_extract_options_default(void);

/* Every object's coded data of the file named, as it is in the file, one
 * file per object in `folder` (made when missing): JPEG 2000 as .j2k (.jp2),
 * MH/MR/MMR as a one-strip TIFF, JBIG as .jbg, JPEG as .jpg, JBIG2 as .jb2,
 * uncompressed data as PBM/PGM/PPM; and manifest.json with every page's and
 * object's fields and file name. JPM_ERR_CANNOT_OPEN or JPM_ERR_NOT_JPM for
 * the input, JPM_ERR_FILE_IO for the folder; JPM_ERR_DATA_TRUNCATED when
 * some objects have no coded data in the file (the others are written),
 * else JPM_ERR_DECODE_FAILED when the data of some does not decode (it is
 * written as it is, and its manifest entry has "decode_error");
 * jpm_open_error() has the words. Every file is written under a temporary
 * name and all are renamed into place once complete, manifest.json last, so
 * a failure leaves the folder as it was; the files an earlier manifest.json
 * there lists and the new one does not are then removed. */
JPM_API jpm_status jpm_extract(const char* path, const char* folder, const jpm_extract_options* options);
/* The same for a document already open, whatever its input; manifest.json's
 * "file" is null when the document was not opened by name. The words of a
 * failure are in jpm_last_error(document). */
JPM_API jpm_status jpm_extract_document(jpm_document* document, const char* folder,
                                 const jpm_extract_options* options);

/* One problem jpm_check found. */
typedef struct jpm_problem {
    const char* message;
    uint32_t page;           /* from 1; 0: not about one page */
    int32_t layout_object;   /* index on its page; -1: none */
    int32_t object;          /* index in its layout object; -1: none */
    const char* box;         /* the box's type; "" when none */
    uint64_t offset;         /* in the file */
    int32_t warning;         /* 1: worth knowing, the file is still valid */
} jpm_problem;

typedef struct jpm_check_result {
    int32_t valid;           /* 1 when no problem is an error */
    uint32_t page_count;     /* the pages the collections reach */
    size_t problem_count;
    const jpm_problem* problems;
    void* owner;             /* the library's, for jpm_check_free */
} jpm_check_result;

/* Validates the file named: every box's length and nesting, every page
 * reachable, every object's data present and decoding at its declared size
 * and depth. JPM_OK whenever the file could be read, valid or not; the
 * result goes to jpm_check_free. */
JPM_API jpm_status jpm_check(const char* path, jpm_check_result* result);
/* The same for a document already open, whatever its input (read whole, in
 * memory or within its memory budget); failures' words in jpm_last_error. */
JPM_API jpm_status jpm_check_document(jpm_document* document, jpm_check_result* result);
JPM_API void jpm_check_free(jpm_check_result* result);

/* Removes the temporary files the library has made and not yet deleted (a
 * thumbnail's codestream copy, say). Async-signal-safe: for the handler of a
 * signal that ends the process. */
JPM_API void jpm_remove_temporary_files(void);

#ifdef __cplusplus
}
#endif

#endif
