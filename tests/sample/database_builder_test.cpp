// The database builder stores each picture behind the graphic-field header,
// and when anything is wrong it fails without leaving a database, a half
// database or a temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sample_database.h"
#include "support/temp_folder.h"

namespace sample_test {
namespace {

// Runs the builder tool as a separate process on tiny inputs and judges it by exit code, printed
// output and the files left in its folder. The constants form one valid input set, and each
// failing case changes only the rows or the manifest. The success test reads the stored bytes back
// through SQLite, while the failure test runs each case with and without an earlier output file.
const std::string kSchema =
    "CREATE TABLE customer (CustNo FLOAT PRIMARY KEY);\n"
    "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, CustNo FLOAT REFERENCES customer (CustNo));\n"
    "CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Common_Name VARCHAR(30), Graphic GRAPHIC);\n";
const std::string kRows =
    "INSERT INTO customer VALUES (1);\n"
    "INSERT INTO orders VALUES (10, 1);\n"
    "INSERT INTO biolife VALUES (7, 'Blenny', NULL);\n";
// Four tab-separated fields; the number and the name must both match a species row, here 7 and
// Blenny.
const std::string kManifest = "7\t7.bmp\tBlenny\t8-bit palette\n";
const std::string kPicture = "BM picture bytes";

struct Build {
  std::filesystem::path folder, output;
  CommandResult result;
};

// Runs the builder in folder over its own schema, rows, manifest and picture.
Build RunBuilder(const testing_support::TempFolder& folder, const std::string& rows, const std::string& manifest,
                 bool earlier_output) {
  Build build;
  build.folder = folder.path();
  build.output = build.folder / "out.sqlite";
  WriteFile(build.folder / "schema.sql", kSchema);
  WriteFile(build.folder / "rows.sql", rows);
  WriteFile(build.folder / "manifest.txt", manifest);
  WriteFile(build.folder / "7.bmp", kPicture);
  // Plain text, not a database, so a successful run has to replace it and a failed one must leave
  // these exact bytes.
  if (earlier_output) WriteFile(build.output, "earlier build");
  const auto tool = std::filesystem::path(TEST_BINARY_DIR) / "sample/sample_build_database";
  // The picture is not an argument: the tool learns of it only from the manifest. Merging standard
  // error lets the tests search the messages in the output.
  build.result = RunCommand("'" + tool.string() + "' '" + build.output.string() + "' '" +
                            (build.folder / "manifest.txt").string() + "' '" + (build.folder / "schema.sql").string() +
                            "' '" + (build.folder / "rows.sql").string() + "' 2>&1");
  return build;
}

TEST(DatabaseBuilder, StoresThePictureBehindTheGraphicFieldHeader) {
  const testing_support::TempFolder folder("database-builder");
  const Build build = RunBuilder(folder, kRows, kManifest, true);
  // Stops here on failure, since the output path would then still hold the earlier text.
  ASSERT_EQ(build.result.exit_code, 0) << build.result.output;
  EXPECT_FALSE(std::filesystem::exists(build.output.string() + ".tmp"));
  ReadOnlyDatabase db(build.output);
  // The explicit length 4 keeps the zero bytes, which would otherwise end the literal after its
  // first byte. The picture has 16 bytes, so the length field is 10 00 00 00 in hex, low byte
  // first; a picture over 255 bytes would not fit this one-byte cast.
  const std::string expected =
      std::string("\x01\x00\x00\x01", 4) + static_cast<char>(kPicture.size()) + std::string(3, '\0') + kPicture;
  EXPECT_EQ(db.Rows("SELECT Graphic FROM biolife")[0][0], expected);
}

TEST(DatabaseBuilder, FailsWithoutLeavingAnythingBehind) {
  struct Case {
    std::string name, rows, manifest, message;
  };
  // Each message is a fragment looked for in the output. For example, no_picture adds species 8
  // while the manifest still covers only 7, so one species is left over.
  const std::vector<Case> cases{
      {"syntax", kRows + "INSERT INTO nowhere VALUES (1);\n", kManifest, "rows.sql: no such table: nowhere"},
      {"orphan_order", kRows + "INSERT INTO orders VALUES (11, 2);\n", kManifest, "FOREIGN KEY constraint failed"},
      {"wrong_species", kRows, "7\t7.bmp\tGoby\t8-bit palette\n",
       "picture of Goby drawn for species 7, which is Blenny"},
      {"unknown_species", kRows, kManifest + "8\t7.bmp\tGoby\t8-bit palette\n", "no species 8"},
      {"no_picture", kRows + "INSERT INTO biolife VALUES (8, 'Goby', NULL);\n", kManifest, "1 species have no picture"},
      {"missing_file", kRows, "7\t9.bmp\tBlenny\t8-bit palette\n", "cannot open"},
      {"bad_manifest", kRows, "7\t7.bmp\n", "bad manifest line"},
  };
  for (const auto& c : cases) {
    for (bool earlier_output : {false, true}) {
      const testing_support::TempFolder folder("database-builder");
      const Build build = RunBuilder(folder, c.rows, c.manifest, earlier_output);
      // Exactly 1, because a shell reports a program it cannot find as 127, which must not pass as
      // a refusal.
      EXPECT_EQ(build.result.exit_code, 1) << c.name;
      EXPECT_NE(build.result.output.find(c.message), std::string::npos) << c.name << ": " << build.result.output;
      EXPECT_FALSE(std::filesystem::exists(build.output.string() + ".tmp")) << c.name;
      if (earlier_output) {
        EXPECT_EQ(ReadFile(build.output), "earlier build") << c.name;
      } else {
        EXPECT_FALSE(std::filesystem::exists(build.output)) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace sample_test
