#pragma once
// Many rows written by one statement each few dozen: a multi-row statement saves the per
// statement work of SQLite and of the bridge. The row counts come from a short fixed list, so
// the connection's statement cache keeps a handful of texts instead of one per count.
#include <array>
#include <cstddef>
#include <string>

namespace core::db {

inline constexpr std::array<std::size_t, 4> kChunkSizes = {64, 16, 4, 1};

// Calls `write(first, count)` over [0, total) in order, each count one of kChunkSizes.
template <class Write>
void forEachChunk(std::size_t total, Write&& write) {
  std::size_t first = 0;
  for (std::size_t size : kChunkSizes)
    for (; total - first >= size; first += size) write(first, size);
}

// Where `count`, one of kChunkSizes, stands in that list.
constexpr std::size_t chunkIndex(std::size_t count) {
  std::size_t index = 0;
  while (index + 1 < kChunkSizes.size() && kChunkSizes[index] != count) ++index;
  return index;
}

// One statement text per chunk size, made by `make(count)`, in kChunkSizes' order: kept by the
// caller rather than made again for every chunk.
template <class Make>
std::array<std::string, kChunkSizes.size()> chunkTexts(Make&& make) {
  std::array<std::string, kChunkSizes.size()> texts;
  for (std::size_t i = 0; i < kChunkSizes.size(); ++i) texts[i] = make(kChunkSizes[i]);
  return texts;
}

// A statement that writes several rows would keep a statement journal (a copy of each page
// it changes, spilled to a temporary file) to undo itself alone on a failed constraint. These
// writes run inside the call's transaction, which any failure rolls back whole, so a failed
// row rolls back the transaction at once instead. A one-row insert needs no journal and keeps
// the plain verb; an UPDATE ... FROM counts as writing several rows whatever it matches.
inline std::string insertVerb(std::size_t rows) { return rows > 1 ? "INSERT OR ROLLBACK" : "INSERT"; }
inline constexpr const char* kUpdateVerb = "UPDATE OR ROLLBACK";

// `head` followed by `count` copies of `row` separated by commas.
inline std::string repeatedRows(const std::string& head, const std::string& row, std::size_t count) {
  std::string sql;
  sql.reserve(head.size() + count * (row.size() + 2));
  sql += head;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) sql += ", ";
    sql += row;
  }
  return sql;
}

}  // namespace core::db
