/*
 * Picks the sale of a prescription in SQL, with rowid settling ties between sales created at the
 * same moment.
 */
#include "records.h"

namespace core::sales {

Json getSaleForPrescription(CallContext& context, const std::string& prescriptionId) {
  Json rows = context.db().query(
      "SELECT * FROM sales WHERE prescription_id = ? AND _deleted = 0 ORDER BY created_at DESC, rowid DESC LIMIT 1",
      Json::array({prescriptionId}));
  return rows.empty() ? Json() : rows[0];
}

}  // namespace core::sales
