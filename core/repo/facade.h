#pragma once
// The ready-made reads and writes screens use for products, sales, prescriptions,
// users and stock movements, and the small store and count readers. Every write goes through
// the generic writes, so it is stamped, queued and audited like any other.
#include "../rpc/registry.h"

namespace core::repo {

void registerFacadeOperations(Registry& registry);

// `text` for LIKE with `%` and `_` matched literally (escape character `\`).
std::string likeContains(const std::string& text);

// The instants of local midnight at the start of `day` (YYYY-MM-DD) and of 23:59:59.999 at
// its end, as milliseconds since the epoch; throws INVALID_ARGUMENT for another text.
int64_t localDayStartMillis(const std::string& day);
int64_t localDayEndMillis(const std::string& day);

}  // namespace core::repo
