#pragma once
// The dataset table producer bound to a query whose parameters come from the
// request.
#include <utility>

#include "producers/table_producer.h"

namespace talvinor {

class TQuery;

// A table producer over a query. Content() first closes the query and sets
// its parameters from the request being dispatched: for GET from the query
// fields, for POST from the content fields, for any other method from none.
// Every field of that source must name a parameter of the query (letter case
// ignored); a parameter takes the value of the first field of its name. Then
// the query is opened and left open, and the table is made as for any open
// dataset. A parameter that no field names keeps the value it had (null when
// never set).
class TQueryTableProducer : public TTableProducer {
 public:
  explicit TQueryTableProducer(TCustomWebDispatcher* dispatcher = nullptr, TQuery* query = nullptr,
                               TTableProducerSettings settings = {})
      : TTableProducer(dispatcher, std::move(settings)), Query(query) {}

  // The query shown; borrowed, and must outlive every Content() call.
  TQuery* Query;

  // Throws EDatabaseError "<query>: Parameter '<name>' not found" for a field
  // that names no parameter, the decoding failures of the request's field
  // lists, what opening the query throws (a value that is no number for a
  // numeric parameter among them), and what the table throws.
  std::string Content() override;

 protected:
  TDataSet* SourceDataSet() const noexcept override;

 private:
  void SetParamsFromRequest();
};

}  // namespace talvinor
