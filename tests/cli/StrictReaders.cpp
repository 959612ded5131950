// SPDX-License-Identifier: MIT
#include "StrictReaders.h"

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace clitest {
namespace {

// Puts one written file through outside programs, run as child processes, and through libpng
// inside this process, and gathers what they object to as strings. A tool run leaves its exit code
// and printed text in a ToolResult, and Complain turns that into an entry unless the exit was zero
// and standard error stayed silent. The file kind picks the format's own readers; identify and the
// thumbnailer follow for all kinds. The tool runs share one pair of capture files, so they must go
// one after another, each read back before the next truncates them.
struct ToolResult {
    int exitCode = -1;
    std::string errors;  // what it printed on standard error
    std::string output;  // the start of what it printed on standard output
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Runs without a shell; keeps what it printed.
ToolResult RunTool(const std::vector<std::string>& argv, const std::filesystem::path& errorsFile) {
    // These pointers borrow from argv, which must outlive the exec; the closing null is how execvp
    // finds the end of the list.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return {-1, "fork failed"};
    if (pid == 0) {
        // Capturing to files rather than pipes lets the parent wait first and read later: a child
        // that prints a lot cannot block on a full pipe.
        const int out = ::open((errorsFile.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves without running the exit handlers or flushing the stdio buffers that the
        // child copied from the test process.
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return {-1, "wait failed"};
    ToolResult result;
    // A tool killed by a signal gets a nonzero code too: signal 11 gives 128 + 11 = 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.errors = ReadText(errorsFile);
    result.output = ReadText(errorsFile.string() + ".out").substr(0, 400);
    if (result.exitCode == 127 && result.errors.empty()) result.errors = argv[0] + " is not installed";
    return result;
}

// Text on standard error counts even with exit 0, which is how warnings become complaints.
// Standard output is added only after a failing exit, for tools that explain themselves there.
void Complain(std::vector<std::string>& complaints, const std::string& reader, const ToolResult& r) {
    if (r.exitCode == 0 && r.errors.empty()) return;
    complaints.push_back(reader + " (exit " + std::to_string(r.exitCode) + "): " + r.errors +
                         (r.exitCode != 0 ? r.output : std::string()));
}

struct PngReadState {
    std::string complaint;
    std::jmp_buf jump;
};

// libpng requires that an error handler not return, hence the jump back to setjmp. The message
// replaces any warning kept earlier.
void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    state->complaint = std::string("libpng error: ") + message;
    std::longjmp(state->jump, 1);
}

// Returning lets the read go on; only the first warning is kept.
void OnPngWarning(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    if (state->complaint.empty()) state->complaint = std::string("libpng warning: ") + message;
}

// Kept apart from the caller so nothing with a destructor lives across setjmp.
bool ReadEveryRowAndTheEnd(png_structp png, png_infop info, png_infop end, std::FILE* file,
                           PngReadState& state, std::vector<png_byte>& row) {
    // setjmp gives 0 on the direct call and 1 when OnPngError jumps here, so any libpng error
    // below ends in false.
    if (setjmp(state.jump)) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Must come before png_read_update_info. It gives 7 passes for an interlaced image and 1
    // otherwise; each pass overwrites the same row, since only errors matter and the pixels are
    // dropped.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, end);
    return true;
}

}  // namespace

std::string LibpngFullReadComplaint(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return "cannot open " + path.string();
    PngReadState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop end = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row;
    const bool read = png && info && end && ReadEveryRowAndTheEnd(png, info, end, file.get(), state, row);
    // Reached after success and failure alike, because the jump lands inside the helper; null
    // pointers are accepted here.
    png_destroy_read_struct(&png, &info, &end);
    if (!read && state.complaint.empty()) return "libpng could not start";
    // May be non-empty after a complete read, when libpng only warned.
    return state.complaint;
}

std::vector<std::string> StrictReaderComplaints(const std::filesystem::path& file, FileKind kind) {
    std::vector<std::string> complaints;
    const auto scratch = file.parent_path() / (file.filename().string() + ".readers");
    std::filesystem::create_directories(scratch);
    const auto errors = scratch / "errors";
    const std::string name = file.string();
    switch (kind) {
    case FileKind::Png:
        Complain(complaints, "pngcheck", RunTool({"pngcheck", "-q", name}, errors));
        if (auto complaint = LibpngFullReadComplaint(file); !complaint.empty())
            complaints.push_back(complaint);
        Complain(complaints, "pngtopnm", RunTool({"pngtopnm", "-quiet", name}, errors));
        break;
    case FileKind::Tiff:
        Complain(complaints, "tiffinfo -D", RunTool({"tiffinfo", "-D", name}, errors));
        Complain(complaints, "tifftopnm", RunTool({"tifftopnm", "-quiet", name}, errors));
        break;
    case FileKind::Pnm:
        Complain(complaints, "pamfile -allimages", RunTool({"pamfile", "-allimages", name}, errors));
        Complain(complaints, "pnmtopng", RunTool({"pnmtopng", "-quiet", name}, errors));
        break;
    case FileKind::Jpeg:
        // libjpeg-turbo's own decoder warns of a corrupt or cut stream.
        Complain(complaints, "djpeg", RunTool({"djpeg", "-pnm", "-outfile", (scratch / "djpeg.pnm").string(), name}, errors));
        Complain(complaints, "jpegtopnm", RunTool({"jpegtopnm", "-quiet", name}, errors));
        break;
    }
    Complain(complaints, "identify -regard-warnings",
             RunTool({"identify", "-regard-warnings", name}, errors));
    // The desktop thumbnailer says little on failure: the thumbnail must exist.
    const auto thumbnail = scratch / "thumbnail.png";
    // A thumbnail left from before would satisfy the existence check below.
    std::filesystem::remove(thumbnail);
    const auto thumbnailer = RunTool({"gdk-pixbuf-thumbnailer", "-s", "64", name, thumbnail.string()}, errors);
    Complain(complaints, "gdk-pixbuf-thumbnailer", thumbnailer);
    if (thumbnailer.exitCode == 0 && !std::filesystem::exists(thumbnail))
        complaints.push_back("gdk-pixbuf-thumbnailer made no thumbnail");
    std::filesystem::remove_all(scratch);
    return complaints;
}

}  // namespace clitest
