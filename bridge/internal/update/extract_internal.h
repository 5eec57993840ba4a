#pragma once

#include <string>
#include <string_view>

namespace oskel::update {

// Where an archive entry lands under folder (absolute and clean), with "\" taken
// as a separator too and a leading drive ("C:") dropped like a leading "/";
// empty when it would land outside folder.
std::string EntryTarget(const std::string& folder, std::string_view name);

}  // namespace oskel::update
