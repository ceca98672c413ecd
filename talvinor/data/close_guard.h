#pragma once
// Closing a dataset on every way out of a scope.
#include "data/dataset.h"

namespace talvinor {

// Closes the dataset, when one is given, as the scope ends, also when a
// failure leaves it. The dataset is borrowed and must outlive the guard.
class TCloseGuard {
 public:
  explicit TCloseGuard(TDataSet* dataset) noexcept : dataset_(dataset) {}
  explicit TCloseGuard(TDataSet& dataset) noexcept : dataset_(&dataset) {}
  TCloseGuard(const TCloseGuard&) = delete;
  TCloseGuard& operator=(const TCloseGuard&) = delete;
  ~TCloseGuard() {
    if (dataset_ != nullptr) dataset_->Close();
  }

 private:
  TDataSet* dataset_;
};

}  // namespace talvinor
