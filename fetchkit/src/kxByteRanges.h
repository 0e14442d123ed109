// Byte ranges (offset, length) of a data file, handed out one at a time in
// ascending order, with no copy of them made: from a list, or from a source
// that makes them as it walks (an offset table's done runs). Nothing here
// allocates, so a failure path may walk a table of any length.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// Takes one range; false ends the walk. Refers to a callable that outlives it.
class RangeVisitor {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RangeVisitor>>>
  RangeVisitor(F& f)  // NOLINT(google-explicit-constructor): made where a walk is asked for
      : m_target(&f), m_call([](void* t, int64_t offset, int64_t length) {
          return static_cast<bool>((*static_cast<F*>(t))(offset, length));
        }) {}
  bool operator()(int64_t offset, int64_t length) const { return m_call(m_target, offset, length); }

 private:
  void* m_target;
  bool (*m_call)(void*, int64_t, int64_t);
};

// Ranges a data file keeps. Refers to its source, which outlives it.
class KeptRanges {
 public:
  using Walk = void (*)(void* source, const RangeVisitor& visit);

  // No range.
  KeptRanges() = default;
  // The ranges of a list (ascending).
  KeptRanges(const std::vector<std::pair<int64_t, int64_t>>& list)  // NOLINT(google-explicit-constructor)
      : m_source(const_cast<std::vector<std::pair<int64_t, int64_t>>*>(&list)), m_walk(&walkList) {}
  // The ranges a source's walk hands out (ascending).
  KeptRanges(void* source, Walk walk) : m_source(source), m_walk(walk) {}

  void forEach(const RangeVisitor& visit) const {
    if (m_walk) m_walk(m_source, visit);
  }

 private:
  static void walkList(void* source, const RangeVisitor& visit) {
    for (const auto& [offset, length] : *static_cast<const std::vector<std::pair<int64_t, int64_t>>*>(source))
      if (!visit(offset, length)) return;
  }

  void* m_source = nullptr;
  Walk m_walk = nullptr;
};
