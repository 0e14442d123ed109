// kxstl::map: Bedrock's ordered map. Keys ascend; inserting a key that is
// already present changes nothing (assign through operator[] or set() to
// replace a value).
//
// Thread ownership: a plain value; one thread at a time per object.
#ifndef BEDROCK_KXSTL_MAP_H_
#define BEDROCK_KXSTL_MAP_H_

#include <cstddef>
#include <map>
#include <utility>

namespace kxstl {

template <typename K, typename V>
class map {
 public:
  using container = std::map<K, V>;
  using iterator = typename container::iterator;
  using const_iterator = typename container::const_iterator;
  using value_type = typename container::value_type;

  // True when the key was new; an existing key keeps its value.
  bool insert(const K& key, const V& value) { return items_.emplace(key, value).second; }
  void set(const K& key, const V& value) { items_[key] = value; }
  V& operator[](const K& key) { return items_[key]; }

  iterator find(const K& key) { return items_.find(key); }
  const_iterator find(const K& key) const { return items_.find(key); }
  bool contains(const K& key) const { return items_.count(key) != 0; }
  size_t erase(const K& key) { return items_.erase(key); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  bool operator==(const map& o) const { return items_ == o.items_; }

 private:
  container items_;
};

}  // namespace kxstl

#endif  // BEDROCK_KXSTL_MAP_H_
