#pragma once
// Closing a dataset on every way out of a scope.
#include "data/dataset.h"

namespace talvinor {

// Closes the dataset, when one is given, as the scope ends, also when a
// failure leaves it. The dataset is borrowed and must outlive the guard.
class CloseGuard {
 public:
  explicit CloseGuard(TDataSet* dataset) noexcept : dataset_(dataset) {}
  explicit CloseGuard(TDataSet& dataset) noexcept : dataset_(&dataset) {}
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;
  ~CloseGuard() {
    if (dataset_ != nullptr) dataset_->Close();
  }

 private:
  TDataSet* dataset_;
};

}  // namespace talvinor
