/* SPDX-License-Identifier: MIT */
/* libvips module: jpmload (file), jpmload_buffer and jpmload_source, reading
 * JPM documents through the jpm library. All three read a VipsSource (a
 * file, memory or a pipe) through the library's callbacks. The header comes
 * from the page information, read once. Read at random, each region libvips
 * asks for is rendered as a window of its page; read in order, the pixels
 * are rendered page by page and handed to libvips strip by strip as the
 * library delivers its rows.
 * Several pages are stacked vertically with page-height set, as libvips
 * does for TIFF. */
#include <jpm/jpm.h>
#include <stdio.h>
#include <string.h>

#include <vips/vips.h>

#include "RowStream.h"
#include "Sniff.h"

/* Ahead of the JPEG 2000 loader, which would claim the same signature box. */
#define JPM_LOAD_PRIORITY 100
/* Rows libvips asks for at a time. */
#define JPM_STRIP_ROWS 16

typedef struct _VipsForeignLoadJpm {
    VipsForeignLoad parent_object;

    int page; /* first page, from 0 */
    int n;    /* pages to load, -1 for all from page on */
    int dpi;  /* 0: each page at its own resolution */

    VipsSource* source; /* set by the subclass before the build */
    jpm_document* document;
    uint32_t page_count;
    jpm_page first;
    uint32_t width; /* of each page as rendered */
    uint32_t height;
    uint32_t x_dpi; /* of the first page as rendered */
    uint32_t y_dpi;
    /* 24 leads to three bands, other depths to one. */
    uint32_t depth; /* rendered bits per pixel, common to the selected pages */
    /* Created by load, so reading only the header starts no render thread. */
    JpmRowStream* stream;

    /* Read at random at the pages' own size: each region is rendered by
     * itself, one at a time on the document. A strip across the whole width
     * is cut from its page rendered whole, which is kept for the next. */
    GMutex lock;
    jpm_image whole;
    int whole_page; /* from 0, of the selection; -1: none */
    gboolean partial_told; /* a page drawn without some objects has been warned of */
} VipsForeignLoadJpm;

typedef VipsForeignLoadClass VipsForeignLoadJpmClass;

/* Abstract, so libvips can create only the three concrete subclasses. */
G_DEFINE_ABSTRACT_TYPE(VipsForeignLoadJpm, vips_foreign_load_jpm, VIPS_TYPE_FOREIGN_LOAD);

static void vips_foreign_load_jpm_dispose(GObject* gobject) {
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)gobject;
    /* The render thread reads the document and the source: it goes first. */
    jpm_row_stream_stop(jpm->stream);
    jpm->stream = NULL;
    jpm_image_free(&jpm->whole);
    jpm->whole_page = -1;
    jpm_close(jpm->document);
    jpm->document = NULL;
    VIPS_UNREF(jpm->source);
    G_OBJECT_CLASS(vips_foreign_load_jpm_parent_class)->dispose(gobject);
}

static void vips_foreign_load_jpm_finalize(GObject* gobject) {
    g_mutex_clear(&((VipsForeignLoadJpm*)gobject)->lock);
    G_OBJECT_CLASS(vips_foreign_load_jpm_parent_class)->finalize(gobject);
}

/* Gives error messages a name even when no source is set or the connection has no nickname. */
static const char* jpm_name(VipsForeignLoadJpm* jpm) {
    const char* name = jpm->source ? vips_connection_nick(VIPS_CONNECTION(jpm->source)) : NULL;
    return name ? name : "source";
}

/* Returns -1 so that callers can report and leave in one statement. The nickname comes from the
   object's real class, so the message names the loader actually used. */
static int jpm_fail(VipsForeignLoadJpm* jpm, int status, const char* message) {
    vips_error(VIPS_OBJECT_GET_CLASS(jpm)->nickname, "%s: %s [%d]", jpm_name(jpm), message, status);
    return -1;
}

/* The library reads the source through these. */
static int64_t jpm_source_read(void* user, void* buffer, size_t size) {
    /* Hands back the libvips result unchanged: a byte count, 0 at the end, or -1 on error. */
    return vips_source_read(user, buffer, size);
}

static int jpm_source_seek(void* user, uint64_t offset) {
    /* libvips seeks with a signed offset; a larger value would turn negative in the cast. */
    if (offset > G_MAXINT64) return -1;
    /* vips_source_seek returns the new position, which is reduced here to 0 for success. */
    return vips_source_seek(user, (gint64)offset, SEEK_SET) < 0 ? -1 : 0;
}

static int64_t jpm_source_size(void* user) { return vips_source_length(user); }

/* With 10 pages, page 3 and n -1 this gives 7. A start page past the end gives zero or less, which
   jpm_open_selection rejects. The page count must have been read before. */
static int jpm_selected_count(const VipsForeignLoadJpm* jpm) {
    return jpm->n == -1 ? (int)jpm->page_count - jpm->page : jpm->n;
}

/* The page's size and resolution as rendered, at the dpi asked for, as the
 * library tells them. */
static int jpm_rendered_size(VipsForeignLoadJpm* jpm, const jpm_page* info, uint32_t* width,
                             uint32_t* height, uint32_t* x_dpi, uint32_t* y_dpi) {
    if (jpm->dpi != 0 && (info->x_resolution == 0 || info->y_resolution == 0)) {
        vips_error(VIPS_OBJECT_GET_CLASS(jpm)->nickname, "%s: page %u has no resolution to scale from",
                   jpm_name(jpm), info->page - 1);
        return -1;
    }
    jpm_render_options options = jpm_render_options_default();
    options.dpi = (uint32_t)jpm->dpi;
    const int status = jpm_render_size(jpm->document, info->page, &options, width, height, x_dpi, y_dpi);
    if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));
    return 0;
}

/* Files up to this size have their layout read before any pixel: the
 * library reads such an input whole for its decodes anyway. */
#define JPM_LAYOUT_CHECKED_BYTES ((gint64)64 << 20)

/* A drawn object whose coded data the file does not hold (a file cut
 * short) fails the page's render before its first row. The load fails here
 * instead, before libvips asks for pixels: a strip that fails inside a
 * pipeline with a cache of libvips comes out black, and a small output can
 * then end with success. */
static int jpm_check_coded_data(VipsForeignLoadJpm* jpm, uint32_t page) {
    const gint64 length = vips_source_length(jpm->source);
    const jpm_page_layout* layout;
    if (length < 0 || length > JPM_LAYOUT_CHECKED_BYTES ||
        jpm_page_objects(jpm->document, page, &layout) != JPM_OK)
        return 0;
    for (size_t l = 0; l < layout->layout_count; l++) {
        const jpm_layout_object* one = &layout->layout_objects[l];
        /* Styles 0 to 3 are drawn; 0 from its mask and image, the others from one object. */
        const size_t drawn = one->thumbnail || one->style > 3 ? 0 : one->style == 0 ? 2 : 1;
        for (size_t o = 0; o < drawn && o < one->object_count; o++)
            if (!one->objects[o].has_data) {
                vips_error(VIPS_OBJECT_GET_CLASS(jpm)->nickname,
                           "%s: page %u: layout object %zu's %s has no coded data in the file [%d]",
                           jpm_name(jpm), page - 1, l, one->objects[o].role, JPM_ERR_DATA_TRUNCATED);
                return -1;
            }
    }
    return 0;
}

/* Whether a page drawn without some of its objects fails the load: with
 * fail_on error or warning (fail=true); else it loads with a warning. */
static gboolean jpm_fails_on_partial(const VipsForeignLoadJpm* jpm) {
    return ((const VipsForeignLoad*)jpm)->fail_on >= VIPS_FAIL_ON_ERROR;
}

/* Libvips turns a strip that fails inside some pipelines (a thumbnail's) into
 * black and the run still succeeds, so a load that must fail on a page
 * drawn without some of its objects draws each selected page once here,
 * before any pixel is asked for. */
static int jpm_check_pages_draw_whole(VipsForeignLoadJpm* jpm) {
    jpm_render_options options = jpm_render_options_default();
    options.depth = jpm->depth;
    options.dpi = (uint32_t)jpm->dpi;
    for (int i = 0; i < jpm_selected_count(jpm); i++) {
        jpm_image image;
        const int status = jpm_render_image(jpm->document, (uint32_t)(jpm->page + i + 1), &options, &image);
        if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));
        jpm_image_free(&image);
    }
    return 0;
}

/* Opens the document and checks that the selected pages exist and share a
 * size; the depth is the widest any of them needs. */
static int jpm_open_selection(VipsForeignLoadJpm* jpm) {
    const char* nickname = VIPS_OBJECT_GET_CLASS(jpm)->nickname;
    const jpm_source callbacks = {jpm->source, jpm_source_read, jpm_source_seek, jpm_source_size};
    int status = jpm_open_source(&callbacks, NULL, &jpm->document);
    if (status != JPM_OK) return jpm_fail(jpm, status, jpm_open_error());
    /* Pages a header declares beyond those the file holds cannot be read. */
    status = jpm_pages_held(jpm->document, &jpm->page_count);
    if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));

    const int count = jpm_selected_count(jpm);
    if (jpm->page < 0 || (uint32_t)jpm->page >= jpm->page_count || count < 1 ||
        (uint32_t)(jpm->page + count) > jpm->page_count) {
        vips_error(nickname, "page %d, n %d: the document has %u pages (page counts from 0)",
                   jpm->page, jpm->n, jpm->page_count);
        return -1;
    }
    jpm->depth = 1;
    for (int i = 0; i < count; i++) {
        jpm_page info;
        uint32_t width, height, x_dpi, y_dpi;
        status = jpm_page_info(jpm->document, (uint32_t)(jpm->page + i + 1), &info);
        if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));
        if (jpm_rendered_size(jpm, &info, &width, &height, &x_dpi, &y_dpi)) return -1;
        if (i == 0) {
            jpm->first = info;
            jpm->width = width;
            jpm->height = height;
            jpm->x_dpi = x_dpi;
            jpm->y_dpi = y_dpi;
        } else if (width != jpm->width || height != jpm->height) {
            vips_error(nickname, "page %d is %u x %u, not %u x %u like page %d", jpm->page + i,
                       width, height, jpm->width, jpm->height, jpm->page);
            return -1;
        }
        jpm->depth = VIPS_MAX(jpm->depth, jpm_natural_depth(&info));
        if (jpm_check_coded_data(jpm, (uint32_t)(jpm->page + i + 1))) return -1;
    }
    if (jpm->width > VIPS_MAX_COORD || jpm->height > VIPS_MAX_COORD / (uint32_t)count) {
        vips_error(nickname, "image too large");
        return -1;
    }
    return jpm_fails_on_partial(jpm) ? jpm_check_pages_draw_whole(jpm) : 0;
}

/* An inch is 25.4 mm, so 300 dpi gives about 11.81. An unknown resolution becomes 1 pixel per mm. */
static double jpm_pixels_per_mm(uint32_t dpi) { return dpi ? dpi / 25.4 : 1.0; }

static void jpm_set_header(VipsForeignLoadJpm* jpm, VipsImage* image) {
    const int count = jpm_selected_count(jpm);
    vips_image_init_fields(image, (int)jpm->width, (int)jpm->height * count, jpm->depth == 24 ? 3 : 1,
                           VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           jpm->depth == 24 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W,
                           jpm_pixels_per_mm(jpm->x_dpi), jpm_pixels_per_mm(jpm->y_dpi));
    vips_image_set_int(image, VIPS_META_N_PAGES, (int)jpm->page_count);
    if (count > 1) vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, (int)jpm->height);
    vips_image_set_string(image, "jpm-compression", jpm->first.compression);
    const char* filename = vips_connection_filename(VIPS_CONNECTION(jpm->source));
    if (filename) VIPS_SETSTR(image->filename, filename);
}

/* Regions are rendered by themselves when libvips reads at random and the
 * pages keep their own size; read in order, or at a resolution, the rows
 * of whole pages stream. */
static gboolean jpm_by_region(VipsForeignLoad* load) {
    return load->access == VIPS_ACCESS_RANDOM && ((VipsForeignLoadJpm*)load)->dpi == 0;
}

static VipsForeignFlags vips_foreign_load_jpm_get_flags(VipsForeignLoad* load) {
    return jpm_by_region(load) ? VIPS_FOREIGN_PARTIAL : VIPS_FOREIGN_SEQUENTIAL;
}

/* Opens and measures the selection, then describes the result; no pixels are rendered. */
static int vips_foreign_load_jpm_header(VipsForeignLoad* load) {
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)load;
    if (!jpm->document && jpm_open_selection(jpm)) return -1;
    jpm_set_header(jpm, load->out);
    return vips_image_pipelinev(load->out, VIPS_DEMAND_STYLE_THINSTRIP, NULL);
}

/* Regions come top-down (vips_sequential sees to it), each row from the stream. */
static int vips_foreign_load_jpm_generate(VipsRegion* out, void* sequence, void* a, void* b,
                                          gboolean* stop) {
    (void)sequence;
    (void)b;
    (void)stop;
    /* The object was passed as the first client pointer to vips_image_generate. */
    VipsForeignLoadJpm* jpm = a;
    /* Lines are fetched one by one, and only the columns of this area are copied. A failed read
       has already set the vips error, so -1 is enough. */
    const VipsRect* area = &out->valid;
    for (int y = area->top; y < VIPS_RECT_BOTTOM(area); y++)
        if (jpm_row_stream_read(jpm->stream, y, area->left, area->width,
                                VIPS_REGION_ADDR(out, area->left, y)))
            return -1;
    return 0;
}

/* Rows [top, top + rows) and columns [left, left + width) of a rendered
 * image into the region at (out_left, out_top); 1-bit pixels set are black. */
static void jpm_copy_rows(const jpm_image* image, int left, int top, int rows, int width, VipsRegion* out,
                          int out_left, int out_top) {
    for (int y = 0; y < rows; y++) {
        const uint8_t* row = image->data + (size_t)(top + y) * image->stride;
        VipsPel* to = VIPS_REGION_ADDR(out, out_left, out_top + y);
        if (image->depth == 1) {
            for (int x = 0; x < width; x++) {
                const int at = left + x;
                to[x] = (row[at >> 3] & (0x80 >> (at & 7))) ? 0 : 255;
            }
        } else {
            const size_t sample = image->depth == 24 ? 3 : 1;
            memcpy(to, row + (size_t)left * sample, (size_t)width * sample);
        }
    }
}

/* A region drawn without some of its page's objects, which the load allows:
 * the first such is told in a warning. */
static void jpm_warn_if_partial(VipsForeignLoadJpm* jpm, uint32_t page) {
    const jpm_object_failure* failures;
    size_t count = 0;
    if (jpm->partial_told || jpm_page_failures(jpm->document, page, &failures, &count) != JPM_OK ||
        count == 0)
        return;
    jpm->partial_told = TRUE;
    g_warning("%s: %s: page %u: %s", VIPS_OBJECT_GET_CLASS(jpm)->nickname, jpm_name(jpm), page - 1,
              failures[0].message);
}

/* Rows [top, top + rows) of page `index` of the selection into the region,
 * at the region's own columns. */
static int jpm_render_rows(VipsForeignLoadJpm* jpm, int index, int top, int rows, VipsRegion* out,
                           int out_top) {
    const VipsRect* area = &out->valid;
    const uint32_t page = (uint32_t)(jpm->page + index + 1);
    jpm_render_options options = jpm_render_options_default();
    options.depth = jpm->depth;
    options.allow_partial = !jpm_fails_on_partial(jpm);
    if ((uint32_t)area->width == jpm->width) {
        if (jpm->whole_page != index) {
            jpm_image_free(&jpm->whole);
            jpm->whole_page = -1;
            const int status = jpm_render_region(jpm->document, page, 0, 0, jpm->width, jpm->height, jpm->width,
                                                 jpm->height, &options, &jpm->whole);
            if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));
            jpm_warn_if_partial(jpm, page);
            jpm->whole_page = index;
        }
        jpm_copy_rows(&jpm->whole, 0, top, rows, area->width, out, area->left, out_top);
        return 0;
    }
    jpm_image image;
    const int status = jpm_render_region(jpm->document, page, (uint32_t)area->left, (uint32_t)top,
                                         (uint32_t)area->width, (uint32_t)rows, (uint32_t)area->width,
                                         (uint32_t)rows, &options, &image);
    if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));
    jpm_warn_if_partial(jpm, page);
    jpm_copy_rows(&image, 0, 0, rows, area->width, out, area->left, out_top);
    jpm_image_free(&image);
    return 0;
}

/* Any region, in any order, from any thread: split at the stacked pages'
 * edges, each part rendered as a window of its page. */
static int vips_foreign_load_jpm_generate_region(VipsRegion* out, void* sequence, void* a, void* b,
                                                 gboolean* stop) {
    (void)sequence;
    (void)b;
    (void)stop;
    VipsForeignLoadJpm* jpm = a;
    const VipsRect* area = &out->valid;
    const int height = (int)jpm->height;
    int result = 0;
    g_mutex_lock(&jpm->lock);
    for (int y = area->top; y < VIPS_RECT_BOTTOM(area) && result == 0;) {
        const int index = y / height;
        const int rows = VIPS_MIN(VIPS_RECT_BOTTOM(area), (index + 1) * height) - y;
        result = jpm_render_rows(jpm, index, y - index * height, rows, out, y);
        y += rows;
    }
    g_mutex_unlock(&jpm->lock);
    return result;
}

static int jpm_load_by_region(VipsForeignLoadJpm* jpm, VipsImage* real) {
    VipsImage** t = (VipsImage**)vips_object_local_array(VIPS_OBJECT(jpm), 1);
    t[0] = vips_image_new();
    jpm_set_header(jpm, t[0]);
    if (vips_image_pipelinev(t[0], VIPS_DEMAND_STYLE_SMALLTILE, NULL) ||
        vips_image_generate(t[0], NULL, vips_foreign_load_jpm_generate_region, NULL, jpm, NULL) ||
        vips_image_write(t[0], real))
        return -1;
    return 0;
}

static int vips_foreign_load_jpm_load(VipsForeignLoad* load) {
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)load;
    if (!jpm->document && jpm_open_selection(jpm)) return -1;
    if (jpm_by_region(load)) return jpm_load_by_region(jpm, load->real);
    if (!jpm->stream) {
        JpmRowStreamSetup setup = {jpm->document, (uint32_t)jpm->page + 1,
                                   (uint32_t)jpm_selected_count(jpm), jpm->width, jpm->height,
                                   jpm_render_options_default()};
        setup.options.depth = jpm->depth;
        setup.options.dpi = (uint32_t)jpm->dpi;
        setup.fail_on_partial = jpm_fails_on_partial(jpm);
        jpm->stream = jpm_row_stream_start(&setup, VIPS_OBJECT_GET_CLASS(jpm)->nickname, jpm_name(jpm));
        if (!jpm->stream) return -1;
    }

    VipsImage** t = (VipsImage**)vips_object_local_array(VIPS_OBJECT(load), 2);
    t[0] = vips_image_new();
    jpm_set_header(jpm, t[0]);
    if (vips_image_pipelinev(t[0], VIPS_DEMAND_STYLE_THINSTRIP, NULL) ||
        vips_image_generate(t[0], NULL, vips_foreign_load_jpm_generate, NULL, jpm, NULL) ||
        vips_sequential(t[0], &t[1], "tile_height", JPM_STRIP_ROWS, NULL) ||
        vips_image_write(t[1], load->real))
        return -1;
    return 0;
}

static void vips_foreign_load_jpm_class_init(VipsForeignLoadJpmClass* class) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(class);
    VipsObjectClass* object_class = (VipsObjectClass*)class;
    VipsForeignClass* foreign_class = (VipsForeignClass*)class;
    VipsForeignLoadClass* load_class = (VipsForeignLoadClass*)class;

    gobject_class->dispose = vips_foreign_load_jpm_dispose;
    gobject_class->finalize = vips_foreign_load_jpm_finalize;
    gobject_class->set_property = vips_object_set_property;
    gobject_class->get_property = vips_object_get_property;

    object_class->nickname = "jpmload_base";
    object_class->description = "load JPM compound document images";
    foreign_class->priority = JPM_LOAD_PRIORITY;
    load_class->get_flags = vips_foreign_load_jpm_get_flags;
    load_class->header = vips_foreign_load_jpm_header;
    load_class->load = vips_foreign_load_jpm_load;

    VIPS_ARG_INT(class, "page", 20, "Page", "First page to load, from 0",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpm, page), 0,
                 100000000, 0);
    VIPS_ARG_INT(class, "n", 21, "n", "Number of pages to load, -1 for all",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpm, n), -1,
                 100000000, 1);
    VIPS_ARG_INT(class, "dpi", 22, "DPI", "Render at this resolution (0: each page's own)",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpm, dpi), 0, 100000,
                 0);
}

static void vips_foreign_load_jpm_init(VipsForeignLoadJpm* jpm) {
    jpm->n = 1;
    jpm->whole_page = -1;
    g_mutex_init(&jpm->lock);
}

static gboolean jpm_source_is_a(VipsSource* source) {
    unsigned char* bytes;
    /* Sniffing leaves the bytes available for the later read, and a source shorter than the
       requested amount yields what it has. An error gives a negative length, which is why the sign
       is tested before the cast. */
    const gint64 length = vips_source_sniff_at_most(source, &bytes, JPM_SNIFF_BYTES);
    return length > 0 && jpm_sniff(bytes, (size_t)length);
}

/* The list ends with NULL, as libvips expects. */
static const char* jpm_suffixes[] = {".jpm", ".jpgm", NULL};

typedef struct _VipsForeignLoadJpmSource {
    VipsForeignLoadJpm parent_object;
    /* The caller's argument, kept apart from the base class's own source field. */
    VipsSource* source;
} VipsForeignLoadJpmSource;

typedef VipsForeignLoadJpmClass VipsForeignLoadJpmSourceClass;

G_DEFINE_TYPE(VipsForeignLoadJpmSource, vips_foreign_load_jpm_source, vips_foreign_load_jpm_get_type());

/* The source must be in place before the parent's build, because that is where the header gets
   read. */
static int vips_foreign_load_jpm_source_build(VipsObject* object) {
    VipsForeignLoadJpmSource* source = (VipsForeignLoadJpmSource*)object;
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)object;
    if (source->source && !jpm->source) {
        jpm->source = source->source;
        /* The argument and the base field are released separately, so the base needs a reference
           of its own. */
        g_object_ref(jpm->source);
    }
    /* If the argument is missing, the parent's build reports it as a required input that was not
       set. */
    return VIPS_OBJECT_CLASS(vips_foreign_load_jpm_source_parent_class)->build(object);
}

static void vips_foreign_load_jpm_source_class_init(VipsForeignLoadJpmSourceClass* class) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(class);
    VipsObjectClass* object_class = (VipsObjectClass*)class;
    VipsOperationClass* operation_class = VIPS_OPERATION_CLASS(class);
    VipsForeignLoadClass* load_class = (VipsForeignLoadClass*)class;

    gobject_class->set_property = vips_object_set_property;
    gobject_class->get_property = vips_object_get_property;
    object_class->nickname = "jpmload_source";
    object_class->description = "load a JPM document from a source";
    object_class->build = vips_foreign_load_jpm_source_build;
    /* Keeps libvips from answering with an earlier result for the same source object, whose state
       may have changed since. */
    operation_class->flags = VIPS_OPERATION_NOCACHE;
    load_class->is_a_source = jpm_source_is_a;

    VIPS_ARG_OBJECT(class, "source", 1, "Source", "Source to load from", VIPS_ARGUMENT_REQUIRED_INPUT,
                    G_STRUCT_OFFSET(VipsForeignLoadJpmSource, source), VIPS_TYPE_SOURCE);
}

/* G_DEFINE_TYPE requires an init function even when there is nothing to set. */
static void vips_foreign_load_jpm_source_init(VipsForeignLoadJpmSource* source) { (void)source; }

typedef struct _VipsForeignLoadJpmFile {
    VipsForeignLoadJpm parent_object;
    char* filename;
} VipsForeignLoadJpmFile;

typedef VipsForeignLoadJpmClass VipsForeignLoadJpmFileClass;

G_DEFINE_TYPE(VipsForeignLoadJpmFile, vips_foreign_load_jpm_file, vips_foreign_load_jpm_get_type());

static int vips_foreign_load_jpm_file_build(VipsObject* object) {
    VipsForeignLoadJpmFile* file = (VipsForeignLoadJpmFile*)object;
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)object;
    /* The new source is already owned by the loader, so no extra reference is taken. On failure
       the build ends before the parent runs. */
    if (file->filename && !jpm->source && !(jpm->source = vips_source_new_from_file(file->filename)))
        return -1;
    return VIPS_OBJECT_CLASS(vips_foreign_load_jpm_file_parent_class)->build(object);
}

/* Decides by content, not by suffix. A file that cannot be opened is simply not claimed. */
static gboolean vips_foreign_load_jpm_file_is_a(const char* filename) {
    unsigned char bytes[JPM_SNIFF_BYTES];
    FILE* file = fopen(filename, "rb");
    if (!file) return FALSE;
    /* A short read is fine: jpm_sniff gets the real count and stays within it. */
    const size_t length = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    return jpm_sniff(bytes, length);
}

static void vips_foreign_load_jpm_file_class_init(VipsForeignLoadJpmFileClass* class) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(class);
    VipsObjectClass* object_class = (VipsObjectClass*)class;
    VipsForeignClass* foreign_class = (VipsForeignClass*)class;
    VipsForeignLoadClass* load_class = (VipsForeignLoadClass*)class;

    gobject_class->set_property = vips_object_set_property;
    gobject_class->get_property = vips_object_get_property;
    object_class->nickname = "jpmload";
    object_class->description = "load a JPM file";
    object_class->build = vips_foreign_load_jpm_file_build;
    /* Only the file loader has suffixes, as the other two have no filename to match. */
    foreign_class->suffs = jpm_suffixes;
    load_class->is_a = vips_foreign_load_jpm_file_is_a;

    VIPS_ARG_STRING(class, "filename", 1, "Filename", "Filename to load from",
                    VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpmFile, filename),
                    NULL);
}

static void vips_foreign_load_jpm_file_init(VipsForeignLoadJpmFile* file) { (void)file; }

typedef struct _VipsForeignLoadJpmBuffer {
    VipsForeignLoadJpm parent_object;
    /* A reference-counted wrapper around the caller's memory. */
    VipsBlob* blob;
} VipsForeignLoadJpmBuffer;

typedef VipsForeignLoadJpmClass VipsForeignLoadJpmBufferClass;

G_DEFINE_TYPE(VipsForeignLoadJpmBuffer, vips_foreign_load_jpm_buffer,
              vips_foreign_load_jpm_get_type());

static int vips_foreign_load_jpm_buffer_build(VipsObject* object) {
    VipsForeignLoadJpmBuffer* buffer = (VipsForeignLoadJpmBuffer*)object;
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)object;
    /* The blob is the object's own argument, so the bytes outlive the source. */
    if (buffer->blob && !jpm->source) {
        /* Filled in by vips_blob_get, which returns the blob's bytes without copying them. */
        size_t length;
        const void* data = vips_blob_get(buffer->blob, &length);
        if (!(jpm->source = vips_source_new_from_memory(data, length))) return -1;
    }
    return VIPS_OBJECT_CLASS(vips_foreign_load_jpm_buffer_parent_class)->build(object);
}

/* The full buffer is passed, so a compatible brand beyond the first 112 bytes is found here,
   though not by the file and source checks. */
static gboolean vips_foreign_load_jpm_buffer_is_a(const void* data, size_t length) {
    return jpm_sniff(data, length);
}

static void vips_foreign_load_jpm_buffer_class_init(VipsForeignLoadJpmBufferClass* class) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(class);
    VipsObjectClass* object_class = (VipsObjectClass*)class;
    VipsForeignLoadClass* load_class = (VipsForeignLoadClass*)class;

    gobject_class->set_property = vips_object_set_property;
    gobject_class->get_property = vips_object_get_property;
    object_class->nickname = "jpmload_buffer";
    object_class->description = "load a JPM document from memory";
    object_class->build = vips_foreign_load_jpm_buffer_build;
    /* The buffer counterpart of is_a, used when libvips picks a loader for memory. */
    load_class->is_a_buffer = vips_foreign_load_jpm_buffer_is_a;

    VIPS_ARG_BOXED(class, "buffer", 1, "Buffer", "Buffer to load from",
                   VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpmBuffer, blob),
                   VIPS_TYPE_BLOB);
}

static void vips_foreign_load_jpm_buffer_init(VipsForeignLoadJpmBuffer* buffer) { (void)buffer; }

/* Called by libvips when it loads the module. */
G_MODULE_EXPORT const gchar* g_module_check_init(GModule* module) {
    /* Asking for a type registers it, and that is how libvips comes to find the loader. The
       abstract base is registered along with the first subclass. */
    vips_foreign_load_jpm_file_get_type();
    vips_foreign_load_jpm_buffer_get_type();
    vips_foreign_load_jpm_source_get_type();
    /* Types once registered cannot go away again. */
    g_module_make_resident(module);
    /* For GModule, NULL means that initialisation succeeded; a string would be an error message. */
    return NULL;
}
