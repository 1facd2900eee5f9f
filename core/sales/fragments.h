#pragma once
// Expressions that summarise one sale's lines, shared by every list of sales. Each reads the
// sale through the alias `s` (FROM sales s) and counts live lines only.
namespace core::sales {

// Units sold: the quantities of the sale's lines plus those of its service lines.
inline constexpr const char* SALE_UNIT_COUNT_SQL =
    "(coalesce((SELECT sum(si.quantity) FROM sale_items si WHERE si.sale_id = s.id AND si._deleted = 0), 0) + "
    "coalesce((SELECT sum(ss.quantity) FROM sale_services ss WHERE ss.sale_id = s.id AND ss._deleted = 0), 0))";

// Lines: sale lines plus service lines, whatever their quantities.
inline constexpr const char* SALE_LINE_COUNT_SQL =
    "((SELECT count(*) FROM sale_items si WHERE si.sale_id = s.id AND si._deleted = 0) + "
    "(SELECT count(*) FROM sale_services ss WHERE ss.sale_id = s.id AND ss._deleted = 0))";

// The names of the products sold (a product deleted since still names its line), then the
// names of the services, in line order, joined by "||"; NULL for a sale without lines.
inline constexpr const char* SALE_LINE_NAMES_SQL =
    "(SELECT group_concat(line_name, '||') FROM ("
    "SELECT p.name AS line_name, 0 AS part, si.created_at AS line_at, si.id AS line_id "
    "FROM sale_items si LEFT JOIN products p ON p.id = si.product_id WHERE si.sale_id = s.id AND si._deleted = 0 "
    "UNION ALL SELECT ss.service_name, 1, ss.created_at, ss.id FROM sale_services ss "
    "WHERE ss.sale_id = s.id AND ss._deleted = 0 "
    "ORDER BY part, line_at, line_id))";

// `price_markup_total` and `price_cut_total`: what the lines sold above or below their list
// price, counting a line only when the difference per unit exceeds 0.005.
inline constexpr const char* PRICE_ADJUSTMENT_COLUMNS_SQL =
    "coalesce((SELECT sum((si.unit_price - si.list_price) * si.quantity) FROM sale_items si "
    "WHERE si.sale_id = s.id AND si._deleted = 0 AND si.list_price IS NOT NULL "
    "AND si.unit_price - si.list_price > 0.005), 0) AS price_markup_total, "
    "coalesce((SELECT sum((si.list_price - si.unit_price) * si.quantity) FROM sale_items si "
    "WHERE si.sale_id = s.id AND si._deleted = 0 AND si.list_price IS NOT NULL "
    "AND si.list_price - si.unit_price > 0.005), 0) AS price_cut_total";

}  // namespace core::sales
