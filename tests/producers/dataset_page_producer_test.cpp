// The dataset page producer: tags that name fields, and the dataset it opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fields.h"
#include "items_fixture.h"
#include "producers/dataset_page_producer.h"

namespace talvinor {
namespace {

using producers_test::ItemsTable;

TEST(DataSetPageProducer, FieldTagsGetTheDisplayTextBeforeTheTagEventRuns) {
  ItemsTable fixture;
  TDataSetPageProducer producer;
  producer.DataSet = &fixture.items;
  // Field names match without regard to case, and a field may appear more than once.
  producer.HTMLDoc = {"<#Id>|<#name>|<#PRICE>|<#Name x=1>|<#Other>|<#Id>"};
  std::vector<std::string> seen;
  // The handler sees the text already filled in from the field and may keep, extend or replace it.
  producer.OnHTMLTag = [&](TPageProducer& sender, TTag, const std::string& tag_string, const TFieldList& params,
                           std::string& replace_text) {
    EXPECT_EQ(&sender, &producer);
    seen.push_back(tag_string + "=" + replace_text + "/" + std::to_string(params.Count()));
    if (tag_string == "Other") replace_text = "o";
    if (tag_string == "PRICE") replace_text += "!";
  };
  // PRICE gains its "!" from the handler. A tag with a parameter gets no field text, so Name x=1
  // stays empty, and Other names no field.
  EXPECT_EQ(producer.Content(), "1|a<b&c|2.5!||o|1\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"Id=1/0", "name=a<b&c/0", "PRICE=2.5/0", "Name=/1", "Other=/0", "Id=1/0"}));
}

TEST(DataSetPageProducer, OpensAClosedDatasetAndLeavesItOpen) {
  ItemsTable fixture;
  TDataSetPageProducer producer;
  producer.DataSet = &fixture.items;
  producer.HTMLDoc = {"no tags"};
  ASSERT_FALSE(fixture.items.Active());
  // The dataset is opened even though the document has no tags to fill.
  EXPECT_EQ(producer.Content(), "no tags\r\n");
  EXPECT_TRUE(fixture.items.Active());
  // Open already: the current record is the one shown.
  fixture.items.Next();
  producer.HTMLDoc = {"<#Id> <#Name>"};
  // Producing a page does not go back to the first record: item 2 is shown, and its null name
  // leaves nothing after the blank.
  EXPECT_EQ(producer.Content(), "2 \r\n");
}

TEST(DataSetPageProducer, FieldTextHandlersGiveTheTagsText) {
  ItemsTable fixture;
  fixture.items.Open();
  // The bold result proves that display text is requested; its markup reaches the page unescaped.
  fixture.items.FieldByName("Name").OnGetText = [](TField& field, std::string& text, bool display_text) {
    text = display_text ? "<b>" + field.AsString() + "</b>" : "edit";
  };
  TDataSetPageProducer producer;
  producer.DataSet = &fixture.items;
  producer.HTMLDoc = {"<#Name>"};
  EXPECT_EQ(producer.Content(), "<b>a<b&c</b>\r\n");
}

TEST(DataSetPageProducer, WithoutADatasetIsAPlainPageProducer) {
  TDataSetPageProducer producer;
  producer.HTMLDoc = {"<#Id>."};
  // With no dataset to consult, the tag is replaced by nothing.
  EXPECT_EQ(producer.Content(), ".\r\n");
}

}  // namespace
}  // namespace talvinor
