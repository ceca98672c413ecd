#pragma once
// A short list of plans kept by their key, for a kept connection or schema.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace talvinor {

// Plans (each with a std::string member key) kept by key, at most kMost:
// keeping one more lets the oldest go. Plans are shared, so one taken by an
// open dataset outlives its place here.
template <typename Plan, std::size_t kMost>
class TKeptPlans {
 public:
  // The plan kept under key, or null.
  std::shared_ptr<Plan> Find(const std::string& key) noexcept {
    for (const std::shared_ptr<Plan>& plan : plans_) {
      if (plan->key == key) return plan;
    }
    return nullptr;
  }

  void Keep(std::shared_ptr<Plan> plan) {
    if (plans_.size() >= kMost) plans_.erase(plans_.begin());
    plans_.push_back(std::move(plan));
  }

 private:
  std::vector<std::shared_ptr<Plan>> plans_;
};

}  // namespace talvinor
