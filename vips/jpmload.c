/* libvips module: jpmload (file) and jpmload_buffer, reading JPM documents
 * through the jpm library. The header comes from the page information, the
 * pixels from rendering each selected page at its own size; several pages
 * are stacked vertically with page-height set, as libvips does for TIFF. */
#include <jpm/jpm.h>
#include <stdio.h>
#include <string.h>

#include <vips/vips.h>

#include "Sniff.h"

/* Ahead of the JPEG 2000 loader, which would claim the same signature box. */
#define JPM_LOAD_PRIORITY 100

typedef struct _VipsForeignLoadJpm {
    VipsForeignLoad parent_object;

    int page; /* first page, from 0 */
    int n;    /* pages to load, -1 for all from page on */

    char* path;         /* the file; null for a buffer */
    const void* buffer; /* the buffer's bytes, held by its blob */
    size_t length;
    jpm_document* document;
    uint32_t page_count;
    jpm_page first;
    uint32_t depth; /* rendered bits per pixel, common to the selected pages */
} VipsForeignLoadJpm;

typedef VipsForeignLoadClass VipsForeignLoadJpmClass;

G_DEFINE_ABSTRACT_TYPE(VipsForeignLoadJpm, vips_foreign_load_jpm, VIPS_TYPE_FOREIGN_LOAD);

static void vips_foreign_load_jpm_dispose(GObject* gobject) {
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)gobject;
    jpm_close(jpm->document);
    jpm->document = NULL;
    g_free(jpm->path);
    jpm->path = NULL;
    G_OBJECT_CLASS(vips_foreign_load_jpm_parent_class)->dispose(gobject);
}

static int jpm_fail(VipsForeignLoadJpm* jpm, int status, const char* message) {
    vips_error(VIPS_OBJECT_GET_CLASS(jpm)->nickname, "%s: %s [%d]", jpm->path ? jpm->path : "buffer",
               message, status);
    return -1;
}

static int jpm_selected_count(const VipsForeignLoadJpm* jpm) {
    return jpm->n == -1 ? (int)jpm->page_count - jpm->page : jpm->n;
}

/* Opens the document and checks that the selected pages exist and share a
 * size; the depth is the widest any of them needs. */
static int jpm_open_selection(VipsForeignLoadJpm* jpm) {
    const char* nickname = VIPS_OBJECT_GET_CLASS(jpm)->nickname;
    int status = jpm->path ? jpm_open(jpm->path, NULL, &jpm->document)
                           : jpm_open_memory(jpm->buffer, jpm->length, NULL, &jpm->document);
    if (status != JPM_OK) return jpm_fail(jpm, status, jpm_open_error());
    status = jpm_page_count(jpm->document, &jpm->page_count);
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
        status = jpm_page_info(jpm->document, (uint32_t)(jpm->page + i + 1), &info);
        if (status != JPM_OK) return jpm_fail(jpm, status, jpm_last_error(jpm->document));
        if (i == 0)
            jpm->first = info;
        else if (info.width != jpm->first.width || info.height != jpm->first.height) {
            vips_error(nickname, "page %d is %u x %u, not %u x %u like page %d", jpm->page + i,
                       info.width, info.height, jpm->first.width, jpm->first.height, jpm->page);
            return -1;
        }
        jpm->depth = VIPS_MAX(jpm->depth, jpm_natural_depth(&info));
    }
    if (jpm->first.width > VIPS_MAX_COORD || jpm->first.height > VIPS_MAX_COORD / (uint32_t)count) {
        vips_error(nickname, "image too large");
        return -1;
    }
    return 0;
}

static double jpm_pixels_per_mm(uint32_t dpi) { return dpi ? dpi / 25.4 : 1.0; }

static void jpm_set_header(VipsForeignLoadJpm* jpm, VipsImage* image) {
    const int count = jpm_selected_count(jpm);
    vips_image_init_fields(image, (int)jpm->first.width, (int)jpm->first.height * count,
                           jpm->depth == 24 ? 3 : 1, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           jpm->depth == 24 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W,
                           jpm_pixels_per_mm(jpm->first.x_resolution),
                           jpm_pixels_per_mm(jpm->first.y_resolution));
    vips_image_set_int(image, VIPS_META_N_PAGES, (int)jpm->page_count);
    if (count > 1) vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, (int)jpm->first.height);
    vips_image_set_string(image, "jpm-compression", jpm->first.compression);
}

static int vips_foreign_load_jpm_header(VipsForeignLoad* load) {
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)load;
    if (!jpm->document && jpm_open_selection(jpm)) return -1;
    jpm_set_header(jpm, load->out);
    if (vips_image_pipelinev(load->out, VIPS_DEMAND_STYLE_THINSTRIP, NULL)) return -1;
    return 0;
}

typedef struct {
    VipsImage* image;
    int top; /* the page's first row in the image */
    uint32_t width;
    uint32_t height;
    uint32_t depth;
} JpmRowTarget;

static int jpm_store_row(void* user, const jpm_row* row) {
    JpmRowTarget* target = user;
    if (row->index >= target->height || row->width != target->width ||
        row->bits_per_pixel != target->depth || row->bytes < (target->width * target->depth + 7) / 8)
        return 1;
    VipsPel* out = VIPS_IMAGE_ADDR(target->image, 0, target->top + (int)row->index);
    if (target->depth == 1)
        for (uint32_t x = 0; x < target->width; x++)
            out[x] = (row->pixels[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
    else
        memcpy(out, row->pixels, (size_t)target->width * (target->depth / 8));
    return 0;
}

static int vips_foreign_load_jpm_load(VipsForeignLoad* load) {
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)load;
    if (!jpm->document && jpm_open_selection(jpm)) return -1;

    VipsImage* memory = vips_image_new_memory();
    jpm_set_header(jpm, memory);
    if (vips_image_write_prepare(memory)) {
        g_object_unref(memory);
        return -1;
    }
    JpmRowTarget target = {memory, 0, jpm->first.width, jpm->first.height, jpm->depth};
    jpm_render_options options = jpm_render_options_default();
    options.depth = jpm->depth;
    for (int i = 0; i < jpm_selected_count(jpm); i++) {
        target.top = i * (int)jpm->first.height;
        const int status = jpm_render(jpm->document, (uint32_t)(jpm->page + i + 1), &options,
                                      jpm_store_row, &target);
        if (status != JPM_OK) {
            g_object_unref(memory);
            return jpm_fail(jpm, status, jpm_last_error(jpm->document));
        }
    }
    const int written = vips_image_write(memory, load->real);
    g_object_unref(memory);
    return written;
}

static void vips_foreign_load_jpm_class_init(VipsForeignLoadJpmClass* class) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(class);
    VipsObjectClass* object_class = (VipsObjectClass*)class;
    VipsForeignClass* foreign_class = (VipsForeignClass*)class;
    VipsForeignLoadClass* load_class = (VipsForeignLoadClass*)class;

    gobject_class->dispose = vips_foreign_load_jpm_dispose;
    gobject_class->set_property = vips_object_set_property;
    gobject_class->get_property = vips_object_get_property;

    object_class->nickname = "jpmload_base";
    object_class->description = "load JPM compound document images";
    foreign_class->priority = JPM_LOAD_PRIORITY;
    load_class->header = vips_foreign_load_jpm_header;
    load_class->load = vips_foreign_load_jpm_load;

    VIPS_ARG_INT(class, "page", 20, "Page", "First page to load, from 0",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpm, page), 0,
                 100000000, 0);
    VIPS_ARG_INT(class, "n", 21, "n", "Number of pages to load, -1 for all",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpm, n), -1,
                 100000000, 1);
}

static void vips_foreign_load_jpm_init(VipsForeignLoadJpm* jpm) {
    jpm->n = 1;
}

static const char* jpm_suffixes[] = {".jpm", ".jpgm", NULL};

typedef struct _VipsForeignLoadJpmFile {
    VipsForeignLoadJpm parent_object;
    char* filename;
} VipsForeignLoadJpmFile;

typedef VipsForeignLoadJpmClass VipsForeignLoadJpmFileClass;

G_DEFINE_TYPE(VipsForeignLoadJpmFile, vips_foreign_load_jpm_file, vips_foreign_load_jpm_get_type());

static int vips_foreign_load_jpm_file_build(VipsObject* object) {
    VipsForeignLoadJpmFile* file = (VipsForeignLoadJpmFile*)object;
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)object;
    if (file->filename && !jpm->path) jpm->path = g_strdup(file->filename);
    return VIPS_OBJECT_CLASS(vips_foreign_load_jpm_file_parent_class)->build(object);
}

static gboolean vips_foreign_load_jpm_file_is_a(const char* filename) {
    unsigned char bytes[JPM_SNIFF_BYTES];
    FILE* file = fopen(filename, "rb");
    if (!file) return FALSE;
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
    foreign_class->suffs = jpm_suffixes;
    load_class->is_a = vips_foreign_load_jpm_file_is_a;

    VIPS_ARG_STRING(class, "filename", 1, "Filename", "Filename to load from",
                    VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpmFile, filename),
                    NULL);
}

static void vips_foreign_load_jpm_file_init(VipsForeignLoadJpmFile* file) { (void)file; }

typedef struct _VipsForeignLoadJpmBuffer {
    VipsForeignLoadJpm parent_object;
    VipsBlob* blob;
} VipsForeignLoadJpmBuffer;

typedef VipsForeignLoadJpmClass VipsForeignLoadJpmBufferClass;

G_DEFINE_TYPE(VipsForeignLoadJpmBuffer, vips_foreign_load_jpm_buffer,
              vips_foreign_load_jpm_get_type());

static int vips_foreign_load_jpm_buffer_build(VipsObject* object) {
    VipsForeignLoadJpmBuffer* buffer = (VipsForeignLoadJpmBuffer*)object;
    VipsForeignLoadJpm* jpm = (VipsForeignLoadJpm*)object;
    /* The blob is the object's own argument, so the bytes outlive the document. */
    if (buffer->blob && !jpm->buffer) jpm->buffer = vips_blob_get(buffer->blob, &jpm->length);
    return VIPS_OBJECT_CLASS(vips_foreign_load_jpm_buffer_parent_class)->build(object);
}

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
    load_class->is_a_buffer = vips_foreign_load_jpm_buffer_is_a;

    VIPS_ARG_BOXED(class, "buffer", 1, "Buffer", "Buffer to load from",
                   VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(VipsForeignLoadJpmBuffer, blob),
                   VIPS_TYPE_BLOB);
}

static void vips_foreign_load_jpm_buffer_init(VipsForeignLoadJpmBuffer* buffer) { (void)buffer; }

/* Called by libvips when it loads the module. */
G_MODULE_EXPORT const gchar* g_module_check_init(GModule* module) {
    vips_foreign_load_jpm_file_get_type();
    vips_foreign_load_jpm_buffer_get_type();
    /* Types once registered cannot go away again. */
    g_module_make_resident(module);
    return NULL;
}
