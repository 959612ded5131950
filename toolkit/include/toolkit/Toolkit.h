// SPDX-License-Identifier: MIT
// The toolkit's own API for host applications and tests: limits, the fault
// plan, the allocation records and statistics. All of it is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct HostBitmap;

namespace toolkit {

// Row y (0 <= y < height) of a bitmap with pixel storage, for a caller that
// writes a bitmap it made row by row; null when the bitmap has no storage.
// The row is the storage itself: a bitmap whose rows are still pending is
// not made here, so it is for bitmaps just allocated.
uint8_t* PixelRow(const HostBitmap& bitmap, int32_t y);

struct Limits {
    uint64_t maxMemory = 2ull << 30;  // outstanding blocks plus bitmap storage
    int32_t maxSide = 65535;          // pixels per side of one bitmap
    uint64_t maxPixels = 1ull << 28;  // pixels of one bitmap
    // Decoded pixels of all the objects of one page together, for pages
    // rendered between BeginPagePixels and EndPagePixels.
    uint64_t maxPagePixels = 1ull << 30;
};
void SetLimits(const Limits& limits);
// The limits in force on this thread: its bound context's, else the process's.
Limits GetLimits();

// A budget and limits of their own for the calls a thread makes while the
// context is bound to it (one document's calls, say). Memory taken under a
// context is given back to it, whichever thread frees it; the process's
// statistics still count it.
class Context;
std::shared_ptr<Context> NewContext(const Limits& limits);
// Bytes the context holds now.
uint64_t ContextBytes(const Context& context);

class BoundContext {
public:
    explicit BoundContext(std::shared_ptr<Context> context);
    ~BoundContext();
    BoundContext(const BoundContext&) = delete;
    BoundContext& operator=(const BoundContext&) = delete;

private:
    std::shared_ptr<Context> previous_;
};

// A block from HostMemAlloc not yet given back.
struct HeldBlock {
    std::u16string tag;
    int32_t line;
    uint64_t bytes;
};
std::vector<HeldBlock> HeldBlocks();
// Sees every HostMemAlloc that succeeds and every HostMemFree of a block it
// gave, in order, with the line and tag the caller passed: for tests of what
// is allocated where, and in which order. Null stops it; one per process.
using MemoryObserver = void (*)(bool allocated, int32_t line, const char16_t* tag, uint64_t bytes);
void SetMemoryObserver(MemoryObserver observer);
// Bitmap storage still allocated, in bytes, and the number of bitmaps holding it.
uint64_t HeldBitmapBytes();
uint64_t HeldBitmapCount();
// Files opened through HostFileOpen and not closed.
uint64_t OpenFileCount();
// One line per held block and bitmap, for test failure messages; empty when nothing is held.
std::string DescribeHeld();

enum class FaultKind {
    Allocation,  // HostMemAlloc returns null
    Read,        // HostFileRead comes up short
    Write,       // HostFileWrite comes up short
    Seek,        // HostFileSeek returns -1
    Open,        // HostFileOpen returns -1
    BitmapOp,    // Init, Allocate, Fill, Resize, Trim, Access, GetRow, Combine, Invert fail
    Decode,      // DecodeFromMemory fails
    Load,        // LoadFile fails
};
inline constexpr int kFaultKindCount = 8;

struct FaultPlan {
    FaultKind kind;
    uint64_t nth;              // 1-based: the nth call of that kind since the plan was set
    bool fromThenOn = false;   // fail the nth call and every later one
};
// Plans are per process; setting one resets the call counters.
void SetFaultPlan(const FaultPlan& plan);
void ClearFaultPlan();
// Calls of each kind since the last SetFaultPlan/ClearFaultPlan/ResetStatistics.
uint64_t CallCount(FaultKind kind);

struct Statistics {
    uint64_t allocations = 0;
    uint64_t peakBytes = 0;     // peak of outstanding blocks plus bitmap storage
    uint64_t currentBytes = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    uint64_t decodes = 0;         // decoder runs: a copy from the page's cache is none
    uint64_t reducedDecodes = 0;  // JPEG 2000 images decoded below full resolution
    uint64_t decodedAhead = 0;    // images a page took from DecodeAhead
};
Statistics GetStatistics();
// Resets counters and the peak (not what is held).
void ResetStatistics();

// Threads of the JPEG 2000 decoder's pool; 0 means one per core. Takes effect
// before the first decode of the process.
void SetDecoderThreads(int threads);

// While one lives, a page is being rendered. Operations split their rows
// among the cores the pages rendered at once share: ten pages on fifteen
// cores take three bands each, keeping each page's rows on few cores
// instead of scattering every batch over all of them; a page rendered
// alone still takes every core.
class PageRendering {
public:
    PageRendering();
    ~PageRendering();
    PageRendering(const PageRendering&) = delete;
    PageRendering& operator=(const PageRendering&) = delete;
};

// Bounds the pixels the decoders may deliver on this thread from now on
// (0: no bound), so objects that share or repeat data cannot multiply the
// work of one page; EndPagePixels lifts the bound. In between, data decoded
// again with the same settings is copied from the first decode (which takes
// a pixel of the bound for every 8 bytes it copies), and EndPagePixels
// releases those first decodes.
void BeginPagePixels(uint64_t limit);
void EndPagePixels();

// An object the page about to be rendered on this thread will ask to have
// decoded, as it will ask: its coded bytes, its declared size and depth,
// and for data without a header of its own the decode settings' format (0:
// the data says what it is). drawnOnce: no other object the page draws has
// data of this length, so its image is not copied for a later one.
struct AheadDecode {
    std::vector<uint8_t> data;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    bool drawnOnce = false;
};
// Starts decoding the first few of these, each on a thread of its own, after
// BeginPagePixels: a later HostDecodeFromMemory of the page asking for
// exactly one of them takes its image instead of decoding. Nothing starts
// while a fault plan is set, or when the budget or the page's pixel bound
// leaves no room to spare. EndPagePixels waits for what still runs and
// releases what was not asked for.
void DecodeAhead(std::vector<AheadDecode> objects);

// The part of an object that the window about to be rendered on this thread
// shows: its coded bytes and the area of it at its declared size, [x0, x1)
// x [y0, y1) (an empty area when none of it shows). Until ClearDecodeWindows,
// a JPEG 2000 decode of exactly these bytes decodes only that area (when it
// is at most half the image: Grok is slower per sample on a window), at the
// level asked for, into a bitmap of the image's whole size whose rows
// outside the area are left cleared and its columns outside it repeat the
// area's edge: whatever is drawn from outside never reaches the window.
struct DecodeWindow {
    std::vector<uint8_t> data;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Objects of the page that draw these bytes.
    uint32_t objects = 1;
};
void SetDecodeWindows(std::vector<DecodeWindow> windows);
void ClearDecodeWindows();
// The rows [first, end) of a page of width x height about to be read on this
// thread that its reader keeps. Until ClearRowsWanted, a bitmap of that size
// still to be made from recorded steps delivers its other rows cleared
// instead of making them: the steps of a row depend on no row above it.
struct RowsWanted {
    int32_t width = 0, height = 0;
    int32_t first = 0, end = 0;
};
void SetRowsWanted(RowsWanted rows);
void ClearRowsWanted();
// While one lives, the decodes of this thread give back to the system the
// memory they leave free only after decodes too large for a window: windows
// rendered one after another reuse it rather than fault it in anew.
class FreeMemoryKept {
public:
    FreeMemoryKept();
    ~FreeMemoryKept();
    FreeMemoryKept(const FreeMemoryKept&) = delete;
    FreeMemoryKept& operator=(const FreeMemoryKept&) = delete;

private:
    bool before_;
};
// Rows made from recorded steps for a reader of them, in the process since
// it started.
uint64_t RowsMadeForReaders();

// JPEG 2000 images of the process decoded for a window only, since it started.
uint64_t WindowedDecodes();

// Images decoded for one document and kept across the renders it is bound
// for (its windows), so that the objects other than JPEG 2000 images (masks,
// JBIG2, JPEG, uncompressed) that tile after tile draw are decoded once and
// copied after. Each is taken
// from the budget of the context bound when it is kept; together they stay
// within a quarter of that context's memory limit, the least recently used
// giving way, and they are all let go when a decode does not fit the budget.
// Released with the last owner.
class DecodedObjects;
std::shared_ptr<DecodedObjects> NewDecodedObjects();
// Bytes the kept images and their data hold.
uint64_t DecodedObjectBytes(DecodedObjects& objects);

// Decodes on this thread take from and add to `objects` while it is bound.
class BoundDecodedObjects {
public:
    explicit BoundDecodedObjects(std::shared_ptr<DecodedObjects> objects);
    ~BoundDecodedObjects();
    BoundDecodedObjects(const BoundDecodedObjects&) = delete;
    BoundDecodedObjects& operator=(const BoundDecodedObjects&) = delete;

private:
    std::shared_ptr<DecodedObjects> previous_;
};

// Combines on this thread that failed since ResetFailedCombines. The filter
// keeps only the status of a page's last combine; an object lost before it
// (data unreadable, a decode or resize that failed) shows only here.
void ResetFailedCombines();
void NoteFailedCombine();
uint32_t FailedCombines();

// Removes every temporary file HostTempFileName made that is not deleted
// yet (the stamp's codestream copy). Async-signal-safe: for the handler of
// a signal that ends the process.
void RemoveTemporaryFiles();

}  // namespace toolkit
