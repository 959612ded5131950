// Grok's process-wide state: one thread pool and silenced messages.
#pragma once

namespace toolkit::codecs {

// Initialises Grok once per process with the thread count set through
// toolkit::SetDecoderThreads; false when Grok could not start.
bool EnsureGrok();

}  // namespace toolkit::codecs
