// The subcommands; each returns the process exit code.
#pragma once

#include "Options.h"

namespace cli {

int RunInfo(const InfoOptions& options);
int RunRender(const RenderOptions& options);
int RunStamp(const StampOptions& options);
int RunThumbnail(const ThumbnailOptions& options);

}  // namespace cli
