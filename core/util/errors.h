#pragma once
// Domain failures: the sentence the user sees and a stable code that callers branch on.
// Thrown anywhere in the core, caught only by the dispatcher.
#include <stdexcept>
#include <string>
#include <utility>

namespace core {

class DomainError : public std::runtime_error {
 public:
  DomainError(std::string code, const std::string& sentence)
      : std::runtime_error(sentence), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// A statement the database refused; the message is the driver's own text.
class DatabaseError : public DomainError {
 public:
  explicit DatabaseError(const std::string& message) : DomainError("DATABASE_ERROR", message) {}
};

// The disk refused the database's work (full, read-only, failing) or the file is damaged.
// SQLite may already have rolled the whole transaction back, so code that logs a failure and
// goes on must let this one through.
class StorageError : public DomainError {
 public:
  using DomainError::DomainError;
};

}  // namespace core
