#pragma once

#include <string_view>

#include "bridge/internal/update/update.h"

namespace oskel {

// table plus the entries of extra ("id=key,id=key"); extra wins on an id.
update::KeyTable MergeKeys(const update::KeyTable& table, std::string_view extra);

}  // namespace oskel
