// SPDX-License-Identifier: MIT
#include "BoxTree.h"
#include "Problems.h"

#include <array>
#include <string_view>

namespace jpm::structure::detail {
namespace {

// Boxes whose content is a sequence of boxes.
constexpr std::array<std::string_view, 9> kSuperboxes{"pcol", "page", "lobj", "objc", "jp2h",
                                                      "res ", "asoc", "uinf", "ftbl"};

// The comparison is exact, including the trailing space of "res ". A type outside the list is kept
// as a leaf and its content is not walked.
bool IsSuperbox(const std::string& type) {
    for (const auto superbox : kSuperboxes)
        if (type == superbox) return true;
    return false;
}

// Unprintable bytes become '?', which makes the text fit for messages but lets different raw types
// look the same.
std::string TypeText(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t byte : bytes) text += byte >= 0x20 && byte < 0x7F ? char(byte) : '?';
    return text;
}

struct Walk {
    BoxTree& tree;
    const Limits& limits;
    Document& document;

    void Note(std::string message, const std::string& type, uint64_t offset) {
        AddProblem(document, {std::move(message), 0, -1, -1, type, offset});
    }

    // Lays out the boxes between begin and end as children of `parent`.
    void Children(uint64_t begin, uint64_t end, int depth, int parent) {
        uint64_t at = begin;
        while (at < end) {
            // Counted over the whole tree, so nested boxes use up the same allowance.
            if (tree.boxes->size() >= limits.maxBoxes) {
                Note("more boxes than the reader keeps", "", at);
                return;
            }
            if (end - at < 8) {
                Note("box header cut short", "", at);
                return;
            }
            const std::string type = TypeText(tree.file.subspan(at + 4, 4));
            uint64_t length = Big(tree.file, at, 4);
            uint64_t headerSize = 8;
            // A length of 1 means the real one follows in 8 more bytes, making the header 16; 0
            // means the box runs to the end of its range.
            if (length == 1) {
                if (end - at < 16) {
                    Note("box header cut short", type, at);
                    return;
                }
                length = Big(tree.file, at + 8, 8);
                headerSize = 16;
            } else if (length == 0) {
                length = end - at;
            }
            // Besides rejecting nonsense, this makes every step advance by at least 8 bytes, so
            // the loop ends.
            if (length < headerSize) {
                Note("box length " + std::to_string(length) + " is below its header", type, at);
                return;
            }
            bool overruns = false;
            // Clipped to the space left, a box claiming 100 bytes with 60 remaining is kept as 60,
            // so its children stay inside it.
            if (length > end - at) {
                Note(parent < 0 ? "box overruns the file" : "box overruns its parent", type, at);
                length = end - at;
                overruns = true;
            }
            const int index = int(tree.boxes->size());
            tree.boxes->push_back({type, at, length, at + headerSize, depth, parent});
            // children grows in step with boxes, so one index serves both; it must grow before a
            // nested box is added under this one.
            tree.children.emplace_back();
            (parent < 0 ? tree.topLevel : tree.children[size_t(parent)]).push_back(index);
            tree.byOffset.emplace(at, index);
            if (IsSuperbox(type)) {
                if (depth + 1 >= limits.maxDepth)
                    Note("boxes nested deeper than the reader follows", type, at);
                else
                    Children(at + headerSize, at + length, depth + 1, index);
            }
            if (overruns) return;
            at += length;
        }
    }
};

}  // namespace

// Reads big-endian: 00 00 01 2C gives 300. Bytes past the end count as zero.
uint64_t Big(std::span<const uint8_t> bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | (at + size_t(i) < bytes.size() ? bytes[at + size_t(i)] : 0);
    return value;
}

// Returns a view into the file, not a copy; `box` must be a valid index.
std::span<const uint8_t> BoxTree::Content(int box) const {
    const BoxRecord& record = (*boxes)[size_t(box)];
    return file.subspan(record.contentOffset, record.ContentLength());
}

// Parent -1 marks the top level.
void BuildTree(BoxTree& tree, const Limits& limits, Document& document) {
    Walk{tree, limits, document}.Children(0, tree.file.size(), 0, -1);
}

}  // namespace jpm::structure::detail
