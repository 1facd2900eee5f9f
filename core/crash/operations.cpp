/*
 * Adapts the crash log and telemetry functions to calls by name. Each handler takes the positional
 * JSON arguments, reads those it needs through Arguments, calls the function that does the work
 * and returns its result as JSON. registerCrashOperations ties the handlers to their names and
 * marks them as reading or writing.
 */
#include "operations.h"

#include "../rpc/arguments.h"
#include "crash_log.h"
#include "telemetry.h"

namespace core::crash {

namespace {

std::string textOr(const ArgumentValue& value) { return value.optionalText().value_or(""); }

CrashPage pageFrom(const ArgumentValue& page) {
  // The values fill CrashPage by position. Its fields are all strings, so a changed order there
  // would still compile and put values in the wrong fields. The fingerprint gets no empty default,
  // because repeats are matched on it.
  return CrashPage{textOr(page.field("url")),       textOr(page.field("userAgent")),  textOr(page.field("platform")),
                   textOr(page.field("timestamp")), textOr(page.field("deviceId")),   textOr(page.field("deviceLabel")),
                   page.field("fingerprint").text()};
}

Json logCrashOp(CallContext& context, const Json& json) {
  Arguments args("logCrash", json);
  ArgumentValue error = args.at(0);
  Crash crash;
  crash.message = error.field("message").text();
  crash.stack = textOr(error.field("stack"));
  crash.is_fatal = args.at(1).optionalBoolean().value_or(false);
  // When the argument is missing the context stays an empty object, and crashContent then writes
  // no context line.
  if (!args.at(2).isMissing()) crash.context = args.at(2).json();
  crash.page = pageFrom(args.at(3));
  CrashLogged logged = logCrash(context, crash);
  return Json{{"id", logged.id}, {"occurrenceCount", logged.occurrence_count}};
}

Json flushPendingCrashesOp(CallContext& context, const Json& json) {
  Arguments args("flushPendingCrashes", json);
  std::vector<PendingCrash> records;
  // The records are read in full before the first insert, so an error while reading one comes
  // before any write. The values follow the field order of PendingCrash.
  for (const ArgumentValue& record : args.at(0).items()) {
    records.push_back(PendingCrash{textOr(record.field("id")),        textOr(record.field("message")),
                                   textOr(record.field("stack")),     textOr(record.field("url")),
                                   textOr(record.field("userAgent")), textOr(record.field("platform")),
                                   textOr(record.field("timestamp")), record.field("isFatal").optionalBoolean().value_or(false),
                                   record.field("fingerprint").text()});
  }
  return flushPendingCrashes(context, records);
}

Json hasPendingNonCrashFeedbackOp(CallContext& context, const Json&) { return hasPendingNonCrashFeedback(context); }

Json buildStockFingerprintOp(CallContext& context, const Json& json) {
  // Without a store id the builder answers null and runs no query.
  return buildStockFingerprint(context, Arguments("buildStockFingerprint", json).at(0).optionalId());
}

Json buildTableFingerprintOp(CallContext& context, const Json& json) {
  return buildTableFingerprint(context, Arguments("buildTableFingerprint", json).at(0).optionalId());
}

Json buildQueueStateReportOp(CallContext& context, const Json& json) {
  Arguments args("buildQueueStateReport", json);
  // The delivered ages are passed on as they came and appear unchanged in the report.
  return buildQueueStateReport(context, args.at(0).optionalId(), args.at(1).json());
}

Json canonicaliseReasonOp(CallContext&, const Json& json) {
  // A missing reason is read as empty text, which comes out as "other".
  return canonicaliseReason(Arguments("canonicaliseReason", json).at(0).optionalText().value_or(""));
}

Json attributeStorelessProductsFromEvidenceOp(CallContext& context, const Json&) {
  return attributeStorelessProductsFromEvidence(context);
}

}  // namespace

// The kind must follow what the handler does to the database: the three marked Write insert or
// update rows.
void registerCrashOperations(Registry& registry) {
  registry.add("logCrash", OperationKind::Write, logCrashOp);
  registry.add("flushPendingCrashes", OperationKind::Write, flushPendingCrashesOp);
  registry.add("hasPendingNonCrashFeedback", OperationKind::Read, hasPendingNonCrashFeedbackOp);
  registry.add("buildStockFingerprint", OperationKind::Read, buildStockFingerprintOp);
  // Reads only; the gate it keeps is a session fact.
  registry.add("buildTableFingerprint", OperationKind::Read, buildTableFingerprintOp);
  registry.add("buildQueueStateReport", OperationKind::Read, buildQueueStateReportOp);
  registry.add("canonicaliseReason", OperationKind::Read, canonicaliseReasonOp);
  registry.add("attributeStorelessProductsFromEvidence", OperationKind::Write, attributeStorelessProductsFromEvidenceOp);
}

}  // namespace core::crash
