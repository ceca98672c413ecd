#include "producers/query_table_producer.h"

#include <vector>

#include "data/query.h"
#include "web/web_dispatcher.h"
#include "web/web_request.h"

namespace talvinor {

TDataSet* TQueryTableProducer::SourceDataSet() const noexcept { return Query; }

std::string TQueryTableProducer::Content() {
  if (Query != nullptr) {
    Query->Close();
    SetParamsFromRequest();
    Query->Open();
  }
  return TTableProducer::Content();
}

void TQueryTableProducer::SetParamsFromRequest() {
  if (Dispatcher() == nullptr) return;
  TWebRequest& request = Dispatcher()->Request();
  const TFieldList* source = nullptr;
  switch (request.MethodType()) {
    case mtGet: source = &request.QueryFields(); break;
    case mtPost: source = &request.ContentFields(); break;
    default: return;
  }
  // The first field of a name gives the value; later ones of the same name
  // are still checked but change nothing. Marking the parameters set keeps
  // this one pass however many fields the request carries.
  std::vector<bool> set(Query->Params().size(), false);
  for (std::size_t i = 0; i < source->Count(); ++i) {
    TParam& param = Query->ParamByName(source->Names(i));
    const auto index = static_cast<std::size_t>(&param - Query->Params().data());
    if (set[index]) continue;
    param.SetText(std::string(source->ValueFromIndex(i)));
    set[index] = true;
  }
}

}  // namespace talvinor
