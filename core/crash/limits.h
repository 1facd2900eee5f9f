#pragma once
// The bounds of what the crash log keeps. Lengths count UTF-16 code units, as the page's
// JavaScript counts a text's length, so a cut here and a cut there agree.
#include <cstddef>
#include <string>

namespace core::crash {

inline constexpr std::size_t MAX_CRASH_MESSAGE_LENGTH = 2000;
inline constexpr std::size_t MAX_CRASH_STACK_LENGTH = 8000;
inline constexpr std::size_t MAX_CRASH_CONTEXT_LENGTH = 2000;
inline constexpr std::size_t MAX_CRASH_CONTENT_LENGTH = 16000;
inline constexpr std::size_t MAX_FINGERPRINT_LENGTH = 255;
inline constexpr const char* TRUNCATION_MARKER = "\xE2\x80\xA6[truncated]";

// Length of a UTF-8 text in UTF-16 code units.
std::size_t jsLength(const std::string& text);
// The first `units` UTF-16 code units (never splitting a character).
std::string jsPrefix(const std::string& text, std::size_t units);

// A longer text is cut to `max` and the marker appended (the result may exceed `max`).
std::string truncateForLog(const std::string& text, std::size_t max = 300);
// A longer text is cut so that text plus marker is exactly `limit` long.
std::string truncateToLimit(const std::string& text, std::size_t limit);

}  // namespace core::crash
