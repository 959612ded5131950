// SPDX-License-Identifier: MIT
// Grok's process-wide state: one thread pool and silenced messages.
#pragma once

namespace toolkit::codecs {

// Initialises Grok once per process with the thread count set through
// toolkit::SetDecoderThreads.
void EnsureGrok();

}  // namespace toolkit::codecs
