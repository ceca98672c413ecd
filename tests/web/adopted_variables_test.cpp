// The process variables a FastCGI request may set for itself: which names,
// what the environment holds during and after each request, and when the
// environment epoch and the time zone move.
#include "web/adopted_variables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment_epoch.h"

extern char** environ;

namespace {

using talvinor::EnvironmentEpoch;
using talvinor::TAdoptedNames;
using talvinor::TAdoptedVariables;

constexpr std::string_view kNames[] = {"TZ", "ADOPT_TEST_LOCALE"};
constexpr std::string_view kPrefixes[] = {"ADOPT_TEST_ALIAS_", "ADOPT_TEST_OTHER_"};
constexpr TAdoptedNames kAdopted{kNames, kPrefixes};

std::optional<std::string> Get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A request's parameters as the library gives them.
class Params {
 public:
  Params(std::initializer_list<std::string> texts) : texts_(texts) {
    for (const std::string& text : texts_) pointers_.push_back(text.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

// The hour of a fixed moment under the time zone in place.
int HourNow() {
  const std::time_t moment = 0;
  std::tm parts{};
  ::localtime_r(&moment, &parts);
  return parts.tm_hour;
}

// Sets the process's own values for the test and puts them back after.
class AdoptedVariablesTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_tz_ = Get("TZ");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("ADOPT_TEST_LOCALE", "process-locale", 1);
    ::setenv("ADOPT_TEST_ALIAS_OWN", "/process/own.sqlite", 1);
    ::unsetenv("ADOPT_TEST_ALIAS_NEW");
  }
  void TearDown() override {
    ::unsetenv("ADOPT_TEST_LOCALE");
    ::unsetenv("ADOPT_TEST_ALIAS_OWN");
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

TEST(TAdoptedNames, ContainsTheNamesAndWhatGoesOnBeyondAPrefix) {
  const struct {
    std::string_view name;
    bool contained;
  } cases[] = {
      {"TZ", true},
      {"ADOPT_TEST_LOCALE", true},
      {"ADOPT_TEST_ALIAS_DBDEMOS", true},
      {"ADOPT_TEST_OTHER_X", true},
      {"ADOPT_TEST_ALIAS_", false},  // the prefix alone names nothing
      {"TZX", false},
      {"T", false},
      {"tz", false},
      {"adopt_test_alias_x", false},
      {"ADOPT_TEST_ALIA", false},
      {"PATH_INFO", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kAdopted.Contains(c.name), c.contained) << c.name;
  EXPECT_FALSE(TAdoptedNames{}.Contains("TZ"));
}

TEST_F(AdoptedVariablesTest, GivesEachRequestItsOwnValuesElseTheProcesses) {
  TAdoptedVariables adopted(kAdopted);
  adopted.Adopt(Params({"ADOPT_TEST_ALIAS_OWN=/request/a.sqlite", "ADOPT_TEST_ALIAS_NEW=/request/new.sqlite",
                        "ADOPT_TEST_ALIAS_OWN=/request/second.sqlite", "ADOPT_TEST_LOCALE", "PATH_INFO=/x",
                        "ADOPT_TEST_UNNAMED=1", "ADOPT_TEST_LOCALE=request-locale"})
                    .Get());
  // The first of a name counts; a text without '=' and names not adopted
  // change nothing.
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/request/a.sqlite");
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_NEW"), "/request/new.sqlite");
  EXPECT_EQ(Get("ADOPT_TEST_LOCALE"), "request-locale");
  EXPECT_EQ(Get("PATH_INFO"), std::nullopt);
  EXPECT_EQ(Get("ADOPT_TEST_UNNAMED"), std::nullopt);

  // The next request brings one of them only: the others are the process's
  // again, or absent when the process had none.
  adopted.Adopt(Params({"ADOPT_TEST_ALIAS_NEW=/request/next.sqlite"}).Get());
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/process/own.sqlite");
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_NEW"), "/request/next.sqlite");
  EXPECT_EQ(Get("ADOPT_TEST_LOCALE"), "process-locale");

  adopted.Adopt(Params({}).Get());
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_NEW"), std::nullopt);
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/process/own.sqlite");
  adopted.Adopt(nullptr);
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/process/own.sqlite");
}

TEST_F(AdoptedVariablesTest, PutsBackTheProcessesValuesOnRestoreAndAtItsEnd) {
  {
    TAdoptedVariables adopted(kAdopted);
    adopted.Adopt(Params({"ADOPT_TEST_ALIAS_OWN=/request/a.sqlite", "ADOPT_TEST_ALIAS_NEW=/b.sqlite"}).Get());
    adopted.Restore();
    EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/process/own.sqlite");
    EXPECT_EQ(Get("ADOPT_TEST_ALIAS_NEW"), std::nullopt);
    adopted.Adopt(Params({"ADOPT_TEST_LOCALE=request-locale", "ADOPT_TEST_ALIAS_NEW=/b.sqlite"}).Get());
  }
  EXPECT_EQ(Get("ADOPT_TEST_LOCALE"), "process-locale");
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_NEW"), std::nullopt);
}

// What is worked out from the environment is worked out again only when a
// request changes it: the same values twice, or the process's own values
// brought by a request, leave the epoch where it is.
TEST_F(AdoptedVariablesTest, AdvancesTheEpochOnlyWhenAValueChanges) {
  TAdoptedVariables adopted(kAdopted);
  const struct {
    const char* what;
    Params params;
    bool changes;
  } steps[] = {
      {"nothing brought", Params({}), false},
      {"the process's own value", Params({"ADOPT_TEST_LOCALE=process-locale"}), false},
      {"a value of its own", Params({"ADOPT_TEST_LOCALE=request-locale"}), true},
      {"the same again", Params({"ADOPT_TEST_LOCALE=request-locale"}), false},
      {"a name not adopted", Params({"ADOPT_TEST_LOCALE=request-locale", "OTHER=1"}), false},
      {"another value", Params({"ADOPT_TEST_LOCALE=other-locale"}), true},
      {"none: the process's again", Params({}), true},
      {"a new alias", Params({"ADOPT_TEST_ALIAS_NEW=/n.sqlite"}), true},
      {"the same alias", Params({"ADOPT_TEST_ALIAS_NEW=/n.sqlite"}), false},
      {"an empty value", Params({"ADOPT_TEST_ALIAS_NEW="}), true},
  };
  for (const auto& step : steps) {
    const auto before = EnvironmentEpoch();
    adopted.Adopt(step.params.Get());
    EXPECT_EQ(EnvironmentEpoch() != before, step.changes) << step.what;
  }
  EXPECT_EQ(Get("ADOPT_TEST_ALIAS_NEW"), "");
}

TEST_F(AdoptedVariablesTest, ReadsTheTimeZoneAnewWhenARequestChangesIt) {
  TAdoptedVariables adopted(kAdopted);
  ASSERT_EQ(HourNow(), 0);
  adopted.Adopt(Params({"TZ=Asia/Tokyo"}).Get());
  EXPECT_EQ(HourNow(), 9);
  adopted.Adopt(Params({"TZ=America/New_York"}).Get());
  EXPECT_EQ(HourNow(), 19);
  adopted.Adopt(Params({}).Get());
  EXPECT_EQ(HourNow(), 0);
  adopted.Adopt(Params({"TZ=Asia/Tokyo"}).Get());
  adopted.Restore();
  EXPECT_EQ(HourNow(), 0);
}

// The entries of the process environment whose names begin with prefix.
std::size_t EntriesStartingWith(std::string_view prefix) {
  std::size_t count = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(prefix)) ++count;
  }
  return count;
}

// Parameters with count distinct alias names, each value of value_size bytes.
std::vector<std::string> ManyAliases(std::size_t count, std::size_t value_size = 1) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    texts.push_back("ADOPT_TEST_ALIAS_N" + std::to_string(i) + "=" + std::string(value_size, 'v'));
  }
  return texts;
}

std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  pointers.push_back(nullptr);
  return pointers;
}

// A few values stay in place after their request, for the next to compare
// against; more than a few, or long ones, go when their request ends.
TEST_F(AdoptedVariablesTest, KeepsOnlyAFewValuesAfterTheirRequestEnds) {
  const struct {
    const char* what;
    std::size_t count;
    std::size_t value_size;
    bool kept;
  } cases[] = {
      {"one", 1, 10, true},
      {"as many as are kept", TAdoptedVariables::kKeptVariables, 10, true},
      {"one more than are kept", TAdoptedVariables::kKeptVariables + 1, 10, false},
      {"one long value", 1, TAdoptedVariables::kKeptBytes, false},
      {"40000", 40000, 1, false},
  };
  for (const auto& c : cases) {
    TAdoptedVariables adopted(kAdopted);
    const std::vector<std::string> texts = ManyAliases(c.count, c.value_size);
    adopted.Adopt(Pointers(texts).data());
    ASSERT_EQ(EntriesStartingWith("ADOPT_TEST_ALIAS_N"), c.count) << c.what;
    EXPECT_EQ(Get("ADOPT_TEST_ALIAS_N0"), std::string(c.value_size, 'v')) << c.what;
    EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/process/own.sqlite") << c.what;
    const auto before = EnvironmentEpoch();
    adopted.EndRequest();
    EXPECT_EQ(EntriesStartingWith("ADOPT_TEST_ALIAS_N"), c.kept ? c.count : 0) << c.what;
    EXPECT_EQ(EnvironmentEpoch() == before, c.kept) << c.what;
    EXPECT_EQ(Get("ADOPT_TEST_ALIAS_OWN"), "/process/own.sqlite") << c.what;
    // The next request finds the process's own environment, or the values
    // kept, which it replaces.
    adopted.Adopt(Params({"ADOPT_TEST_LOCALE=next"}).Get());
    EXPECT_EQ(EntriesStartingWith("ADOPT_TEST_ALIAS_N"), 0u) << c.what;
    EXPECT_EQ(Get("ADOPT_TEST_LOCALE"), "next") << c.what;
  }
}

// The process environment may be long: a request's values are put in once,
// whatever it holds, and the process's entries keep their order.
TEST_F(AdoptedVariablesTest, PutsTheRequestsValuesAmongTheProcessesOwn) {
  std::vector<std::string> before;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) before.emplace_back(*entry);
  TAdoptedVariables adopted(kAdopted);
  const std::vector<std::string> texts = ManyAliases(1000);
  adopted.Adopt(Pointers(texts).data());
  std::vector<std::string> during;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) during.emplace_back(*entry);
  ASSERT_EQ(during.size(), before.size() + 1000);
  EXPECT_EQ(std::vector<std::string>(during.begin(), during.begin() + static_cast<long>(before.size())), before);
  adopted.Restore();
  std::vector<std::string> after;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) after.emplace_back(*entry);
  EXPECT_EQ(after, before);
}

}  // namespace
