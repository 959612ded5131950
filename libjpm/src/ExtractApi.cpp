// SPDX-License-Identifier: MIT
// jpm_extract and jpm_extract_document: every object's coded data as it is
// in the file, one file per object, and manifest.json describing pages,
// objects and file names.
#include <map>
#include <tiffio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "Handle.h"
#include "InputBytes.h"
#include "InputProblem.h"
#include "structure/Json.h"
#include "structure/MappedFile.h"

namespace {

namespace fs = std::filesystem;
using jpm::structure::Coding;
using jpm::structure::Json;
using jpm::structure::Object;

struct WriteFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Save(const fs::path& path, std::string_view head, std::span<const uint8_t> data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(head.data(), std::streamsize(head.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out.flush()) throw WriteFailure("cannot write " + path.string());
}

std::string Box(const char* type, uint64_t contentLength) {
    const uint64_t length = contentLength + 8;
    std::string box;
    for (int shift = 24; shift >= 0; shift -= 8) box += char(length >> shift & 0xFF);
    return box + type;
}

// The codestream in a JP2 file with the object's own "jp2h".
void SaveJp2(const fs::path& path, std::span<const uint8_t> file, const Object& object,
             std::span<const uint8_t> data) {
    std::string head("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12);
    head += Box("ftyp", 12) + "jp2 " + std::string("\0\0\0\0", 4) + "jp2 ";
    head.append(reinterpret_cast<const char*>(file.data() + object.imageHeaderBoxOffset),
                size_t(object.imageHeaderBoxLength));
    head += Box("jp2c", data.size());
    Save(path, head, data);
}

// T.4 data opens with an EOL (eleven zero bits, then a one); without EOLs
// it is the byte-aligned Modified Huffman of TIFF's CCITT RLE.
bool StartsWithEol(std::span<const uint8_t> data) {
    int zeros = 0;
    for (const uint8_t byte : data)
        for (int bit = 7; bit >= 0; --bit) {
            if (byte >> bit & 1) return zeros >= 11;
            ++zeros;
        }
    return false;
}

// A TIFF of one strip that holds the fax data unchanged.
void SaveFaxTiff(const fs::path& path, const Object& object, std::span<const uint8_t> data) {
    struct Close {
        void operator()(TIFF* tif) const { TIFFClose(tif); }
    };
    std::unique_ptr<TIFF, Close> tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) throw WriteFailure("cannot write " + path.string());
    const bool eol = StartsWithEol(data);
    uint16_t compression = COMPRESSION_CCITTFAX4;
    if (object.coding == Coding::Mh) compression = eol ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTRLE;
    if (object.coding == Coding::Mr) compression = COMPRESSION_CCITTFAX3;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, object.width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, object.height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, object.height);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif.get(), TIFFTAG_GROUP3OPTIONS, object.coding == Coding::Mr ? GROUP3OPT_2DENCODING : 0);
    if (TIFFWriteRawStrip(tif.get(), 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size())) < 0)
        throw WriteFailure("cannot write " + path.string());
}

// Uncompressed rows as PBM (one bit), PGM (one component) or PPM (three);
// other depths are written as they are, with the extension ".raw".
std::string SaveUncompressed(const fs::path& base, const Object& object, std::span<const uint8_t> data) {
    const std::string size = std::to_string(object.width) + " " + std::to_string(object.height) + "\n";
    if (object.components == 1 && object.bitsPerComponent == 1) {
        Save(base.string() + ".pbm", "P4\n" + size, data);
        return ".pbm";
    }
    if (object.bitsPerComponent == 8 && (object.components == 1 || object.components == 3)) {
        Save(base.string() + (object.components == 1 ? ".pgm" : ".ppm"),
             (object.components == 1 ? "P5\n" : "P6\n") + size + "255\n", data);
        return object.components == 1 ? ".pgm" : ".ppm";
    }
    Save(base.string() + ".raw", {}, data);
    return ".raw";
}

std::string Extension(const Object& object, std::span<const uint8_t> data, bool jp2) {
    switch (object.coding) {
        case Coding::Jpeg2000:
            if (data.size() >= 8 && data[4] == 'j' && data[5] == 'P') return ".jp2";
            return jp2 ? ".jp2" : ".j2k";
        case Coding::Mh: case Coding::Mr: case Coding::Mmr: return ".tif";
        case Coding::Jbig: return ".jbg";
        case Coding::Jpeg: return ".jpg";
        case Coding::Jbig2: return ".jb2";
        default: return ".bin";
    }
}

// Writes one object; returns its file name, or null when it has no data.
Json ExtractObject(const fs::path& directory, const std::string& stem, std::span<const uint8_t> file,
                   const Object& object, bool jp2) {
    const auto data = jpm::structure::DataOf(file, object);
    if (!object.hasData) return nullptr;
    const fs::path base = directory / stem;
    if (object.coding == Coding::Uncompressed) return stem + SaveUncompressed(base, object, data);
    std::string extension = Extension(object, data, jp2);
    const fs::path path = base.string() + extension;
    if (object.coding == Coding::Jpeg2000 && jp2 && extension == ".jp2" && object.imageHeaderBoxLength &&
        !(data.size() >= 8 && data[4] == 'j' && data[5] == 'P'))
        SaveJp2(path, file, object, data);
    else if (extension == ".tif")
        SaveFaxTiff(path, object, data);
    else
        Save(path, {}, data);
    return stem + extension;
}

// The manifest and the object files of one document; returns how many
// objects have no coded data in the file to write.
size_t ExtractAll(const std::string& input, std::span<const uint8_t> file, const fs::path& directory, bool jp2,
                  const jpm::structure::Document& document) {
    size_t missing = 0;
    std::error_code made;
    fs::create_directories(directory, made);
    if (made) throw WriteFailure("cannot make " + directory.string() + ": " + made.message());
    Json pages = Json::array();
    // A page box listed again is written once: later pages name the first.
    std::map<const void*, uint32_t> firstListing;
    for (const auto& page : document.pages) {
        Json pageJson = jpm::structure::ToJson(page);
        if (!page.layoutObjects.empty()) {
            const auto [first, inserted] = firstListing.emplace(page.layoutObjects.begin(), page.number);
            if (!inserted) {
                pageJson.erase("layout_objects");
                pageJson["same_page_box_as"] = first->second;
                pages.push_back(std::move(pageJson));
                continue;
            }
        }
        for (size_t l = 0; l < page.layoutObjects.size(); ++l) {
            const auto& layout = page.layoutObjects[l];
            for (size_t o = 0; o < layout.objects.size(); ++o) {
                const std::string stem = "page" + std::to_string(page.number) +
                                         (layout.thumbnail ? "-thumbnail" : "-lobj" + std::to_string(l)) +
                                         "-obj" + std::to_string(o);
                Json written = ExtractObject(directory, stem, file, layout.objects[o], jp2);
                if (written.is_null()) ++missing;
                pageJson["layout_objects"][l]["objects"][o]["file"] = std::move(written);
            }
        }
        pages.push_back(std::move(pageJson));
    }
    // XML and UUID boxes: what each holds, as it is, named by its place in the file.
    Json metadata = Json::array();
    for (const auto& box : document.metadata) {
        Json boxJson = jpm::structure::ToJson(box);
        const std::string name = (box.type == "uuid" ? "uuid-" + box.uuid + "-" : std::string("xml-")) +
                                 std::to_string(box.offset) + (box.type == "uuid" ? ".bin" : ".xml");
        // A box the file cuts short is listed without a file.
        const bool whole = box.contentOffset <= file.size() && box.contentLength <= file.size() - box.contentOffset;
        if (whole) Save(directory / name, {}, file.subspan(size_t(box.contentOffset), size_t(box.contentLength)));
        boxJson["file"] = whole ? Json(name) : Json(nullptr);
        metadata.push_back(std::move(boxJson));
    }
    // A document opened from memory or callbacks has no file name.
    Json manifest{{"file", input.empty() ? Json(nullptr) : Json(input)},
                  {"page_count", document.pages.size()},
                  {"pages", pages},
                  {"metadata", metadata}};
    Json problems = Json::array();
    for (const auto& problem : document.problems) problems.push_back(jpm::structure::ToJson(problem));
    manifest["problems"] = problems;
    const std::string text = manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    Save(directory / "manifest.json", text, {});
    return missing;
}

int Failed(int status, const std::string& words, std::string& to) {
    to = words;
    return status;
}

int Failed(int status, const std::string& words) { return Failed(status, words, libjpm::ThreadError()); }

bool WantsJp2(const jpm_extract_options* options) {
    return options && options->struct_size >= sizeof(jpm_extract_options) && options->jp2 != 0;
}

// Reads the file's model and writes every object; the words of a failure go to `words`.
int ExtractBytes(const std::string& name, std::span<const uint8_t> bytes, const char* folder, bool jp2,
                 std::string& words) {
    try {
        const auto document = jpm::structure::Read(bytes);
        if (document.pages.empty()) return Failed(JPM_ERR_NOT_JPM, "no page can be read", words);
        // Damage is told, after the rest is written.
        if (const size_t missing = ExtractAll(name, bytes, folder, jp2, document))
            return Failed(JPM_ERR_DATA_TRUNCATED,
                          std::to_string(missing) + (missing == 1 ? " object has" : " objects have") +
                              " no coded data in the file; the others are extracted (see manifest.json)",
                          words);
        return JPM_OK;
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY), words);
    } catch (const std::exception& error) {
        return Failed(JPM_ERR_FILE_IO, error.what(), words);
    }
}

}  // namespace

extern "C" {

jpm_extract_options jpm_extract_options_default(void) {
    jpm_extract_options options{};
    options.struct_size = sizeof options;
    return options;
}

int jpm_extract(const char* path, const char* folder, const jpm_extract_options* options) {
    libjpm::ThreadError().clear();
    if (!path || !folder || !*folder) return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
    try {
        if (const auto problem = libjpm::InputProblem(path))
            return Failed(problem->status, problem->message);
        std::unique_ptr<jpm::structure::MappedFile> mapped;
        try {
            mapped = std::make_unique<jpm::structure::MappedFile>(path);
        } catch (const std::runtime_error& error) {
            return Failed(JPM_ERR_CANNOT_OPEN, error.what());
        }
        return ExtractBytes(path, mapped->bytes(), folder, WantsJp2(options), libjpm::ThreadError());
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY));
    }
}

int jpm_extract_document(jpm_document* document, const char* folder, const jpm_extract_options* options) {
    if (!document) return JPM_ERR_BAD_ARGUMENT;
    document->lastError.clear();
    if (!folder || !*folder)
        return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT), document->lastError);
    try {
        const libjpm::BoundSettings bound(*document->settings);
        const auto input = libjpm::InputBytes::Of(*document);
        if (!input) return Failed(input.error().status, input.error().message, document->lastError);
        return ExtractBytes(document->path, input->bytes(), folder, WantsJp2(options), document->lastError);
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY), document->lastError);
    }
}

}  // extern "C"
