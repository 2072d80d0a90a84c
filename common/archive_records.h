// The restore program's records of SCHEMA.DAT: one attribute, one class with
// its five name lists. Plain values: made empty (`AttrRecord record{}`),
// filled by one read, and held by whoever needs them.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "common/nwclient.h"

// The names of one item line, in the order of the line. The names are kept
// one after another in one block of text, each with its terminator, so a list
// costs about the bytes of its line.
class NameList {
 public:
  // Walks the names in order; each is a terminated name inside the list.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = const char*;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = const char*;
    Iterator() = default;
    explicit Iterator(const char* at) : at_(at) {}
    const char* operator*() const { return at_; }
    Iterator& operator++() {
      at_ += std::char_traits<char>::length(at_) + 1;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const char* at_ = nullptr;
  };

  // Appends a name; it must hold no NUL byte.
  void Add(std::string_view name);
  // Makes room for names of `bytes` characters in all, terminators included.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  Iterator begin() const { return Iterator(text_.data()); }
  Iterator end() const { return Iterator(text_.data() + text_.size()); }

 private:
  std::string text_;  // every name followed by '\0'
  std::size_t count_ = 0;
};

// One attribute definition. `info` is the block NWDSDefineAttr takes, handed
// over as it stands.
struct AttrRecord {
  char name[kNdsNameSize];
  NdsAttrInfo info;
};

// One class definition. `info` is the block NWDSDefineClass takes. Each list
// holds its names in the order of the file's item line; empty when it was.
struct ClassRecord {
  char name[kNdsNameSize];
  NdsClassInfo info;
  NameList superClasses;
  NameList containmentClasses;
  NameList namingAttrs;
  NameList mandatoryAttrs;
  NameList optionalAttrs;
};
