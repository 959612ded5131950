// SPDX-License-Identifier: MIT
// The documents the server writes about what it serves: IIIF Presentation
// manifests and the collection (JSON), the listing and the viewer (HTML).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <jpm/jpm.h>

namespace serve {

struct ListedDocument {
    std::string identifier;
    uint32_t pages = 0;
};

std::string ManifestJson(const std::string& base, const std::string& path, const std::vector<jpm_page>& pages);
std::string CollectionJson(const std::string& base, const std::vector<std::string>& identifiers);
std::string ListingHtml(const std::string& base, const std::vector<ListedDocument>& documents);
std::string ViewerHtml(const std::string& base, const std::string& path, uint32_t pages, uint32_t first);

// Text made safe inside HTML elements and attribute values.
std::string EscapeHtml(const std::string& text);

}  // namespace serve
