/*
 * Stores each operation under its name and finds it again for a call. A map insert leaves an
 * existing entry alone and reports it, so a repeated name throws instead of replacing the first
 * handler.
 */
#include "registry.h"

#include <stdexcept>

namespace core {

void Registry::add(const std::string& name, OperationKind kind, Handler handler, DuringInspection during_inspection) {
  if (!operations_.emplace(name, Operation{kind, handler, during_inspection}).second)
    throw std::logic_error("operation registered twice: " + name);
}

void Registry::add(const std::string& name, OperationKind kind, ResultHandler handler,
                   DuringInspection during_inspection) {
  if (!operations_.emplace(name, Operation{kind, nullptr, during_inspection, nullptr, handler}).second)
    throw std::logic_error("operation registered twice: " + name);
}

void Registry::addPure(const std::string& name, PureHandler handler) {
  if (!operations_.emplace(name, Operation{OperationKind::Pure, nullptr, DuringInspection::Refused, handler}).second)
    throw std::logic_error("operation registered twice: " + name);
}

// The pointer stays good while more operations are added, because map entries do not move.
const Operation* Registry::find(const std::string& name) const {
  auto it = operations_.find(name);
  return it == operations_.end() ? nullptr : &it->second;
}

}  // namespace core
