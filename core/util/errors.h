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

}  // namespace core
