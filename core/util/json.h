#pragma once
#include <nlohmann/json.hpp>

namespace core {
// Insertion-ordered, because row objects and some payloads keep their key order.
using Json = nlohmann::ordered_json;
}  // namespace core
