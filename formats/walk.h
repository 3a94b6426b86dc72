#pragma once

// Range-for over a walk of a container: a walk is a class with bool Next(Item&), which yields
// the items in order and answers false at the end or at the first malformed item. The loop ends
// either way; the walk's TakeError() then says which. A walk runs once.

namespace formats {

template <typename Walk, typename Item> class WalkIterator {
public:
  WalkIterator() = default; // the end
  explicit WalkIterator(Walk& walk) : walk_(&walk) { ++*this; }

  const Item& operator*() const { return item_; }
  const Item* operator->() const { return &item_; }
  WalkIterator& operator++() {
    if (!walk_->Next(item_)) {
      walk_ = nullptr;
    }
    return *this;
  }
  bool operator==(const WalkIterator& other) const { return walk_ == other.walk_; }

private:
  Walk* walk_ = nullptr;
  Item item_{};
};

} // namespace formats
