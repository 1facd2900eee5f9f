/*
 * Builds one SELECT over the services from optional filters, after loosely shaped options have
 * been turned into a query.
 */
#include "services.h"

#include <algorithm>
#include <cctype>

namespace core::services {

namespace {

// For all-blank text both searches meet at the start, so `begin < end` fails and the result is
// empty; "  cut " gives "cut".
std::string trimmed(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  auto end = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

ServiceQuery ServiceQuery::from(const ArgumentValue& options) {
  ServiceQuery query;
  // Missing options keep the defaults: shared services only, active ones only.
  if (options.isMissing()) return query;
  options.object();
  query.storeId = options.field("storeId").optionalId();
  query.search = options.field("search").optionalText();
  query.category = options.field("category").optionalText();
  query.activeOnly = options.field("activeOnly").optionalBoolean().value_or(true);
  return query;
}

Json getServices(CallContext& context, const ServiceQuery& query) {
  std::string sql = "SELECT * FROM services WHERE (_deleted = 0 OR _deleted IS NULL) AND (store_id IS NULL";
  // Values are bound by position, so each must be pushed in the order its `?` joins the text.
  Json values = Json::array();
  if (query.storeId && !query.storeId->empty()) {
    sql += " OR store_id = ?";
    values.push_back(*query.storeId);
  }
  sql += ")";
  if (query.activeOnly) sql += " AND is_active = 1";
  if (query.category && !query.category->empty() && *query.category != "all") {
    sql += " AND category = ?";
    values.push_back(*query.category);
  }
  std::string term = query.search ? trimmed(*query.search) : "";
  if (!term.empty()) {
    sql += " AND (name LIKE ? OR code LIKE ?)";
    values.push_back("%" + term + "%");
    values.push_back("%" + term + "%");
  }
  // `rowid` settles equal names, so their order doesn't change between calls.
  return context.db().query(sql + " ORDER BY name, rowid", values);
}

}  // namespace core::services
