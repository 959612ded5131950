// SPDX-License-Identifier: MIT
// Raw deflate streams made one after another, each by a whole-buffer
// compressor that always ends its output with a final block, joined into
// one stream: every stream but the last has its final block's flag cleared
// and is followed by an empty stored block, which brings the next onto a
// byte boundary (what zlib's sync flush writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli {

// Makes `stream`, a complete raw deflate stream of `inputBytes` of input,
// one that another may follow. Finding its final block's header takes
// inflating it: the header is the only place the flag can be, and block
// boundaries fall on bits, which only decoding finds. Throws when the
// stream is not one of exactly `inputBytes`.
void LeaveOpen(std::vector<uint8_t>& stream, size_t inputBytes);

}  // namespace cli
