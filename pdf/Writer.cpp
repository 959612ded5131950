// SPDX-License-Identifier: MIT
// Pages of the document model as PDF pages: background, then each layout
// object placed and trimmed as the composition places it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "Composed.h"
#include "Images.h"
#include "Metadata.h"
#include "pdf/Pdf.h"
#include "structure/MappedFile.h"

namespace jpm::pdf {
namespace {

using Handle = QPDFObjectHandle;
using structure::LayoutObject;
using structure::Object;
using structure::Page;

// Turns parsed JPM pages into one PDF and puts the result in memory or in a file. DocumentWriter
// reads each input and has a PageWriter build each page; Finish then adds metadata and serialises.
// PageWriter appends drawing operators to one content string while it registers images and
// graphics states in the resource dictionaries, so the order of calls is the order of painting.
// SharedImages, the report and the collected XMP packets last for the whole document. The writing
// functions at the end either fill an existing special file or rename a finished temporary file
// over the output.
std::string Number(double value, int decimals = 4) {
    char text[48];
    // PDF has no exponent notation, hence the fixed-point format. Trailing zeros go first and then
    // a bare point: 612 becomes "612.0000", "612." and finally "612". The loop relies on at least
    // one decimal; with none it would strip the zeros of a whole number such as 10.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    // A tiny negative value rounds to "-0.0000" and is stripped to "-0", which is written as plain
    // zero.
    return out == "-0" ? "0" : out;
}

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;  // pixels, from the page's top left
    // Exact comparison of doubles: DrawMasked takes the stencil path only when both rectangles
    // agree to the last bit.
    bool operator==(const Rect& other) const {
        return x == other.x && y == other.y && w == other.w && h == other.h;
    }
};

// Where the composition puts an object: the whole scaled image, and the
// part of it that the trim keeps. Empty when the composition draws nothing.
struct Placement {
    // Both rectangles are in page pixels. The image rectangle may start left of or above the kept
    // one, and Draw uses the kept one as the clip.
    Rect image, kept;
};

std::optional<Placement> Place(const LayoutObject& layout, const Object& object, uint32_t width, uint32_t height) {
    // A missing scale or a zero denominator yields no placement, which also keeps the divisions
    // below from dividing by zero.
    if (!object.scale || object.scale->horizontalDenominator == 0 || object.scale->verticalDenominator == 0)
        return std::nullopt;
    // The scaled size is cut to whole pixels, not rounded: a scale of 1/3 on a width of 100 gives
    // 33.
    const double sw = std::trunc(double(object.scale->horizontalNumerator) / object.scale->horizontalDenominator * width);
    const double sh = std::trunc(double(object.scale->verticalNumerator) / object.scale->verticalDenominator * height);
    // The offsets trim the left and top of the scaled image, so what is kept runs from the offset
    // to the far edge.
    const double keptW = sw - object.horizontalOffset, keptH = sh - object.verticalOffset;
    if (sw < 1 || sh < 1 || keptW < 1 || keptH < 1) return std::nullopt;
    const double x = layout.x, y = layout.y;
    // The kept part lands on the layout position and the whole image is shifted back by the trim.
    // With x 100, offset 30 and scaled width 200, the image spans 70 to 270 and the kept part 100
    // to 270.
    return Placement{{x - object.horizontalOffset, y - object.verticalOffset, sw, sh}, {x, y, keptW, keptH}};
}

// Builds one page. An instance serves a single Build, since content, resources and pending
// composed parts accumulate in its fields and are not reset.
class PageWriter {
public:
    PageWriter(QPDF& pdf, SharedImages& images, structure::Bytes file, const std::string& name, const Page& page,
               const ComposePage& compose, PdfReport& report)
        : pdf_(pdf), images_(images), file_(file), name_(name), page_(page), compose_(compose), report_(report) {
        // Points per pixel: 72 points make an inch, so a resolution of 300 gives 0.24. The
        // resolution must not be zero.
        sx_ = 72.0 / page.xResolution;
        sy_ = 72.0 / page.yResolution;
        xobjects_ = Handle::newDictionary();
        states_ = Handle::newDictionary();
    }

    Handle Build() {
        // The page size in points is needed for the MediaBox only; the drawing below is in pixels.
        // A width of 2480 at 0.24 gives 595.2 points.
        const double w = page_.width * sx_, h = page_.height * sy_;
        // Everything after is in pixels, so images land on whole device
        // pixels at the page's own resolution in every reader.
        content_ += Number(sx_, 10) + " 0 0 " + Number(sy_, 10) + " 0 0 cm\n";
        // The background fills the whole page before anything is drawn: black for colour 2, white
        // otherwise. Multiplied images need it, because they darken what already lies beneath
        // them.
        content_ += page_.colour == 2 ? "0 g\n" : "1 g\n";
        content_ += "0 0 " + std::to_string(page_.width) + " " + std::to_string(page_.height) + " re f\n";
        for (size_t index = 0; index < page_.layoutObjects.size(); ++index) {
            const LayoutObject& layout = page_.layoutObjects[index];
            // The thumbnail is not part of the page's drawing; it is attached as /Thumb further
            // down.
            if (layout.thumbnail) continue;
            // A style above 3 matches neither branch and is passed over without a warning.
            if (layout.style == 0)
                DrawMasked(layout, index);
            else if (layout.style <= 3)
                DrawMultiplied(layout, index);
        }
        // This must follow the loop, which collects the parts, and precede the creation of the
        // content stream, which takes the text as it stands at that moment.
        DrawComposedParts();
        Handle pageDict = Handle::newDictionary();
        pageDict.replaceKey("/Type", Handle::newName("/Page"));
        pageDict.replaceKey("/MediaBox", Handle::parse("[0 0 " + Number(w) + " " + Number(h) + "]"));
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/XObject", xobjects_);
        resources.replaceKey("/ExtGState", states_);
        pageDict.replaceKey("/Resources", resources);
        pageDict.replaceKey("/Contents", Handle::newStream(&pdf_, content_));
        // The page is its own transparency group with RGB as the blending space, so the multiply
        // blends and soft masks are computed in RGB.
        pageDict.replaceKey("/Group", Handle::parse("<< /S /Transparency /CS /DeviceRGB >>"));
        // A thumbnail that cannot be made costs a warning, not the page. The first object of its
        // layout object is the one used.
        if (const LayoutObject* thumbnail = page_.Thumbnail(); thumbnail && !thumbnail->objects.empty()) {
            std::string why;
            if (auto image = images_.Make(pdf_, file_, thumbnail->objects[0], ImageRole::Picture, why)) {
                pageDict.replaceKey("/Thumb", image->stream);
                Count(*image);
            } else {
                Warn(0, "thumbnail left out: " + why);
            }
        }
        // The page dictionary becomes an indirect object because the page tree refers to pages by
        // reference.
        return pdf_.makeIndirectObject(pageDict);
    }

private:
    void Warn(size_t layout, const std::string& text) {
        report_.warnings.push_back(name_ + ": page " + std::to_string(page_.number) + ", layout object " +
                                   std::to_string(layout) + ": " + text);
    }

    void Count(const ImageStream& image) {
        // Counts uses, not streams: a shared stream drawn twice counts twice, and a masked pair
        // counts as two. Callers count once the images a drawing needs have been obtained.
        ++report_.images;
        if (image.transcoded) ++report_.transcoded;
    }

    // Shared streams are indirect already and stay one object.
    Handle Indirect(Handle object) { return object.isIndirect() ? object : pdf_.makeIndirectObject(object); }

    std::string Add(Handle& dictionary, const std::string& prefix, Handle object) {
        // The number of entries so far makes the name: the first image is /Im0, the next /Im1.
        // Names stay unique because entries are added and never removed. A shared stream drawn
        // again gets a second name for the same object.
        const std::string name = "/" + prefix + std::to_string(dictionary.getKeys().size());
        dictionary.replaceKey(name, Indirect(object));
        return name;
    }

    // "q <clip> <placement> /Name Do Q" in pixels from the page's bottom left.
    std::string Draw(const std::string& name, const Placement& placement) const {
        // Layout positions count down from the top while PDF counts up from the bottom, so y is
        // flipped by the lower edge. On a page 1000 high, a part at y 100 with height 200 starts
        // at 700.
        const Rect& k = placement.kept;
        const Rect& i = placement.image;
        const double pageH = page_.height;
        // A reader that snaps an image's top left corner up and left to a
        // whole device pixel moves it a pixel when single-precision rounding
        // leaves it a hair short of one; a shift right and down far below a
        // pixel keeps it in place.
        constexpr double kNudge = 0.0002;
        // The clip keeps the trimmed part, then the matrix stretches the unit square of the image
        // over the whole scaled rectangle. Number's four decimals are just enough to preserve the
        // nudge. The inner q and Q undo clip and matrix, but a caller that sets a colour or state
        // first needs a pair of its own.
        return "q " + Number(k.x) + " " + Number(pageH - k.y - k.h) + " " + Number(k.w) + " " + Number(k.h) +
               " re W n " + Number(i.w) + " 0 0 " + Number(i.h) + " " + Number(i.x + kNudge) + " " +
               Number(pageH - i.y - i.h - kNudge) + " cm " + name + " Do Q\n";
    }

    std::optional<ImageStream> Image(size_t layout, const Object& object, ImageRole role,
                                     const std::string& variant = {}) {
        std::string why;
        // The variant is passed on for callers that need a stream separate from the plain one. On
        // failure the warning is recorded here, so callers simply return.
        auto image = images_.Make(pdf_, file_, object, role, why, variant);
        if (!image) Warn(layout, "object left out: " + why);
        return image;
    }

    void DrawMultiplied(const LayoutObject& layout, size_t index) {
        // A layout object with nothing in it is skipped silently; otherwise its first object alone
        // is drawn.
        if (layout.objects.empty()) return;
        const Object& object = layout.objects[0];
        const auto placement = Place(layout, object, object.width, object.height);
        if (!placement) return Warn(index, "not drawn: its scale or trim leaves nothing");
        // Multiplying by black and white paints black through the image
        // as a stencil, with no blend that a reader may resample under.
        if (IsBilevel(object)) {
            auto stencil = Image(index, object, ImageRole::Stencil);
            if (!stencil) return;
            Count(*stencil);
            // A stencil has no colour of its own and paints with the current fill, so black is set
            // first. The outer q and Q keep that colour from reaching later drawing.
            content_ += "q 0 g " + Draw(Add(xobjects_, "Im", stencil->stream), *placement) + "Q\n";
            return;
        }
        auto image = Image(index, object, ImageRole::Picture);
        if (!image) return;
        Count(*image);
        const std::string name = Add(xobjects_, "Im", image->stream);
        // One multiply state is enough for a page. It is created on first need and its name is
        // reused afterwards.
        if (multiply_.empty())
            multiply_ = Add(states_, "GS", Handle::parse("<< /Type /ExtGState /BM /Multiply >>"));
        content_ += "q " + multiply_ + " gs " + Draw(name, *placement) + "Q\n";
    }

    void DrawMasked(const LayoutObject& layout, size_t index) {
        // The mask comes first and the picture second; without both there is no pair to draw.
        if (layout.objects.size() < 2) return;
        const Object& mask = layout.objects[0];
        const Object& picture = layout.objects[1];
        const auto maskAt = Place(layout, mask, mask.width, mask.height);
        const auto pictureAt = Place(layout, picture, picture.width, picture.height);
        if (!maskAt || !pictureAt) return Warn(index, "not drawn: a scale or trim leaves nothing");
        // An explicit mask in PDF is stretched over the same square as its image, so it fits only
        // when scaled and kept rectangles both match. A grey mask cannot be a stencil and takes
        // the soft mask path.
        if (IsBilevel(mask) && maskAt->image == pictureAt->image && maskAt->kept == pictureAt->kept)
            return DrawStencilled(index, mask, picture, *pictureAt);
        DrawSoftMasked(index, mask, picture, *maskAt, *pictureAt);
        // Where only one of the two reaches, the composition draws the image
        // unmasked, or the mask's own black: no soft mask says either.
        const PixelRect image = Pixels(pictureAt->kept), selection = Pixels(maskAt->kept);
        // The same test runs in both directions. If the image covers columns 0 to 100 and the mask
        // 0 to 80, the first pass finds the strip from 80 to 100 and the second finds nothing.
        for (const auto& [outer, inner, what] : {std::tuple{image, selection, "image"},
                                                 std::tuple{selection, image, "mask"}}) {
            const auto beyond = Outside(outer, inner, page_.width, page_.height);
            if (beyond.empty()) continue;
            composedParts_.insert(composedParts_.end(), beyond.begin(), beyond.end());
            composedFrom_.push_back({index, what});
        }
    }

    // The casts drop any fraction, giving the whole-pixel rectangles that Outside and the composed
    // page work with.
    static PixelRect Pixels(const Rect& r) { return {int64_t(r.x), int64_t(r.y), int64_t(r.w), int64_t(r.h)}; }

    // Those parts are painted, last, from the composed page, which already
    // holds everything drawn over them.
    void DrawComposedParts() {
        if (composedParts_.empty()) return;
        // One band covering the parts is composed in a single call, from the highest part's top
        // row to the lowest part's bottom, rather than one call for each part.
        const PixelRect bounds = Bounds(composedParts_);
        ComposedRows rows{page_.width, uint32_t(bounds.y), {}};
        // Calling an empty std::function throws, so it is tested first. Without a composer the
        // pixels stay empty, the same state as a composition that failed, and both end in the
        // first wording below.
        if (compose_) rows.pixels = compose_(file_.data, file_.size, page_.number, uint32_t(bounds.y), uint32_t(bounds.h));
        // Warnings are given in either outcome, one for each layout object and direction, before
        // the early return.
        for (const auto& [index, what] : composedFrom_) {
            const std::string reach = std::string("the ") + what + " reaches beyond its " +
                                      (std::string(what) == "image" ? "mask" : "image");
            Warn(index, reach + (rows.pixels.empty() ? ", and the page could not be composed to draw that part"
                                                     : "; that part is drawn from the composed page"));
        }
        if (rows.pixels.empty()) return;
        for (const PixelRect& part : composedParts_) {
            Handle image = ComposedImage(pdf_, rows, part);
            if (image.isNull()) continue;
            // These images do not pass through Count, so both totals are raised by hand.
            ++report_.images;
            ++report_.transcoded;
            const Rect at{double(part.x), double(part.y), double(part.w), double(part.h)};
            // Image and clip are the same rectangle: the part is drawn one to one with nothing
            // trimmed.
            content_ += Draw(Add(xobjects_, "Im", image), {at, at});
        }
    }

    // Mask and image over the same rectangle: the mask becomes the image's
    // stencil, painting it where the mask is black.
    void DrawStencilled(size_t index, const Object& mask, const Object& picture, const Placement& at) {
        // Both images are requested before either is tested, so a pair with two faults reports
        // both.
        auto stencil = Image(index, mask, ImageRole::Stencil);
        // The stencil is part of the image's dictionary: one stream per pair.
        const std::string pair = "masked by " + std::to_string(mask.dataOffset) + "+" + std::to_string(mask.dataLength);
        auto image = Image(index, picture, ImageRole::Picture, pair);
        if (!stencil || !image) return;
        Count(*stencil);
        Count(*image);
        image->stream.getDict().replaceKey("/Mask", stencil->stream);
        content_ += Draw(Add(xobjects_, "Im", image->stream), at);
    }

    // Anything else: a luminosity soft mask drawn at the mask's own place,
    // white where the mask selects the image and black elsewhere. A bilevel
    // mask paints white through itself as a stencil; a grey one is taken
    // from white by a difference blend, so its black selects fully. No
    // transfer function: not every reader applies one.
    void DrawSoftMasked(size_t index, const Object& mask, const Object& picture, const Placement& maskAt,
                        const Placement& pictureAt) {
        // The choice decides both how the mask is encoded and how it is drawn into the form below.
        const bool bilevel = IsBilevel(mask);
        auto maskImage = Image(index, mask, bilevel ? ImageRole::Stencil : ImageRole::Picture);
        auto image = Image(index, picture, ImageRole::Picture);
        if (!maskImage || !image) return;
        Count(*maskImage);
        Count(*image);
        Handle maskXObjects = Handle::newDictionary();
        maskXObjects.replaceKey("/M0", maskImage->stream);
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/XObject", maskXObjects);
        std::string drawing;
        if (bilevel) {
            // White painted through the stencil gives full luminosity where the mask is black; the
            // rest keeps the black backdrop.
            drawing = "1 g " + Draw("/M0", maskAt);
        } else {
            const Rect& k = maskAt.kept;
            Handle states = Handle::newDictionary();
            states.replaceKey("/D0", Handle::parse("<< /Type /ExtGState /BM /Difference >>"));
            resources.replaceKey("/ExtGState", states);
            // Difference yields the distance between backdrop and source: over white, a mask level
            // of 0.2 leaves 0.8. The white rectangle covers just the kept area, so beyond the mask
            // nothing is selected.
            drawing = "1 g " + Number(k.x) + " " + Number(page_.height - k.y - k.h) + " " + Number(k.w) + " " +
                      Number(k.h) + " re f /D0 gs " + Draw("/M0", maskAt);
        }
        Handle form = Handle::newStream(&pdf_, drawing);
        Handle dict = form.getDict();
        dict.replaceKey("/Type", Handle::newName("/XObject"));
        dict.replaceKey("/Subtype", Handle::newName("/Form"));
        // The form is placed in the coordinate system in force when the state is set, which is the
        // pixel system of the page. That is why the same Draw serves the mask and the box is the
        // page in pixels.
        dict.replaceKey("/BBox", Handle::parse("[0 0 " + std::to_string(page_.width) + " " + std::to_string(page_.height) + "]"));
        dict.replaceKey("/Group", Handle::parse("<< /S /Transparency /CS /DeviceGray >>"));
        dict.replaceKey("/Resources", resources);
        // The black backdrop gives zero luminosity wherever the form paints nothing, so the
        // picture is hidden there. Its single component matches the grey group above.
        Handle softMask = Handle::parse("<< /Type /Mask /S /Luminosity /BC [0] >>");
        softMask.replaceKey("/G", pdf_.makeIndirectObject(form));
        Handle state = Handle::newDictionary();
        state.replaceKey("/Type", Handle::newName("/ExtGState"));
        state.replaceKey("/SMask", softMask);
        const std::string stateName = Add(states_, "GS", state);
        // The state is confined to this q and Q pair; otherwise the mask would go on hiding what
        // later objects draw.
        content_ += "q " + stateName + " gs " + Draw(Add(xobjects_, "Im", image->stream), pictureAt) + "Q\n";
    }

    // The reference members borrow from the caller, which must keep them alive until Build
    // returns.
    QPDF& pdf_;
    SharedImages& images_;
    structure::Bytes file_;
    const std::string& name_;
    const Page& page_;
    const ComposePage& compose_;
    PdfReport& report_;
    // Filled by DrawMasked in page pixels and consumed by DrawComposedParts at the end.
    std::vector<PixelRect> composedParts_;
    std::vector<std::pair<size_t, const char*>> composedFrom_;  // layout object, and which of its two reaches out
    double sx_ = 1, sy_ = 1;
    Handle xobjects_, states_;
    // Resource name of the multiply state, empty until the first image that needs it.
    std::string multiply_;
    std::string content_;
};

// Collects pages from one or more inputs into a single PDF. AddFile is called once for each input,
// in page order, and Finish once at the end.
class DocumentWriter {
public:
    // The QPDF object needs an empty document before pages can be added to it.
    explicit DocumentWriter(const PdfOptions& options) : options_(options) { pdf_.emptyPDF(); }

    void AddFile(structure::Bytes file, const std::string& name) {
        const structure::Document document = structure::Read(file);
        // Keeps copies of XML boxes with page 0. The offset is tested before the length so the
        // subtraction cannot wrap: in a file of 100 bytes, offset 90 with length 20 fails because
        // 10 remain.
        for (const auto& box : document.metadata)
            if (box.type == "xml " && box.page == 0 && box.contentOffset <= file.size &&
                box.contentLength <= file.size - box.contentOffset)
                xmp_.emplace_back(reinterpret_cast<const char*>(file.data) + box.contentOffset, box.contentLength);
        size_t written = 0;
        for (const Page& page : document.pages) {
            // Such a page is skipped with a warning and the other pages of the input still go in.
            if (page.width == 0 || page.height == 0 || page.boxLength == 0) {
                report_.warnings.push_back(name + ": page " + std::to_string(page.number) + " left out: no page box");
                continue;
            }
            // Both branches are references, so no page is copied unless the resolution is
            // replaced. The reference from WithDpi holds until its next call, long enough because
            // the page is built in the next statement.
            const Page& sized = options_.dpi != 0 && page.resolutionSource == "default" ? WithDpi(page) : page;
            // The false argument appends the page at the end, which keeps input order.
            QPDFPageDocumentHelper(pdf_).addPage(QPDFPageObjectHelper(PageWriter(pdf_, images_, file, name, sized, options_.compose, report_).Build()),
                                                 false);
            ++report_.pages;
            ++written;
        }
        // The check is made for each input, so one file without a usable page ends the whole run
        // even if earlier files gave pages.
        if (written == 0) throw std::runtime_error(name + ": no page can be written");
    }

    // A page that declares no resolution, at the one asked for.
    const Page& WithDpi(const Page& page) {
        // The parsed document is const, so the change is made on a member copy that each call
        // overwrites.
        undeclared_ = page;
        undeclared_.xResolution = undeclared_.yResolution = options_.dpi;
        return undeclared_;
    }

    std::string Finish() {
        // Metadata comes after the last AddFile, since it takes the final page count and the XMP
        // packets of every input. What it leaves out is reported as warnings.
        for (std::string& leftOut : AddMetadata(pdf_, options_.producer, report_.pages, options_.pdfa, xmp_))
            report_.warnings.push_back(std::move(leftOut));
        QPDFWriter writer(pdf_);
        writer.setOutputMemory();
        writer.setCompressStreams(true);
        writer.setMinimumPDFVersion("1.7");
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        // The bytes are copied out because the buffer belongs to the shared pointer, which ends
        // with this function.
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }

    PdfReport& report() { return report_; }

private:
    // Held by value: each PageWriter refers to the composer inside it.
    PdfOptions options_;
    Page undeclared_;
    QPDF pdf_;
    // One instance for the whole document, so pages and inputs can share image streams.
    SharedImages images_;
    PdfReport report_;
    std::vector<std::string> xmp_;  // the inputs' own XMP packets
};

// The permissions a newly created file gets (the process's umask), read once.
mode_t CreationMode() {
    static const mode_t mode = [] {
        // The umask can be read only by setting it, so it is put to zero and restored at once. The
        // change affects the whole process, which is why it happens a single time.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // A mask of 022 gives 0644.
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered. If 4 of 10 go through, the next round starts at
        // byte 4 with 6 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before anything is written is not a failure, so the call is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too; otherwise the loop could run forever without progress.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A device, FIFO or symlink that exists is written into as it is (as cp
// does): replacing it by a regular file would destroy /dev/null for root.
bool WriteInPlace(const std::string& output, const std::string& bytes) {
    struct stat link {};
    // lstat looks at a link itself, not at its target. A missing path or a regular file returns
    // false, which sends the caller to the rename route.
    if (::lstat(output.c_str(), &link) != 0 || S_ISREG(link.st_mode)) return false;
    if (S_ISDIR(link.st_mode)) throw std::runtime_error("cannot write " + output + ": it is a folder");
    // A link may point to a file that does not exist yet, or to a longer one whose tail must not
    // survive, so it is opened with creation and truncation. Devices and FIFOs need neither.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC | (S_ISLNK(link.st_mode) ? O_CREAT | O_TRUNC : 0),
                          CreationMode());
    if (fd < 0) throw std::runtime_error("cannot write " + output + ": " + std::strerror(errno));
    const bool ok = WriteAll(fd, bytes);
    // The text is fetched before close, which may change errno.
    const std::string why = std::strerror(errno);
    if (::close(fd) != 0 || !ok) throw std::runtime_error("cannot write " + output + ": " + why);
    return true;
}

}  // namespace

void WriteAtomically(const std::string& output, const std::string& bytes) {
    if (WriteInPlace(output, bytes)) return;
    std::filesystem::path target(output);
    std::filesystem::path directory = target.parent_path();
    // A bare name such as "out.pdf" has no parent path, so the current directory is used.
    if (directory.empty()) directory = ".";
    // The temporary file sits in the target's folder because rename cannot cross file systems. For
    // "a/b.pdf" the pattern is "a/.b.pdf.XXXXXX", and mkostemp writes the real name into the same
    // string.
    std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot create a file in " + directory.string() + ": " + std::strerror(errno));
    // mkostemp creates the file readable and writable by its owner alone, so it gets the usual
    // permissions before it takes the final name.
    const bool ok = WriteAll(fd, bytes) && ::fchmod(fd, CreationMode()) == 0;
    // The file is closed before the rename so that an error reported by close still stops it. On
    // failure the temporary file is removed and an existing output keeps its old content.
    if (::close(fd) != 0 || !ok || ::rename(name.c_str(), output.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(name.c_str());
        throw std::runtime_error("cannot write " + output + ": " + why);
    }
}

std::string WriteToMemory(const uint8_t* data, size_t size, const PdfOptions& options, PdfReport* report) {
    DocumentWriter writer(options);
    writer.AddFile({data, size}, "input");
    std::string bytes = writer.Finish();
    // The report is copied out after Finish, which can still add warnings. If something throws,
    // the caller's report stays untouched.
    if (report) *report = writer.report();
    return bytes;
}

std::string WriteToMemory(const std::vector<NamedInput>& inputs, const PdfOptions& options, PdfReport* report) {
    DocumentWriter writer(options);
    // Each input's name is the prefix of its warnings and errors.
    for (const NamedInput& input : inputs) writer.AddFile({input.data, input.size}, input.name);
    std::string bytes = writer.Finish();
    if (report) *report = writer.report();
    return bytes;
}

std::string WriteToMemory(const std::vector<std::string>& inputs, const PdfOptions& options, PdfReport* report) {
    // Owns the mappings for the whole call: the named inputs hold bare pointers into them, so they
    // must last until the PDF is complete.
    std::vector<std::unique_ptr<structure::MappedFile>> mapped;
    std::vector<NamedInput> named;
    for (const std::string& input : inputs) {
        const auto& file = mapped.emplace_back(std::make_unique<structure::MappedFile>(input));
        named.push_back({file->data(), file->size(), input});
    }
    return WriteToMemory(named, options, report);
}

void Write(const std::vector<std::string>& inputs, const std::string& output, const PdfOptions& options,
           PdfReport* report) {
    // The PDF is finished in memory before the output is touched, so an input that cannot be
    // converted leaves an existing file as it was.
    WriteAtomically(output, WriteToMemory(inputs, options, report));
}

}  // namespace jpm::pdf
