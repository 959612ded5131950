// What Files.cpp needs of the sources.
#pragma once

#include <memory>
#include <string_view>

#include "toolkit/Sources.h"

namespace toolkit::detail {

bool IsReservedName(std::u16string_view name);
// The source registered under `name`, or null.
std::shared_ptr<Source> RegisteredSource(std::u16string_view name);
// A source that owns and reads an open descriptor.
std::shared_ptr<Source> DescriptorSource(int descriptor);
void CountSystemRead();

}  // namespace toolkit::detail
