// SPDX-License-Identifier: MIT
// One object of a layout object as a PDF image stream.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <optional>
#include <string>

#include "structure/Model.h"

namespace jpm::pdf {

struct ImageStream {
    QPDFObjectHandle stream;
    uint32_t width = 0, height = 0;
    bool transcoded = false;
};

enum class ImageRole {
    Picture,  // drawn as it is
    Stencil,  // a bilevel mask whose black selects what is painted (/ImageMask)
};

// Whether an object decodes to one bit per pixel (a stencil can be made of it).
bool IsBilevel(const structure::Object& object);

// Whether each distinct coded data decodes as the composition decodes it,
// found once: data copied into the PDF unchanged is decoded too, so damage
// the composition would show is never passed on.
class DecodeChecks {
public:
    // Empty when the object decodes; else why it does not.
    const std::string& Problem(structure::Bytes file, const structure::Object& object);

private:
    std::map<std::string, std::string> problems_;
};

// The object as an image XObject; empty with `why` set when its data
// cannot be kept or decoded.
std::optional<ImageStream> MakeImage(QPDF& pdf, structure::Bytes file, const structure::Object& object,
                                     ImageRole role, std::string& why, DecodeChecks& checks);

// Image streams made once for each distinct coded data, role and header:
// objects that share their data share one stream. `variant` tells apart
// streams that differ otherwise (an image carrying its own stencil).
class SharedImages {
public:
    std::optional<ImageStream> Make(QPDF& pdf, structure::Bytes file, const structure::Object& object,
                                    ImageRole role, std::string& why, const std::string& variant = {});

private:
    std::map<std::string, ImageStream> made_;
    DecodeChecks checks_;
};

}  // namespace jpm::pdf
