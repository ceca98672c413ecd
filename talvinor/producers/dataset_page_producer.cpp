/*
 * Fills page tags from the dataset's current record, which Content makes available by opening a
 * closed dataset before the base class builds the page.
 */
#include "producers/dataset_page_producer.h"

#include "data/dataset.h"

namespace talvinor {

std::string TDataSetPageProducer::Content() {
  if (DataSet != nullptr && !DataSet->Active()) DataSet->Open();
  return TPageProducer::Content();
}

std::string TDataSetPageProducer::HandleTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params) {
  std::string replace_text;
  if (DataSet != nullptr && tag_params.Count() == 0) {
    if (const TField* field = DataSet->FindField(tag_string)) replace_text = field->DisplayText();
  }
  // Parameters or an unknown name leave the text empty here.
  DoHTMLTag(tag, tag_string, tag_params, replace_text);
  return replace_text;
}

}  // namespace talvinor
