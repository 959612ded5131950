// SPDX-License-Identifier: MIT
// jpm_extract and jpm_extract_document: every object's coded data as it is
// in the file, one file per object, and manifest.json describing pages,
// objects and file names.
#include <map>
#include <tiffio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "Handle.h"
#include "InputBytes.h"
#include "InputProblem.h"
#include "StagedFolder.h"
#include "structure/Decode.h"
#include "structure/Json.h"
#include "structure/MappedFile.h"

namespace {

namespace fs = std::filesystem;
using jpm::structure::Coding;
using jpm::structure::Json;
using jpm::structure::Object;

using WriteFailure = libjpm::FolderWriteError;
using libjpm::StagedFolder;

// Closes the descriptor at the end of the scope; a negative one stands for a failed open and is
// left alone. A copy would close the same descriptor twice, so build it in place.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes all bytes or throws. write may take only part of a block, so the loop moves on by what
// was taken and asks again for the rest.
void WriteAll(int fd, const char* bytes, size_t size, const std::string& what) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk; without this case the
        // loop would never end.
        if (wrote <= 0) throw WriteFailure("cannot write " + what + ": " + std::strerror(wrote < 0 ? errno : ENOSPC));
        bytes += wrote;
        size -= size_t(wrote);
    }
}

void Save(StagedFolder& folder, const std::string& name, std::string_view head, std::span<const uint8_t> data) {
    // The file is only staged here, and it appears under its name when the caller commits the
    // folder. Head and data are written separately, so large data is not copied just to join them.
    const Descriptor out{folder.Stage(name)};
    const std::string what = (folder.folder() / name).string();
    WriteAll(out.fd, head.data(), head.size(), what);
    WriteAll(out.fd, reinterpret_cast<const char*>(data.data()), data.size(), what);
}

// Builds a box header: the length as four bytes, highest first, then the four-letter type. The
// length counts these 8 bytes too, so Box("ftyp", 12) starts with 00 00 00 14, which is 20.
std::string Box(const char* type, uint64_t contentLength) {
    const uint64_t length = contentLength + 8;
    std::string box;
    for (int shift = 24; shift >= 0; shift -= 8) box += char(length >> shift & 0xFF);
    return box + type;
}

// The codestream in a JP2 file with the object's own "jp2h".
void SaveJp2(StagedFolder& folder, const std::string& name, std::span<const uint8_t> file, const Object& object,
             std::span<const uint8_t> data) {
    // The signature box that opens a JP2 file. The length 12 is given because the literal begins
    // with zero bytes, at which a plain C string would end.
    std::string head("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12);
    // The 12 content bytes are the brand "jp2 ", a version of four zero bytes, and one compatible
    // brand, again "jp2 ".
    head += Box("ftyp", 12) + "jp2 " + std::string("\0\0\0\0", 4) + "jp2 ";
    // Appended without a call of Box, so the object's offset and length must span the whole box,
    // its header included.
    head.append(reinterpret_cast<const char*>(file.data() + object.imageHeaderBoxOffset),
                size_t(object.imageHeaderBoxLength));
    head += Box("jp2c", data.size());
    Save(folder, name, head, data);
}

// T.4 data opens with an EOL (eleven zero bits, then a one); without EOLs
// it is the byte-aligned Modified Huffman of TIFF's CCITT RLE.
bool StartsWithEol(std::span<const uint8_t> data) {
    int zeros = 0;
    for (const uint8_t byte : data)
        for (int bit = 7; bit >= 0; --bit) {
            // The first one bit decides, and more than eleven zeros pass too, as fill bits may
            // come before an EOL. Bytes 00 10 have 8 + 3 = 11 zeros and give true; 00 20 has only
            // 10 and gives false.
            if (byte >> bit & 1) return zeros >= 11;
            ++zeros;
        }
    // Empty data, or data without a single one bit, has no EOL.
    return false;
}

// A TIFF of one strip that holds the fax data unchanged.
void SaveFaxTiff(StagedFolder& folder, const std::string& name, const Object& object, std::span<const uint8_t> data) {
    const std::string path = (folder.folder() / name).string();
    const int fd = folder.Stage(name);
    // TIFFClose closes the descriptor too.
    struct Close {
        void operator()(TIFF* tif) const { TIFFClose(tif); }
    };
    std::unique_ptr<TIFF, Close> tif(TIFFFdOpen(fd, path.c_str(), "w"));
    // A failed TIFFFdOpen leaves the descriptor with the caller, so it is closed by hand. Once the
    // open succeeds, it belongs to libtiff and must not be closed here.
    if (!tif) {
        ::close(fd);
        throw WriteFailure("cannot write " + path);
    }
    const bool eol = StartsWithEol(data);
    // Group 4 stands for MMR and is replaced for the other two. Only MH depends on the EOL: with
    // one it is Group 3, without one CCITT RLE. MR is Group 3 in either case.
    uint16_t compression = COMPRESSION_CCITTFAX4;
    if (object.coding == Coding::Mh) compression = eol ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTRLE;
    if (object.coding == Coding::Mr) compression = COMPRESSION_CCITTFAX3;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, object.width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, object.height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, compression);
    // Fax coding takes 0 as white; the opposite photometric would show the page inverted.
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // One strip holds all rows, which is why the data can go out whole as strip 0 below.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, object.height);
    // libtiff knows this tag only while the Group 3 codec is selected, so it must follow the
    // compression tag. The option marks MR rows as two-dimensional; MH sets none.
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif.get(), TIFFTAG_GROUP3OPTIONS, object.coding == Coding::Mr ? GROUP3OPT_2DENCODING : 0);
    // The raw call stores the bytes without encoding them again. The flush is checked here because
    // TIFFClose returns nothing, so a failure while closing would go unnoticed.
    if (TIFFWriteRawStrip(tif.get(), 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size())) < 0 ||
        TIFFFlush(tif.get()) != 1)  // the directory too, so that closing writes nothing more
        throw WriteFailure("cannot write " + path);
}

// Uncompressed rows as PBM (one bit), PGM (one component) or PPM (three);
// other depths are written as they are, with the extension ".raw".
std::string SaveUncompressed(StagedFolder& folder, const std::string& stem, const Object& object,
                             std::span<const uint8_t> data) {
    // The second header line of the Netpbm formats, such as "1728 2200". PBM ends its header
    // there, while PGM and PPM also need the highest sample value, 255 for 8 bits.
    const std::string size = std::to_string(object.width) + " " + std::to_string(object.height) + "\n";
    if (object.components == 1 && object.bitsPerComponent == 1) {
        Save(folder, stem + ".pbm", "P4\n" + size, data);
        return ".pbm";
    }
    if (object.bitsPerComponent == 8 && (object.components == 1 || object.components == 3)) {
        Save(folder, stem + (object.components == 1 ? ".pgm" : ".ppm"),
             (object.components == 1 ? "P5\n" : "P6\n") + size + "255\n", data);
        return object.components == 1 ? ".pgm" : ".ppm";
    }
    // No header is written, so the dimensions have to come from the manifest.
    Save(folder, stem + ".raw", {}, data);
    return ".raw";
}

std::string Extension(const Object& object, std::span<const uint8_t> data, bool jp2) {
    switch (object.coding) {
        case Coding::Jpeg2000:
            // The data may itself be a whole JP2 file: its first box has a four-byte length and
            // then the type, so 'j' and 'P' are at bytes 4 and 5. Such data is named ".jp2" even
            // when the option is off.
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
Json ExtractObject(StagedFolder& folder, const std::string& stem, std::span<const uint8_t> file,
                   const Object& object, bool jp2) {
    const auto data = jpm::structure::DataOf(file, object);
    if (!object.hasData) return nullptr;
    if (object.coding == Coding::Uncompressed) return stem + SaveUncompressed(folder, stem, object, data);
    std::string extension = Extension(object, data, jp2);
    const std::string name = stem + extension;
    // Wrapping needs three things: the option is on, the object has a header box to copy, and the
    // data is not already a JP2 file, which would otherwise get a second signature and header in
    // front.
    if (object.coding == Coding::Jpeg2000 && jp2 && extension == ".jp2" && object.imageHeaderBoxLength &&
        !(data.size() >= 8 && data[4] == 'j' && data[5] == 'P'))
        SaveJp2(folder, name, file, object, data);
    else if (extension == ".tif")
        SaveFaxTiff(folder, name, object, data);
    else
        Save(folder, name, {}, data);
    return name;
}

// The file names an earlier extract's manifest in the folder lists. A
// manifest that is a link, not a regular file, too large or not ours lists
// nothing.
std::vector<std::string> EarlierFiles(const fs::path& folder) {
    constexpr off_t kLargest = off_t{256} << 20;
    std::vector<std::string> names;
    // O_NOFOLLOW makes the open fail on a link. O_NONBLOCK keeps it from waiting for a writer when
    // the name is a pipe, which the S_ISREG test then turns away.
    const Descriptor in{::open((folder / "manifest.json").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    struct stat status {};
    // The type and size are taken from the open descriptor, not the path, so they describe the
    // very file that is read below.
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kLargest)
        return names;
    std::string text(size_t(status.st_size), '\0');
    for (size_t held = 0; held < text.size();) {
        const ssize_t got = ::read(in.fd, text.data() + held, text.size() - held);
        if (got < 0 && errno == EINTR) continue;
        // A read error, or a file that has become shorter than its stated size, lists nothing
        // rather than half a manifest.
        if (got <= 0) return names;
        held += size_t(got);
    }
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
    // the next test.
    const Json manifest = Json::parse(text, nullptr, false);
    if (!manifest.is_object()) return names;
    const auto take = [&](const Json& holder) {
        if (holder.is_object() && holder.contains("file") && holder["file"].is_string())
            names.push_back(holder["file"].get<std::string>());
    };
    // Passes over a value of the wrong type or without the key, so a manifest of another shape
    // yields fewer names instead of an exception from the JSON library.
    const auto each = [](const Json& value, const char* key, const auto& then) {
        if (!value.is_object() || !value.contains(key) || !value[key].is_array()) return;
        for (const Json& item : value[key]) then(item);
    };
    each(manifest, "pages", [&](const Json& page) {
        each(page, "layout_objects", [&](const Json& layout) { each(layout, "objects", take); });
    });
    each(manifest, "metadata", take);
    return names;
}

// What an extraction could not give whole: objects without coded data in
// the file, and objects whose data is written as it is but does not decode.
struct Losses {
    size_t missing = 0;
    // Counted per object: data shared by two objects is checked once but adds two here.
    size_t undecodable = 0;
    std::string firstUndecodable;  // where and why, for the message
};

// Whether each distinct coded data decodes as the composition decodes it,
// found once; empty when it does.
class DecodeChecks {
public:
    explicit DecodeChecks(std::span<const uint8_t> file) : file_(file) {}
    const std::string& Problem(const Object& object) {
        // The key holds the geometry and coding besides the place of the data, since the same
        // bytes may decode under one width and fail under another.
        const auto key = std::tuple{object.dataOffset, object.dataLength, object.compressionType, object.width,
                                    object.height, object.components, object.bitsPerComponent, object.isSigned};
        if (const auto found = problems_.find(key); found != problems_.end()) return found->second;
        const auto image = jpm::structure::Decode(file_, object);
        std::string problem;
        if (!image.ok()) problem = std::string(jpm::structure::CodingName(object.coding)) + " data does not decode: " + image.error;
        // The empty string is stored too, so good data is not decoded again. The returned
        // reference stays valid because a std::map does not move its elements on later insertions.
        return problems_.emplace(key, std::move(problem)).first->second;
    }

private:
    std::span<const uint8_t> file_;
    std::map<std::tuple<uint64_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool>, std::string>
        problems_;
};

// The manifest and the object files of one document, and what it could not
// give whole.
Losses ExtractAll(const std::string& input, std::span<const uint8_t> file, const fs::path& directory, bool jp2,
                  const jpm::structure::Document& document) {
    Losses losses;
    DecodeChecks checks(file);
    StagedFolder folder(directory);
    // Collects the names this extraction writes, so that the clean-up at the end spares them. The
    // manifest is entered first, in case an earlier one lists that name.
    std::set<std::string> written{"manifest.json"};
    Json pages = Json::array();
    // A page box listed again is written once: later pages name the first.
    std::map<const void*, uint32_t> firstListing;
    for (const auto& page : document.pages) {
        Json pageJson = jpm::structure::ToJson(page);
        if (!page.layoutObjects.empty()) {
            // Pages that share a page box are known by the address of their first layout object.
            // Pages without layout objects are kept out, since they have no such address to tell
            // them apart. If page 5 repeats page 2, it gets "same_page_box_as": 2 and no objects,
            // and its losses are not counted again.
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
                // Page 3, layout object 1, object 0 gives "page3-lobj1-obj0"; in a thumbnail it is
                // "page3-thumbnail-obj0". The index counts every layout object, a thumbnail
                // included, so it matches the place in the manifest's array.
                const std::string stem = "page" + std::to_string(page.number) +
                                         (layout.thumbnail ? "-thumbnail" : "-lobj" + std::to_string(l)) +
                                         "-obj" + std::to_string(o);
                Json name = ExtractObject(folder, stem, file, layout.objects[o], jp2);
                // Found by position, so ToJson must list layout objects and objects in the order
                // of the model.
                Json& objectJson = pageJson["layout_objects"][l]["objects"][o];
                if (name.is_null()) {
                    ++losses.missing;
                } else {
                    written.insert(name.get<std::string>());
                    // Written as it is all the same: the data is the archive's.
                    if (const std::string& problem = checks.Problem(layout.objects[o]); !problem.empty()) {
                        // Only the first failure fills in the words; later ones just raise the
                        // count.
                        if (losses.undecodable++ == 0)
                            losses.firstUndecodable = "page " + std::to_string(page.number) + ", layout object " +
                                                      std::to_string(l) + ", object " + std::to_string(o) + ": " +
                                                      problem;
                        objectJson["decode_error"] = problem;
                    }
                }
                objectJson["file"] = std::move(name);
            }
        }
        pages.push_back(std::move(pageJson));
    }
    // XML and UUID boxes: what each holds, as it is, named by its place in the file.
    Json metadata = Json::array();
    for (const auto& box : document.metadata) {
        Json boxJson = jpm::structure::ToJson(box);
        // The offset keeps names apart when a file has several boxes of one kind: an XML box at
        // 4096 becomes "xml-4096.xml".
        const std::string name = (box.type == "uuid" ? "uuid-" + box.uuid + "-" : std::string("xml-")) +
                                 std::to_string(box.offset) + (box.type == "uuid" ? ".bin" : ".xml");
        // A box the file cuts short is listed without a file.
        const bool whole = box.contentOffset <= file.size() && box.contentLength <= file.size() - box.contentOffset;
        // The test above subtracts the offset from the file size instead of adding offset and
        // length, as the sum of damaged values could wrap around and pass. subspan relies on that
        // range.
        if (whole) {
            Save(folder, name, {}, file.subspan(size_t(box.contentOffset), size_t(box.contentLength)));
            written.insert(name);
        }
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
    // Bytes that are not valid UTF-8, as a path may hold, are replaced; by default dump would
    // throw and the whole extraction would be lost.
    const std::string text = manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // Must be read before Commit, which puts the new manifest in the place of the old one.
    const std::vector<std::string> earlier = EarlierFiles(directory);
    Save(folder, "manifest.json", text, {});
    // Nothing is in place until everything is written; the manifest goes last.
    folder.Commit();
    // Runs only after a successful commit, so a failed extraction leaves the earlier files alone.
    folder.RemoveOthers(earlier, written);
    return losses;
}

jpm_status Failed(int status, const std::string& words, std::string& to) {
    to = words;
    return libjpm::PublicStatus(status);
}

jpm_status Failed(int status, const std::string& words) { return Failed(status, words, libjpm::ThreadError()); }

// A caller whose structure is smaller than this one gets the default, and jp2 is not read from
// beyond its end. Null options mean the default too.
bool WantsJp2(const jpm_extract_options* options) {
    return options && options->struct_size >= sizeof(jpm_extract_options) && options->jp2 != 0;
}

// Reads the file's model and writes every object; the words of a failure go to `words`.
jpm_status ExtractBytes(const std::string& name, std::span<const uint8_t> bytes, const char* folder, bool jp2,
                 std::string& words) {
    try {
        const auto document = jpm::structure::Read(bytes);
        // Tested before ExtractAll, so a file without pages never gets as far as the output
        // folder.
        if (document.pages.empty()) return Failed(JPM_ERR_NOT_JPM, "no page can be read", words);
        // Damage is told, after the rest is written.
        const Losses losses = ExtractAll(name, bytes, folder, jp2, document);
        // By now all files are in place. One status has to do for both kinds of loss, so missing
        // data goes first; undecodable objects are then seen only in the manifest.
        if (losses.missing)
            return Failed(JPM_ERR_DATA_TRUNCATED,
                          std::to_string(losses.missing) + (losses.missing == 1 ? " object has" : " objects have") +
                              " no coded data in the file; the others are extracted (see manifest.json)",
                          words);
        if (losses.undecodable)
            return Failed(JPM_ERR_DECODE_FAILED,
                          std::to_string(losses.undecodable) +
                              (losses.undecodable == 1 ? " object does not decode" : " objects do not decode") +
                              " (" + losses.firstUndecodable +
                              "); every object is extracted as it is (see manifest.json)",
                          words);
        return JPM_OK;
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so it has to be caught first to keep its own
        // status.
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY), words);
    } catch (const std::exception& error) {
        return Failed(JPM_ERR_FILE_IO, error.what(), words);
    }
}

}  // namespace

extern "C" {

jpm_extract_options jpm_extract_options_default(void) {
    jpm_extract_options options{};
    // Marks the structure as full size, without which WantsJp2 would ignore it; everything else
    // stays zero.
    options.struct_size = sizeof options;
    return options;
}

jpm_status jpm_extract(const char* path, const char* folder, const jpm_extract_options* options) {
    // Cleared before anything can fail, so a successful call leaves no words from an earlier one.
    libjpm::ThreadError().clear();
    if (!path || !folder || !*folder) return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
    try {
        if (const auto problem = libjpm::InputProblem(path))
            return Failed(problem->status, problem->message);
        std::unique_ptr<jpm::structure::MappedFile> mapped;
        // The inner try covers the mapping alone, so that its failure reads as "cannot open"; the
        // same exception out of ExtractBytes is a file error.
        try {
            mapped = std::make_unique<jpm::structure::MappedFile>(path);
        } catch (const std::runtime_error& error) {
            return Failed(JPM_ERR_CANNOT_OPEN, error.what());
        }
        // The bytes are a view into the mapping, so `mapped` has to live until this call returns.
        return ExtractBytes(path, mapped->bytes(), folder, WantsJp2(options), libjpm::ThreadError());
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY));
    }
}

jpm_status jpm_extract_document(jpm_document* document, const char* folder, const jpm_extract_options* options) {
    // Without a document there is no place for words, so only the status tells of the failure.
    if (!document) return JPM_ERR_BAD_ARGUMENT;
    document->lastError.clear();
    if (!folder || !*folder)
        return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT), document->lastError);
    try {
        // Bound before the input is fetched and held to the end of the block, so it spans the
        // extraction too.
        const libjpm::BoundSettings bound(*document->settings);
        const auto input = libjpm::InputBytes::Of(*document);
        if (!input) return Failed(input.error().status, input.error().message, document->lastError);
        return ExtractBytes(document->path, input->bytes(), folder, WantsJp2(options), document->lastError);
    } catch (const std::bad_alloc&) {
        // The handler stores its words in the document, not in the thread's error as jpm_extract
        // does.
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY), document->lastError);
    }
}

}  // extern "C"
