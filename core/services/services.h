#pragma once
// The services a store sells without stock, as the till and the held sales read them.
#include "../rpc/arguments.h"
#include "../rpc/call_context.h"

#include <optional>
#include <string>

namespace core::services {

struct ServiceQuery {
  std::optional<std::string> storeId;  // with none, only the services shared by every store
  std::optional<std::string> search;
  std::optional<std::string> category;  // "all" or none: every category
  bool activeOnly = true;

  static ServiceQuery from(const ArgumentValue& options);
};

// Live services of the store and the shared ones, by name.
Json getServices(CallContext& context, const ServiceQuery& query);

}  // namespace core::services
