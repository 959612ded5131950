// SPDX-License-Identifier: MIT
#include "OutputNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace cli {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::string Extension(std::string_view name) {
    return Lower(std::filesystem::path(name).extension().string());
}

// A name with at most one page pattern, split around it.
struct Pattern {
    std::string before, after;
    int width = 0;  // digits to pad to with zeros; 0 none
    bool present = false;
};

// Splits the name around its page pattern and turns "%%" into "%" on both sides. "p-%03d.png"
// gives "p-", width 3 and ".png"; a name without a pattern ends up whole in `before`. Any other
// use of "%", "%s" included, fails with `why` set, so WithInputName has to run first.
std::optional<Pattern> FindPattern(std::string_view name, std::string& why) {
    Pattern pattern;
    // Text goes to `before` until the pattern is found, then to `after`.
    std::string* part = &pattern.before;
    for (size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '%') {
            part->push_back(name[at]);
            continue;
        }
        size_t next = at + 1;
        if (next < name.size() && name[next] == '%') {
            part->push_back('%');
            at = next;
            continue;
        }
        int width = 0;
        if (next < name.size() && name[next] == '0') {
            ++next;
            // The loop stops once the width reaches 10, so a long run of digits cannot overflow
            // the int. "%010d" reaches 10 and is refused below.
            while (next < name.size() && std::isdigit(static_cast<unsigned char>(name[next])) &&
                   width < 10)
                width = width * 10 + (name[next++] - '0');
            if (width == 0) width = -1;  // "%0d" says nothing
        }
        // "%3d" fails here too: a width is read only after a zero, so the character looked at is
        // "3" and not "d".
        if (next >= name.size() || name[next] != 'd' || width < 0 || width >= 10) {
            why = "the output name's pattern must be %d or %0Nd (N below 10)";
            return std::nullopt;
        }
        if (pattern.present) {
            why = "the output name has more than one page pattern";
            return std::nullopt;
        }
        pattern.present = true;
        pattern.width = width;
        part = &pattern.after;
        at = next;
    }
    return pattern;
}

// Page numbers sort as text when they all have the digits of the page
// count, as pdftoppm writes them.
std::string PageNumber(uint32_t page, size_t width) {
    std::string number = std::to_string(page);
    // Padding only ever adds digits: page 120 at width 2 stays "120".
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return number;
}

size_t Digits(uint32_t count) { return std::to_string(count).size(); }

std::string Substitute(const Pattern& pattern, uint32_t page, uint32_t pageCount) {
    // A plain "%d" takes its width from the page count, so page 3 of 120 becomes "003", while
    // "%02d" gives "03".
    const size_t width = pattern.width > 0 ? static_cast<size_t>(pattern.width) : Digits(pageCount);
    return pattern.before + PageNumber(page, width) + pattern.after;
}

// "dir/out.png" and page 3 give "dir/out-3.png"; "out" gives "out-3".
std::string NumberedName(std::string_view output, uint32_t page, uint32_t pageCount) {
    const std::filesystem::path path(output);
    std::filesystem::path numbered = path;
    numbered.replace_filename(path.stem().string() + "-" + PageNumber(page, Digits(pageCount)) +
                              path.extension().string());
    return numbered.string();
}

}  // namespace

std::optional<ImageFormat> FormatFromName(std::string_view name) {
    const std::string extension = Extension(name);
    if (extension == ".png") return ImageFormat::Png;
    if (extension == ".tif" || extension == ".tiff") return ImageFormat::Tiff;
    if (extension == ".pnm" || extension == ".pbm" || extension == ".pgm" || extension == ".ppm")
        return ImageFormat::Pnm;
    if (extension == ".jpg" || extension == ".jpeg") return ImageFormat::Jpeg;
    return std::nullopt;
}

// 0 means that the name asks for no particular depth, which covers ".pnm" as well as the names of
// other formats.
uint32_t PnmDepthFromName(std::string_view name) {
    const std::string extension = Extension(name);
    if (extension == ".pbm") return 1;
    if (extension == ".pgm") return 8;
    if (extension == ".ppm") return 24;
    return 0;
}

std::optional<ImageFormat> FormatFromWord(std::string_view word) {
    const std::string lower = Lower(word);
    if (lower == "png") return ImageFormat::Png;
    if (lower == "tiff" || lower == "tif") return ImageFormat::Tiff;
    if (lower == "pnm") return ImageFormat::Pnm;
    if (lower == "jpeg" || lower == "jpg") return ImageFormat::Jpeg;
    return std::nullopt;
}

// An explicit word wins over the extension, so "out.png" with the word "tiff" is TIFF. `why` is
// set exactly when nothing is returned.
std::optional<ImageFormat> ChooseFormat(std::string_view output, std::string_view word,
                                        std::string& why) {
    if (!word.empty()) {
        const auto format = FormatFromWord(word);
        if (!format) why = "unknown format " + std::string(word);
        return format;
    }
    if (output == kStandardOutput) {
        why = "writing to standard output needs --format";
        return std::nullopt;
    }
    const auto format = FormatFromName(output);
    if (!format) why = "cannot tell the image format from the name; use --format";
    return format;
}

bool NamesFolder(std::string_view output) { return output.ends_with('/'); }

std::string FolderPattern(std::string_view folder, ImageFormat format) {
    const char* extension = format == ImageFormat::Png    ? "png"
                            : format == ImageFormat::Tiff ? "tif"
                            : format == ImageFormat::Jpeg ? "jpg"
                                                          : "pnm";
    // The result still holds both patterns, as in "out/%s-%d.tif", and has to pass through
    // WithInputName before PlanOutputs. Because of the %d, even TIFF gets a file per page.
    return std::string(folder) + "%s-%d." + extension;
}

bool TakesInputName(std::string_view output) {
    for (size_t at = 0; at + 1 < output.size(); ++at) {
        if (output[at] != '%') continue;
        if (output[at + 1] == 's') return true;
        // Steps over the second half of "%%", so that "%%s", a literal percent sign and an "s", is
        // not taken for the pattern.
        if (output[at + 1] == '%') ++at;
    }
    return false;
}

std::string InputStem(std::string_view file) {
    const std::filesystem::path name = std::filesystem::path(file).filename();
    const std::string stem = name.stem().string();
    // Only the last extension goes: "a/scan.v2.jpm" gives "scan.v2".
    return stem.empty() || stem == "." || stem == ".." ? name.string() : stem;
}

std::string WithInputName(std::string_view output, std::string_view stem) {
    std::string escaped;
    // Percent signs in the input's name are doubled because FindPattern reads the result later.
    // The stem "50%" in "%s-%d.png" gives "50%%-%d.png", which for page 3 of 12 ends as
    // "50%-03.png".
    for (const char c : stem) escaped += c == '%' ? "%%" : std::string(1, c);
    std::string name;
    for (size_t at = 0; at < output.size(); ++at) {
        if (output[at] == '%' && at + 1 < output.size() && output[at + 1] == 's') {
            name += escaped;
            ++at;
        } else if (output[at] == '%' && at + 1 < output.size() && output[at + 1] == '%') {
            // The pair is copied unchanged, since FindPattern does the unescaping; doing it here
            // as well would turn a literal "%%d" into a page pattern.
            name += "%%";
            ++at;
        } else {
            name += output[at];
        }
    }
    return name;
}

// Returns either one name for everything or one name per page in the order of `pages`, so the two
// lists can be walked together. It only builds names and touches no file.
std::optional<OutputPlan> PlanOutputs(std::string_view output, ImageFormat format,
                                      std::span<const uint32_t> pages, uint32_t pageCount,
                                      std::string& why) {
    // Raises the count to the largest page asked for, so the padding is wide enough for each page
    // even when the count given is too low.
    pageCount = std::max<uint32_t>(pageCount, pages.empty() ? 0 : std::ranges::max(pages));
    if (pages.size() <= 1) {
        // A name that is no pattern ("50%.png") is taken as it stands.
        std::string ignored;
        const auto pattern = output == kStandardOutput ? std::nullopt : FindPattern(output, ignored);
        if (pages.empty() || !pattern) return OutputPlan{false, {std::string(output)}};
        if (!pattern->present) return OutputPlan{false, {pattern->before}};
        return OutputPlan{false, {Substitute(*pattern, pages.front(), pageCount)}};
    }
    if (output == kStandardOutput) {
        // A PNG or JPEG stream holds one image, while TIFF and PNM can carry several one after
        // another.
        if (format == ImageFormat::Png || format == ImageFormat::Jpeg) {
            why = std::string("several pages cannot go to standard output as ") +
                  (format == ImageFormat::Png ? "PNG" : "JPEG") + "; use TIFF or PNM";
            return std::nullopt;
        }
        return OutputPlan{true, {std::string(output)}};
    }
    // With several pages a malformed pattern is an error, unlike above, because the name alone
    // could not keep the pages apart.
    const auto pattern = FindPattern(output, why);
    if (!pattern) return std::nullopt;
    OutputPlan plan;
    if (pattern->present) {
        for (const uint32_t page : pages) plan.names.push_back(Substitute(*pattern, page, pageCount));
    } else if (format == ImageFormat::Tiff && FormatFromName(output) == ImageFormat::Tiff) {
        // Both the format and the extension must be TIFF to get here. "out.png" written as TIFF
        // falls to the last branch and becomes "out-1.png", "out-2.png" and so on.
        plan.oneFile = true;
        plan.names.push_back(pattern->before);
    } else {
        for (const uint32_t page : pages)
            plan.names.push_back(NumberedName(pattern->before, page, pageCount));
    }
    return plan;
}

}  // namespace cli
