// SPDX-License-Identifier: MIT
// The subcommands; each returns the process exit code.
#pragma once

#include "ArchiveOptions.h"
#include "Options.h"

namespace cli {

int RunInfo(const InfoOptions& options);
int RunRender(const RenderOptions& options);
int RunStamp(const StampOptions& options);
int RunThumbnail(const ThumbnailOptions& options);
int RunPdf(const PdfCommandOptions& options);
int RunExtract(const ExtractOptions& options);
int RunCheck(const CheckOptions& options);

}  // namespace cli
