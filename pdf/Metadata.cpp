// SPDX-License-Identifier: MIT
#include "Metadata.h"

#include "XmpMerge.h"

#include <lcms2.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

namespace jpm::pdf {
namespace {

using Handle = QPDFObjectHandle;

// Gives a PDF its information dictionary, its XMP packet and, for PDF/A, an sRGB output intent.
// AddMetadata drives it all: it fills the dictionary, has Xmp build the packet around the
// descriptions carried over from the inputs, and hangs the results on the trailer and the catalog.
// Producer and page count go into the packet from the same arguments, and the times are UTC from
// Now, in the date form each place requires. What the carried packets could not contribute is
// gathered in one list and returned.
std::string Now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The longer of the two formats in use makes 20 characters, so both fit with their terminator.
    char text[40];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// Only what element text needs is replaced. Quotes pass through, so the result is not fit for an
// attribute value.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

std::string Xmp(const std::string& producer, uint32_t pages, const std::string& date, bool pdfa,
                const std::vector<std::string>& carried, std::vector<std::string>& leftOut) {
    std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\"\n"
        "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "   <pdf:Producer>" + Escaped(producer) + "</pdf:Producer>\n"
        "   <xmp:CreatorTool>" + Escaped(producer) + "</xmp:CreatorTool>\n"
        "   <xmp:CreateDate>" + date + "</xmp:CreateDate>\n"
        "   <xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n"
        "   <dc:format>application/pdf</dc:format>\n"
        "   <xmpTPg:NPages>" + std::to_string(pages) + "</xmpTPg:NPages>\n";
    // The PDF/A marks go inside the first description, whose opening tag declares the pdfaid
    // prefix, so they must come before it is closed.
    if (pdfa) xmp += "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n";
    xmp += "  </rdf:Description>\n";
    for (const std::string& packet : carried) {
        // Each carried packet adds its descriptions beside the PDF's own, inside the same rdf:RDF
        // element. The pdfa flag goes along, and what was left out is appended in packet order.
        CarriedXmp taken = CarriedDescriptions(packet, pdfa);
        xmp += "  " + taken.descriptions;
        leftOut.insert(leftOut.end(), taken.leftOut.begin(), taken.leftOut.end());
    }
    xmp += "\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return xmp;
}

std::string SrgbProfile() {
    // The profile is closed on each way out, the throws included; a null profile is never passed
    // to the closer.
    std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(cmsCreate_sRGBProfile(), cmsCloseProfile);
    cmsUInt32Number size = 0;
    // With no buffer lcms2 only reports the size needed; the second call below fills a buffer of
    // that size.
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        throw std::runtime_error("lcms2 made no sRGB profile");
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) throw std::runtime_error("lcms2 made no sRGB profile");
    // The second call sets size again, so the string is cut to what was really written.
    bytes.resize(size);
    return bytes;
}

Handle OutputIntent(QPDF& pdf) {
    Handle profile = Handle::newStream(&pdf, SrgbProfile());
    // /N is the number of colour components in the profile, 3 for RGB, and must match the profile
    // data.
    profile.getDict().replaceKey("/N", Handle::newInteger(3));
    Handle intent = Handle::newDictionary();
    intent.replaceKey("/Type", Handle::newName("/OutputIntent"));
    intent.replaceKey("/S", Handle::newName("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier", Handle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/Info", Handle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/DestOutputProfile", profile);
    return pdf.makeIndirectObject(intent);
}

}  // namespace

std::vector<std::string> AddMetadata(QPDF& pdf, const std::string& producer, uint32_t pages, bool pdfa,
                                     const std::vector<std::string>& carried) {
    std::vector<std::string> leftOut;
    Handle root = pdf.getRoot();
    Handle info = Handle::newDictionary();
    info.replaceKey("/Producer", Handle::newString(producer));
    info.replaceKey("/Creator", Handle::newString(producer));
    const std::string date = Now("D:%Y%m%d%H%M%SZ");
    info.replaceKey("/CreationDate", Handle::newString(date));
    info.replaceKey("/ModDate", Handle::newString(date));
    // A new dictionary replaces any /Info the trailer had; entries of an older one are not merged.
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    // Xmp fills leftOut while it builds the packet, so the list is complete only after this call.
    Handle metadata = Handle::newStream(&pdf, Xmp(producer, pages, Now("%Y-%m-%dT%H:%M:%SZ"), pdfa, carried, leftOut));
    metadata.getDict().replaceKey("/Type", Handle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", Handle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);
    // The profile is made only for PDF/A, so a failure in lcms2 can't stop an ordinary PDF.
    if (pdfa) root.replaceKey("/OutputIntents", Handle::newArray({OutputIntent(pdf)}));
    return leftOut;
}

}  // namespace jpm::pdf
