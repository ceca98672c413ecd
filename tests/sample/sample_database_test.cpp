// The installed sample database holds what the program and its pages rely
// on: the four tables, their declared types, enough rows for every page's
// edge cases, and dates in the stored form the dataset layer reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sample_database.h"

namespace sample_test {
namespace {

// Each test gets a fixture of its own and so opens the installed database afresh. If that fails,
// the constructor throws and the test is reported as failed.
class SampleDatabaseTest : public testing::Test {
 protected:
  ReadOnlyDatabase db_{InstalledDatabase()};

  // Scalar gives "NULL" for a null, and stoi throws on that. A max over no rows therefore fails
  // the test instead of passing as 0.
  int Count(const std::string& sql) const { return std::stoi(db_.Scalar(sql)); }

  // (name, declared type) of every column of a table, in column order.
  std::vector<std::pair<std::string, std::string>> Columns(const std::string& table) const {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& row : db_.Rows("SELECT name, type FROM pragma_table_info('" + table + "')")) {
      columns.emplace_back(*row[0], *row[1]);
    }
    return columns;
  }
};

// Kept in alphabetical order, because the first test compares it with names sorted by the
// database.
const std::vector<std::string> kTables{"biolife", "customer", "employee", "orders"};

TEST_F(SampleDatabaseTest, HoldsExactlyTheFourTablesInSmallLetters) {
  std::vector<std::string> names;
  // SQLite lists its own helper tables here as well, so an AUTOINCREMENT column or a run of
  // ANALYZE, which create such tables, would make this test fail.
  for (const auto& row : db_.Rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
    names.push_back(*row[0]);
  }
  EXPECT_EQ(names, kTables);
}

TEST_F(SampleDatabaseTest, DeclaresTheColumnsThePagesRead) {
  struct Case {
    std::string table, column, type;
  };
  // These are the columns that must be there; further columns in the same tables do no harm. Names
  // and types are compared exactly, including case.
  const std::vector<Case> cases{
      {"customer", "CustNo", "FLOAT"},          {"customer", "Company", "VARCHAR(30)"},
      {"orders", "OrderNo", "INTEGER"},         {"orders", "CustNo", "FLOAT"},
      {"orders", "SaleDate", "DATETIME"},       {"orders", "ShipDate", "DATETIME"},
      {"orders", "EmpNo", "INTEGER"},           {"orders", "ItemsTotal", "MONEY"},
      {"employee", "EmpNo", "INTEGER"},         {"employee", "LastName", "VARCHAR(20)"},
      {"employee", "FirstName", "VARCHAR(15)"}, {"employee", "PhoneExt", "VARCHAR(4)"},
      {"employee", "HireDate", "DATETIME"},     {"employee", "Salary", "MONEY"},
  };
  for (const auto& c : cases) {
    const auto columns = Columns(c.table);
    const auto found =
        std::find_if(columns.begin(), columns.end(), [&](const auto& col) { return col.first == c.column; });
    // Fatal, because the next check reads through the iterator.
    ASSERT_NE(found, columns.end()) << c.table << "." << c.column;
    EXPECT_EQ(found->second, c.type) << c.table << "." << c.column;
  }
  // The species table has exactly these eight columns, in this order.
  const std::vector<std::pair<std::string, std::string>> biolife{{"Species No", "FLOAT"},
                                                                 {"Category", "VARCHAR(15)"},
                                                                 {"Common_Name", "VARCHAR(30)"},
                                                                 {"Species Name", "VARCHAR(40)"},
                                                                 {"Length (cm)", "FLOAT"},
                                                                 {"Length_In", "FLOAT"},
                                                                 {"Notes", "MEMO"},
                                                                 {"Graphic", "GRAPHIC"}};
  EXPECT_EQ(Columns("biolife"), biolife);
}

TEST_F(SampleDatabaseTest, EveryColumnHasATypeNameTheDatasetLayerKnows) {
  // The whole type must match, so CHAR and VARCHAR need a size in brackets and a bare VARCHAR is
  // refused.
  const std::regex known(
      "INTEGER|SMALLINT|WORD|AUTOINC|FLOAT|MONEY|DATE|TIME|DATETIME|MEMO|GRAPHIC|(VAR)?CHAR\\([0-9]+\\)");
  for (const auto& table : kTables) {
    for (const auto& [name, type] : Columns(table))
      EXPECT_TRUE(std::regex_match(type, known)) << table << "." << name << " " << type;
  }
}

TEST_F(SampleDatabaseTest, HasEnoughRowsForEveryPage) {
  struct Case {
    std::string table;
    int at_least;
  };
  for (const auto& c : std::vector<Case>{{"customer", 40}, {"orders", 150}, {"employee", 30}, {"biolife", 20}}) {
    EXPECT_GE(Count("SELECT count(*) FROM " + c.table), c.at_least) << c.table;
  }
}

TEST_F(SampleDatabaseTest, ListsCustomersThroughAnIndexThatHoldsTheListsColumns) {
  // The customer list reads through the first index whose key is Company
  // alone, else the first whose key begins with it (ascending, no expression,
  // no WHERE clause). The sample has none on Company alone, so that the one
  // it reads through holds the customer number too: the list then reads no
  // row of the table.
  std::vector<std::string> alone, begins;
  for (const auto& index : db_.Rows("SELECT name, partial FROM pragma_index_list('customer') ORDER BY seq")) {
    if (*index[1] != "0") continue;
    std::vector<std::string> keys;
    bool plain = true;
    for (const auto& key : db_.Rows("SELECT name, desc FROM pragma_index_xinfo('" + *index[0] + "') WHERE key = 1")) {
      keys.push_back(key[0].value_or(""));
      plain = plain && key[0].has_value() && *key[1] == "0";
    }
    if (!plain || keys.empty() || keys[0] != "Company") continue;
    (keys.size() == 1 ? alone : begins).push_back(*index[0] + ": " + keys[keys.size() - 1]);
  }
  EXPECT_EQ(alone, std::vector<std::string>{});
  ASSERT_FALSE(begins.empty());
  EXPECT_EQ(begins[0], "customer_company: CustNo");
  auto companies = [&](const std::string& sql) {
    std::vector<std::string> names;
    for (const auto& row : db_.Rows(sql)) names.push_back(row[0].value_or("NULL") + "/" + *row[1]);
    return names;
  };
  // Stored order differs from company order, so a page that ignored the index
  // would show it; customers of one company were stored by customer number,
  // so the list shows them as an index on the company alone would.
  EXPECT_NE(companies("SELECT Company, CustNo FROM customer ORDER BY rowid"),
            companies("SELECT Company, CustNo FROM customer ORDER BY Company, CustNo"));
  EXPECT_EQ(companies("SELECT Company, CustNo FROM customer ORDER BY Company, rowid"),
            companies("SELECT Company, CustNo FROM customer ORDER BY Company, CustNo"));
}

TEST_F(SampleDatabaseTest, HasTheCustomersThatThePagesEdgeCasesNeed) {
  // Grouping by the name and keeping groups of more than one finds the shared names, and a single
  // one is enough.
  EXPECT_GE(Count("SELECT count(*) FROM (SELECT Company FROM customer GROUP BY Company HAVING count(*) > 1)"), 1)
      << "two customers share a company name";
  EXPECT_GE(Count("SELECT count(*) FROM customer WHERE instr(Company, '&') > 0"), 1) << "a company name holds &";
  // The type is checked along with the value, since a number such as 1231 stored as an integer
  // would pass the rounding test on its own.
  EXPECT_EQ(Count("SELECT count(*) FROM customer WHERE typeof(CustNo) <> 'real' OR CustNo <> round(CustNo)"), 0)
      << "customer numbers are whole numbers stored as floating point";
  EXPECT_EQ(Count("SELECT count(*) FROM orders WHERE CustNo NOT IN (SELECT CustNo FROM customer)"), 0)
      << "every order belongs to a customer";
  // The inner query counts the orders of each customer and the outer one takes the largest count,
  // which must be at least 21.
  EXPECT_GT(Count("SELECT max(n) FROM (SELECT count(*) AS n FROM orders GROUP BY CustNo)"), 20)
      << "a customer with more orders than one page shows";
  // One order with a null CustNo would make NOT IN unknown for the customers without orders, and
  // the count would drop to 0.
  EXPECT_GE(Count("SELECT count(*) FROM customer WHERE CustNo NOT IN (SELECT CustNo FROM orders)"), 1)
      << "a customer without orders";
  EXPECT_GT(Count("SELECT count(*) FROM employee"), 20) << "more employees than one page shows";
}

TEST_F(SampleDatabaseTest, StoresDatesAndTimesAsIsoText) {
  struct Format {
    std::string type, check;  // the check gives back the value unchanged only for a valid one
  };
  // Each function returns its argument in one normal form, or null if it cannot read it. A bare
  // "1994-05-01" in a DATETIME column fails, because datetime() adds " 00:00:00" to it.
  const std::vector<Format> formats{{"DATETIME", "datetime(v)"}, {"DATE", "date(v)"}, {"TIME", "time(v)"}};
  int columns_checked = 0;
  for (const auto& table : kTables) {
    for (const auto& [name, type] : Columns(table)) {
      for (const auto& f : formats) {
        if (type != f.type) continue;
        ++columns_checked;
        // The column name is quoted because names such as "Species No" hold a space. Nulls are
        // left out here, so an optional date may be missing.
        const std::string values =
            "(SELECT \"" + name + "\" AS v FROM " + table + " WHERE \"" + name + "\" IS NOT NULL)";
        // IS NOT treats null as an ordinary value. With <> an unreadable date would compare as
        // null and slip through uncounted.
        EXPECT_EQ(Count("SELECT count(*) FROM " + values + " WHERE typeof(v) <> 'text' OR " + f.check + " IS NOT v"), 0)
            << table << "." << name;
      }
    }
  }
  // Without this the loop would also pass if no column had a date type at all.
  EXPECT_GE(columns_checked, 3);
  // Midnight sales show a date alone, the others a date and a time.
  EXPECT_GT(Count("SELECT count(*) FROM orders WHERE time(SaleDate) = '00:00:00'"), 0);
  EXPECT_GT(Count("SELECT count(*) FROM orders WHERE time(SaleDate) <> '00:00:00'"), 0);
  // The stored form runs from year to second with fixed widths, so comparing the texts also
  // compares the moments.
  EXPECT_EQ(Count("SELECT count(*) FROM orders WHERE ShipDate IS NULL OR SaleDate IS NULL OR ShipDate < SaleDate"), 0);
}

TEST_F(SampleDatabaseTest, TextsAreAsciiAndFitTheirDeclaredSize) {
  // The second group captures the declared size; the first is only the optional VAR.
  const std::regex sized("(VAR)?CHAR\\(([0-9]+)\\)");
  for (const auto& table : kTables) {
    for (const auto& [name, type] : Columns(table)) {
      std::smatch m;
      const bool is_text = std::regex_match(type, m, sized);
      // Numbers, dates and pictures are skipped, which leaves the sized texts and the memos.
      if (!is_text && type != "MEMO") continue;
      for (const auto& row : db_.Rows("SELECT \"" + name + "\" FROM " + table)) {
        // A null has no text to check and is allowed here.
        if (!row[0]) continue;
        const std::string& text = *row[0];
        if (is_text) {
          // The size is in bytes, which equals the number of characters because the loop below
          // accepts nothing outside ASCII.
          EXPECT_LE(text.size(), std::stoul(m[2].str())) << table << "." << name << ": " << text;
        }
        // Single-byte printable text; a memo may break lines with CR LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
          const unsigned char c = static_cast<unsigned char>(text[i]);
          // CR and LF count only as a pair. The CR looks ahead and the LF looks back, each within
          // the bounds of the text, so a lone one of either kind fails.
          const bool line_break = type == "MEMO" && ((c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                                                     (c == '\n' && i > 0 && text[i - 1] == '\r'));
          EXPECT_TRUE((c >= 0x20 && c < 0x7F) || line_break) << table << "." << name << ": " << text;
        }
      }
    }
  }
}

TEST_F(SampleDatabaseTest, SpeciesAreReadyForTheSpeciesPage) {
  // Whichever order the table is read in, its own or its key's, the species
  // page shows the same first record.
  EXPECT_EQ(db_.Scalar("SELECT \"Species No\" FROM biolife ORDER BY rowid LIMIT 1"),
            db_.Scalar("SELECT \"Species No\" FROM biolife ORDER BY \"Species No\" LIMIT 1"));
  // Species numbers are declared FLOAT but must hold whole values.
  EXPECT_EQ(Count("SELECT count(*) FROM biolife WHERE \"Species No\" <> round(\"Species No\")"), 0);
  // The species page needs notes and a name on every record, so neither may be missing and the
  // notes may not be empty.
  EXPECT_EQ(Count("SELECT count(*) FROM biolife WHERE Notes IS NULL OR Notes = '' OR Common_Name IS NULL"), 0);
  EXPECT_GT(Count("SELECT count(*) FROM biolife WHERE instr(Notes, char(13, 10)) > 0"), 0) << "notes with line breaks";
  // The tolerance leaves room for inches rounded to two decimals: 50 cm is 19.68504 inches, and a
  // stored 19.69 is off by just under 0.005. A wrong conversion or a length outside 5 to 400 cm is
  // counted and fails the test.
  EXPECT_EQ(Count("SELECT count(*) FROM biolife WHERE abs(\"Length (cm)\" / 2.54 - Length_In) > 0.006 "
                  "OR \"Length (cm)\" NOT BETWEEN 5 AND 400"),
            0);
}

}  // namespace
}  // namespace sample_test
