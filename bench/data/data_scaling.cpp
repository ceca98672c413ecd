// The cost of opening a table and reading its first record, and of locating
// one record by key, for the database that TALVINOR_ALIAS_DBDEMOS names.
// data_scaling.sh runs it over a small and a large database: what a
// request pays must not grow with the number of records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "data/session.h"
#include "data/table.h"

namespace {

using namespace talvinor;

// Customers as the web module declares them, in a session of their own.
struct Customers {
  TSession session{"Session1", {.AutoSessionName = true}};
  TFloatField cust_no{"CustNo"};
  TStringField company{"Company", 30};
  TTable table{"Customer",
               {.DatabaseName = "DBDEMOS", .TableName = "CUSTOMER.DB", .IndexFieldNames = "Company"},
               {&cust_no, &company}};
  bool bound = (session.Bind(table), true);
};

std::int64_t Rows() {
  const char* rows = std::getenv("BENCH_ROWS");
  return rows != nullptr ? std::atoll(rows) : 28;
}

// A fresh session each time, as each request has: connection, schema, index
// choice, the cursor, the first record.
void OpenCustomerFirstRecord(benchmark::State& state) {
  for (auto _ : state) {
    Customers customers;
    customers.table.Open();
    benchmark::DoNotOptimize(customers.company.AsString());
  }
}
BENCHMARK(OpenCustomerFirstRecord);

void OpenEmployeeFirstRecord(benchmark::State& state) {
  for (auto _ : state) {
    TSession session("Session1", {.AutoSessionName = true});
    TTable employee("Employee", {.DatabaseName = "DBDEMOS", .TableName = "employee.db"});
    session.Bind(employee);
    employee.Open();
    benchmark::DoNotOptimize(employee.Fields().front()->DisplayText());
  }
}
BENCHMARK(OpenEmployeeFirstRecord);

// What a request pays to find one record: a fresh session, open, locate.
void OpenAndLocateCustomer(benchmark::State& state) {
  const std::int64_t rows = Rows();
  std::int64_t i = 0;
  for (auto _ : state) {
    Customers customers;
    customers.table.Open();
    if (!customers.table.Locate("CustNo", 1001 + (i++ * 7919) % rows)) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(customers.company.AsString());
  }
}
BENCHMARK(OpenAndLocateCustomer);

// Locate on a table that stays open, by whole number and by text, keys spread
// over the table. A program run serves one request and never does this many
// searches; the figure shows what one search adds once the connection is warm.
void WarmLocateCustomer(benchmark::State& state) {
  Customers customers;
  customers.table.Open();
  const std::int64_t rows = Rows();
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::int64_t key = 1001 + (i++ * 7919) % rows;
    bool found = state.range(0) == 0 ? customers.table.Locate("CustNo", key)
                                     : customers.table.Locate("CustNo", std::string_view(std::to_string(key)));
    if (!found) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(customers.company.AsString());
  }
}
BENCHMARK(WarmLocateCustomer)->Arg(0)->Arg(1);

// Locate, then the next record: the cursor goes on from the found one.
void WarmLocateCustomerThenNext(benchmark::State& state) {
  Customers customers;
  customers.table.Open();
  const std::int64_t rows = Rows();
  std::int64_t i = 0;
  for (auto _ : state) {
    customers.table.Locate("CustNo", 1001 + (i++ * 7919) % rows);
    customers.table.Next();
    benchmark::DoNotOptimize(customers.company.AsString());
  }
}
BENCHMARK(WarmLocateCustomerThenNext);

}  // namespace

BENCHMARK_MAIN();
