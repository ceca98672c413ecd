// The dataset table producer over a small table: every attribute, columns,
// MaxRows, header and footer, the cell event, and what it leaves open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "items_fixture.h"
#include "producers/table_producer.h"

namespace talvinor {
namespace {

using producers_test::ItemsTable;

// Without declared columns there is one heading per field, in this order.
const std::string kHeadings = "<TR><TH>Id</TH><TH>Name</TH><TH>Price</TH></TR>\r\n";
const std::string kRow1 = "<TR><TD>1</TD><TD>a<b&c</TD><TD>2.5</TD></TR>\r\n";
// Item 2 has neither name nor price, and its cells are still written, empty, so the columns stay
// aligned.
const std::string kRow2 = "<TR><TD>2</TD><TD></TD><TD></TD></TR>\r\n";
const std::string kRow3 = "<TR><TD>3</TD><TD>Gamma</TD><TD>10</TD></TR>\r\n";
const std::string kAllRows = kRow1 + kRow2 + kRow3;

TEST(TableProducer, WritesEverySettingInItsPlace) {
  struct Case {
    std::string name;
    // Changes a producer that is otherwise at its defaults, so each case states only what differs
    // from them.
    std::function<void(TDataSetTableProducer&)> set;
    std::string expected;
  };
  const Case cases[] = {
      {"defaults: one column per field, nothing escaped", [](TDataSetTableProducer&) {},
       "<Table Width=\"100%\">\r\n" + kHeadings + kAllRows + "</Table>"},
      {"every table attribute; zero is written, a width of 0 is not",
       [](TDataSetTableProducer& p) {
         // Replaces the whole set of attributes. Width 0 drops the attribute, while 0 for
         // CellSpacing and Border is written, so zero there differs from not being set: the
         // default table shows neither. Custom comes last, exactly as given.
         p.TableAttributes = {.Width = 0,
                              .Align = haRight,
                              .CellSpacing = 0,
                              .CellPadding = 3,
                              .Border = 0,
                              .BgColor = "Navy",
                              .Custom = "id=\"t\""};
       },
       "<Table Align=\"right\" CellSpacing=0 CellPadding=3 Border=0 BgColor=\"Navy\" id=\"t\">\r\n" + kHeadings +
           kAllRows + "</Table>"},
      {"left and centred tables",
       [](TDataSetTableProducer& p) {
         p.TableAttributes.Width = 40;
         p.TableAttributes.Align = haLeft;
         // MaxRows 0 leaves the heading row alone, which keeps the expected text of cases about
         // the table tag short.
         p.MaxRows = 0;
       },
       "<Table Width=\"40%\" Align=\"left\">\r\n" + kHeadings + "</Table>"},
      {"caption at its default place",
       [](TDataSetTableProducer& p) {
         // The caption's markup passes through unescaped. The space after "<Caption" is written
         // even when no alignment follows it.
         p.Caption = "<b>Items</b>";
         p.MaxRows = 0;
       },
       "<Table Width=\"100%\"><Caption ><b>Items</b></Caption>\r\n" + kHeadings + "</Table>"},
      {"caption on top",
       [](TDataSetTableProducer& p) {
         p.Caption = "Items";
         // The alignment brings its own leading space, hence the two spaces before Align in the
         // expected text.
         p.CaptionAlignment = caTop;
         p.MaxRows = 0;
       },
       "<Table Width=\"100%\"><Caption  Align=\"Top\">Items</Caption>\r\n" + kHeadings + "</Table>"},
      {"caption at the bottom",
       [](TDataSetTableProducer& p) {
         p.Caption = "Items";
         p.CaptionAlignment = caBottom;
         p.MaxRows = 0;
       },
       "<Table Width=\"100%\"><Caption  Align=\"Bottom\">Items</Caption>\r\n" + kHeadings + "</Table>"},
      {"an alignment without a caption writes nothing",
       [](TDataSetTableProducer& p) {
         p.CaptionAlignment = caBottom;
         p.MaxRows = 0;
       },
       "<Table Width=\"100%\">\r\n" + kHeadings + "</Table>"},
      {"row attributes on every row",
       [](TDataSetTableProducer& p) {
         // The same attributes go on the heading row and on the data rows, so one record is enough
         // to see both.
         p.RowAttributes = {.Align = haCenter, .VAlign = haBaseline, .BgColor = "Red", .Custom = "class=r"};
         p.MaxRows = 1;
       },
       "<Table Width=\"100%\">\r\n"
       "<TR Align=\"center\" VAlign=\"baseline\" BgColor=\"Red\" "
       "class=r><TH>Id</TH><TH>Name</TH><TH>Price</TH></TR>\r\n"
       "<TR Align=\"center\" VAlign=\"baseline\" BgColor=\"Red\" class=r><TD>1</TD><TD>a<b&c</TD><TD>2.5</TD></TR>\r\n"
       "</Table>"},
      {"a row aligned to the top",
       [](TDataSetTableProducer& p) {
         p.Columns = {{.FieldName = "Id"}};
         p.RowAttributes.VAlign = haTop;
         p.MaxRows = 1;
       },
       "<Table Width=\"100%\">\r\n<TR VAlign=\"top\"><TH>Id</TH></TR>\r\n<TR "
       "VAlign=\"top\"><TD>1</TD></TR>\r\n</Table>"},
      {"a column in the middle under a title at the bottom",
       [](TDataSetTableProducer& p) {
         // The column's alignment goes to its data cells and the title's to its heading; neither
         // takes over the other's.
         p.Columns = {{.FieldName = "Id", .VAlign = haMiddle, .Title = {.VAlign = haBottom}}};
         p.MaxRows = 1;
       },
       "<Table Width=\"100%\">\r\n<TR><TH VAlign=\"bottom\">Id</TH></TR>\r\n<TR><TD "
       "VAlign=\"middle\">1</TD></TR>\r\n</Table>"},
      {"columns: their own order and attributes, titles with theirs, a field name in any case",
       [](TDataSetTableProducer& p) {
         // The column order decides the cell order, not the order of the fields. "price" finds the
         // field Price, and the heading shows the field's spelling, not the column's. A title
         // caption replaces the heading and keeps its markup.
         p.Columns = {
             {.FieldName = "price", .Align = haRight, .VAlign = haBottom, .BgColor = "#EEE", .Custom = "nowrap"},
             {.FieldName = "Name",
              .Align = haLeft,
              .Title = {.Caption = "Item <i>name</i>",
                        .Align = haCenter,
                        .VAlign = haTop,
                        .BgColor = "Blue",
                        .Custom = "scope=col"}},
         };
         // The second record has no name or price, which shows that empty cells still carry their
         // column's attributes.
         p.MaxRows = 2;
       },
       "<Table Width=\"100%\">\r\n"
       "<TR><TH>Price</TH><TH Align=\"center\" VAlign=\"top\" BgColor=\"Blue\" scope=col>Item <i>name</i></TH></TR>\r\n"
       "<TR><TD Align=\"right\" VAlign=\"bottom\" BgColor=\"#EEE\" nowrap>2.5</TD><TD "
       "Align=\"left\">a<b&c</TD></TR>\r\n"
       "<TR><TD Align=\"right\" VAlign=\"bottom\" BgColor=\"#EEE\" nowrap></TD><TD Align=\"left\"></TD></TR>\r\n"
       "</Table>"},
      {"a column that names no field: its name as heading, empty cells",
       [](TDataSetTableProducer& p) {
         // A column without a matching field is kept rather than refused. "Colour" heads its
         // column with its own name, and the last column, with no name at all, gets an empty
         // heading.
         p.Columns = {{.FieldName = "Id"}, {.FieldName = "Colour", .Title = {.Align = haRight}}, {}};
         p.MaxRows = 1;
       },
       "<Table Width=\"100%\">\r\n"
       "<TR><TH>Id</TH><TH Align=\"right\">Colour</TH><TH></TH></TR>\r\n"
       "<TR><TD>1</TD><TD></TD><TD></TD></TR>\r\n"
       "</Table>"},
      {"MaxRows above the records shown", [](TDataSetTableProducer& p) { p.MaxRows = 3; },
       "<Table Width=\"100%\">\r\n" + kHeadings + kAllRows + "</Table>"},
      {"MaxRows below them", [](TDataSetTableProducer& p) { p.MaxRows = 2; },
       "<Table Width=\"100%\">\r\n" + kHeadings + kRow1 + kRow2 + "</Table>"},
      {"a negative MaxRows shows none", [](TDataSetTableProducer& p) { p.MaxRows = -1; },
       "<Table Width=\"100%\">\r\n" + kHeadings + "</Table>"},
      {"header lines before, footer lines after, each ended",
       [](TDataSetTableProducer& p) {
         // Each line gets its own line end, so an empty string becomes a blank line.
         p.Header = {"<h2>Items</h2>", ""};
         // Nothing separates "</Table>" from the first footer line, which follows it directly.
         p.Footer = {"<p>end", ""};
         p.MaxRows = 0;
       },
       "<h2>Items</h2>\r\n\r\n<Table Width=\"100%\">\r\n" + kHeadings + "</Table><p>end\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The fixture is declared before the producer, so the dataset outlives the producer that
    // points to it. Both are new for each case, so no setting or record position carries over.
    ItemsTable fixture;
    TDataSetTableProducer producer;
    producer.DataSet = &fixture.items;
    c.set(producer);
    EXPECT_EQ(producer.Content(), c.expected) << c.name;
  }
}

TEST(TableProducer, FormatCellSeesEveryCellAndItsChangesAreWritten) {
  ItemsTable fixture;
  TDataSetTableProducer producer;
  producer.DataSet = &fixture.items;
  // The colour belongs to the data cells of Id and the custom text to the heading of Name, so the
  // log below can tell which settings reach the event for which row.
  producer.Columns = {{.FieldName = "Id", .BgColor = "White"}, {.FieldName = "Name", .Title = {.Custom = "t"}}};
  producer.MaxRows = 2;
  std::vector<std::string> calls;
  // The attributes and the data come by reference, and what the handler leaves in them is what
  // gets written.
  producer.OnFormatCell = [&](TTableProducer& sender, int row, int column, THTMLBgColor& bg_color, THTMLAlign& align,
                              THTMLVAlign& valign, std::string& custom, std::string& data) {
    EXPECT_EQ(&sender, &producer);
    // Logged before the changes below, so the log holds the values as the producer passed them.
    calls.push_back(std::to_string(row) + "," + std::to_string(column) + ":" + bg_color + "|" + custom + "|" + data);
    // Row 0 is the heading row; records count from 1 and columns from 0.
    if (row == 0) data = "[" + data + "]";
    // One cell only: clearing the colour removes the BgColor attribute, and the two alignments and
    // the custom text appear although the column sets none.
    if (row == 2 && column == 0) {
      bg_color.clear();
      align = haRight;
      valign = haMiddle;
      custom = "id=x";
    }
  };
  EXPECT_EQ(producer.Content(),
            "<Table Width=\"100%\">\r\n"
            "<TR><TH>[Id]</TH><TH t>[Name]</TH></TR>\r\n"
            "<TR><TD BgColor=\"White\">1</TD><TD>a<b&c</TD></TR>\r\n"
            "<TR><TD Align=\"right\" VAlign=\"middle\" id=x>2</TD><TD></TD></TR>\r\n"
            "</Table>");
  // Three rows of two cells give six calls, row by row and left to right. "2,0:White||2" still
  // shows the colour that the handler then cleared.
  EXPECT_EQ(calls, (std::vector<std::string>{"0,0:||Id", "0,1:|t|Name", "1,0:White||1", "1,1:||a<b&c", "2,0:White||2",
                                             "2,1:||"}));
}

TEST(TableProducer, ClosesWhatItOpenedAndLeavesOpenWhatWasOpen) {
  {
    ItemsTable fixture;
    TDataSetTableProducer producer;
    producer.DataSet = &fixture.items;
    // The limit stops the rows before the end of the dataset, which must be closed all the same.
    producer.MaxRows = 1;
    EXPECT_EQ(producer.Content(), "<Table Width=\"100%\">\r\n" + kHeadings + kRow1 + "</Table>");
    EXPECT_FALSE(fixture.items.Active());
  }
  {
    // An open dataset: the rows start at its current record, and it stays open.
    ItemsTable fixture;
    fixture.items.Open();
    // Moves to item 2, so item 1 must be missing from the table.
    fixture.items.Next();
    TDataSetTableProducer producer;
    producer.DataSet = &fixture.items;
    EXPECT_EQ(producer.Content(), "<Table Width=\"100%\">\r\n" + kHeadings + kRow2 + kRow3 + "</Table>");
    EXPECT_TRUE(fixture.items.Active());
    // The record position is not put back: after the call the caller's dataset stands at its end.
    EXPECT_TRUE(fixture.items.Eof());
  }
}

TEST(TableProducer, AFailureClosesWhatItOpenedAndLeavesOpenWhatWasOpen) {
  for (const bool open_before : {false, true}) {
    ItemsTable fixture;
    if (open_before) fixture.items.Open();
    TDataSetTableProducer producer;
    producer.DataSet = &fixture.items;
    // Row 2 fails after the heading and the first record have been handled, so the exception comes
    // while the dataset is in use.
    producer.OnFormatCell = [](TTableProducer&, int row, int, THTMLBgColor&, THTMLAlign&, THTMLVAlign&, std::string&,
                               std::string&) {
      if (row == 2) throw Exception("cell failed");
    };
    EXPECT_THROW(producer.Content(), Exception) << open_before;
    // The state after the failure must equal the state before: closed if the producer opened it,
    // open if the caller did.
    EXPECT_EQ(fixture.items.Active(), open_before);
  }
}

TEST(TableProducer, ADatasetThatCannotOpenStaysClosed) {
  ItemsTable fixture;
  // The dataset is still closed here, so the missing table is met only when Content opens it.
  fixture.items.SetTableName("nothing.db");
  TDataSetTableProducer producer;
  producer.DataSet = &fixture.items;
  EXPECT_THROW(producer.Content(), EDBEngineError);
  EXPECT_FALSE(fixture.items.Active());
}

TEST(TableProducer, WithoutADatasetOnlyTheDeclaredColumnsHeadTheTable) {
  TDataSetTableProducer producer;
  // With neither dataset nor columns the heading row is still written, with no cells in it.
  EXPECT_EQ(producer.Content(), "<Table Width=\"100%\">\r\n<TR></TR>\r\n</Table>");
  // With no field to ask, a heading is the title's caption if there is one, else the field name.
  producer.Columns = {{.FieldName = "Id"}, {.Title = {.Caption = "Note"}}};
  EXPECT_EQ(producer.Content(), "<Table Width=\"100%\">\r\n<TR><TH>Id</TH><TH>Note</TH></TR>\r\n</Table>");
}

}  // namespace
}  // namespace talvinor
