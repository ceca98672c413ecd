#pragma once
// The page producer whose tags may name fields of a dataset.
#include <string>
#include <utility>

#include "web/page_producer.h"

namespace talvinor {

class TDataSet;

// A page producer bound to a dataset. A tag without parameters whose name is
// the name of a field of DataSet (letter case ignored) starts with that
// field's display text of the current record as its replacement; OnHTMLTag,
// when assigned, then runs on it as on any tag. A closed dataset is opened
// when the page is asked for and left open.
class TDataSetPageProducer : public TPageProducer {
 public:
  explicit TDataSetPageProducer(TCustomWebDispatcher* dispatcher = nullptr, TDataSet* data_set = nullptr,
                                TPageProducerSettings settings = {})
      : TPageProducer(dispatcher, std::move(settings)), DataSet(data_set) {}

  // The dataset the tags read; borrowed, and must outlive every Content()
  // call. Null: a plain page producer.
  TDataSet* DataSet;

  // The page of HTMLDoc. Throws what opening the dataset throws, what a
  // field's display text throws, and what OnHTMLTag throws.
  std::string Content() override;

 protected:
  std::string HandleTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params) override;
};

}  // namespace talvinor
