// The marine-life table's pictures and notes: their texts, their stored
// bytes as the table moves, every kind of stored value as bytes; and how many
// bytes of pictures a table reads from its file: the engine's file reads are
// counted by a file system of the test's own, installed under the engine for
// the test's duration.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "data/session.h"
#include "data/table.h"
#include "dataset_fixture.h"
#include "test_database.h"

namespace talvinor {
namespace {

using data_test::ScopedLocale;
using data_test::TestDatabase;
using dataset_fixture::BioLifeModule;
using dataset_fixture::kBioLife;
using dataset_fixture::kBioLifeTable;
using dataset_fixture::MessageOf;

// A file system that hands every call to the engine's own and counts what
// is read from main database files. A page read whose first byte is zero is
// an overflow page, where the engine keeps the part of a large value that
// its row has no room for: the b-tree pages begin with their kind (2, 5, 10
// or 13), the first page with the file's header, and a file built in one go
// has no free pages. Reads shorter than a page are of the file's header.
class ReadCounter {
 public:
  ReadCounter() {
    real_ = sqlite3_vfs_find(nullptr);
    counting_ = *real_;
    counting_.zName = "talvinor-read-counter";
    counting_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    counting_.xOpen = Open;
    current_ = this;
    EXPECT_EQ(sqlite3_vfs_register(&counting_, 1), SQLITE_OK);
  }
  ReadCounter(const ReadCounter&) = delete;
  ReadCounter& operator=(const ReadCounter&) = delete;
  ~ReadCounter() {
    sqlite3_vfs_unregister(&counting_);
    sqlite3_vfs_register(real_, 1);
    current_ = nullptr;
  }

  // Bytes of overflow pages read since the last Reset.
  std::size_t OverflowBytes() const { return overflow_bytes_; }
  void Reset() { overflow_bytes_ = 0; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool main;
  };

  static constexpr int kSmallestPage = 512;

  static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* counted = reinterpret_cast<File*>(file);
    counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
    counted->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = current_->real_->xOpen(current_->real_, name, counted->real, flags, out_flags);
    counted->base.pMethods = counted->real->pMethods != nullptr ? &kMethods : nullptr;
    return rc;
  }

  static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = Real(file);
    const int rc = real->pMethods->xRead(real, buffer, amount, offset);
    if (rc == SQLITE_OK && reinterpret_cast<File*>(file)->main && offset > 0 && amount >= kSmallestPage &&
        static_cast<const unsigned char*>(buffer)[0] == 0) {
      current_->overflow_bytes_ += static_cast<std::size_t>(amount);
    }
    return rc;
  }

  static int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }
  static int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
  }
  static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Real(file)->pMethods->xTruncate(Real(file), size);
  }
  static int Sync(sqlite3_file* file, int flags) { return Real(file)->pMethods->xSync(Real(file), flags); }
  static int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Real(file)->pMethods->xFileSize(Real(file), size);
  }
  static int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
  static int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
  static int CheckReservedLock(sqlite3_file* file, int* out) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
  }
  static int FileControl(sqlite3_file* file, int op, void* argument) {
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
  }
  static int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
  static int DeviceCharacteristics(sqlite3_file* file) {
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
  }

  // Version 1: no shared memory and no memory mapping, so every read of the
  // file is a call of Read.
  static constexpr sqlite3_io_methods kMethods = {.iVersion = 1,
                                                  .xClose = Close,
                                                  .xRead = Read,
                                                  .xWrite = Write,
                                                  .xTruncate = Truncate,
                                                  .xSync = Sync,
                                                  .xFileSize = FileSize,
                                                  .xLock = Lock,
                                                  .xUnlock = Unlock,
                                                  .xCheckReservedLock = CheckReservedLock,
                                                  .xFileControl = FileControl,
                                                  .xSectorSize = SectorSize,
                                                  .xDeviceCharacteristics = DeviceCharacteristics,
                                                  .xShmMap = nullptr,
                                                  .xShmLock = nullptr,
                                                  .xShmBarrier = nullptr,
                                                  .xShmUnmap = nullptr,
                                                  .xFetch = nullptr,
                                                  .xUnfetch = nullptr};

  static inline ReadCounter* current_ = nullptr;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs counting_{};
  std::size_t overflow_bytes_ = 0;
};

constexpr int kPictures = 28;
constexpr std::size_t kPictureBytes = 64 * 1024;
// The part of one picture its row holds is under a page; the rest is read
// in whole pages.
constexpr std::size_t kPageBytes = 4096;

// Pictures of kPictureBytes each, numbered 1 to kPictures; picture n is
// filled with the byte n. The picture is the last column, as in the sample
// table: a column after it would be reached only through its pages.
std::string PicturesSql() {
  std::string sql =
      "PRAGMA page_size = 4096;"
      "CREATE TABLE pictures(\"Species No\" FLOAT PRIMARY KEY, Common_Name VARCHAR(30), Notes MEMO,"
      " Graphic GRAPHIC);";
  for (int n = 1; n <= kPictures; ++n) {
    const std::string number = std::to_string(n);
    sql += "INSERT INTO pictures VALUES (" + number + ", 'fish " + number + "', 'notes', unhex(replace(hex(zeroblob(" +
           std::to_string(kPictureBytes) + ")), '00', printf('%02X', " + number + "))));";
  }
  return sql;
}

struct PicturesModule {
  TSession Session1{"Session1", {.AutoSessionName = true}};
  TFloatField SpeciesNo{"Species No"};
  TStringField CommonName{"Common_Name", 30};
  TGraphicField Graphic{"Graphic"};
  TMemoField Notes{"Notes"};
  TTable Pictures{"Pictures",
                  {.DatabaseName = "DBDEMOS", .SessionName = "Session1_2", .TableName = "pictures"},
                  {&SpeciesNo, &CommonName, &Graphic, &Notes}};
  bool bound = (Session1.Bind(Pictures), true);
};

class BlobReading : public ::testing::Test {
 protected:
  ReadCounter counter;
  TestDatabase db{PicturesSql()};
  PicturesModule module;

  void SetUp() override { counter.Reset(); }
};

TEST_F(BlobReading, MovingThroughTheTableReadsNoPicture) {
  module.Pictures.Open();
  int rows = 0;
  for (; !module.Pictures.Eof(); module.Pictures.Next()) {
    EXPECT_EQ(module.CommonName.AsString(), "fish " + std::to_string(++rows));
    EXPECT_EQ(module.Notes.AsString(), "notes");
  }
  EXPECT_EQ(rows, kPictures);
  EXPECT_EQ(counter.OverflowBytes(), 0u);

  // From a found record on to the last: still none.
  ASSERT_TRUE(module.Pictures.Locate("Species No", 3));
  while (!module.Pictures.Eof()) module.Pictures.Next();
  EXPECT_EQ(module.SpeciesNo.AsInteger(), kPictures);
  EXPECT_EQ(counter.OverflowBytes(), 0u);
}

TEST_F(BlobReading, ReadingOnePictureReadsThatOneOnly) {
  module.Pictures.Open();
  for (; !module.Pictures.Eof(); module.Pictures.Next()) {
    if (module.SpeciesNo.AsInteger() != 5) continue;
    const std::string_view bytes = module.Graphic.AsBytes();
    ASSERT_EQ(bytes.size(), kPictureBytes);
    EXPECT_EQ(bytes.find_first_not_of('\x05'), std::string_view::npos);
  }
  EXPECT_GT(counter.OverflowBytes(), kPictureBytes - kPageBytes);
  EXPECT_LT(counter.OverflowBytes(), kPictureBytes + kPageBytes);

  // Written into a stream: that picture, read once more, and no other.
  counter.Reset();
  ASSERT_TRUE(module.Pictures.Locate("Species No", 17));
  TMemoryStream stream;
  module.Graphic.SaveToStream(stream);
  module.Pictures.Next();
  module.Pictures.Next();
  ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(kPictureBytes));
  const auto* memory = static_cast<const unsigned char*>(stream.Memory());
  EXPECT_EQ(memory[0], 17);
  EXPECT_EQ(memory[kPictureBytes - 1], 17);
  EXPECT_GT(counter.OverflowBytes(), kPictureBytes - kPageBytes);
  EXPECT_LT(counter.OverflowBytes(), kPictureBytes + kPageBytes);
}

TEST(BioLife, DeclaredFieldsInOrderInPrimaryKeyOrder) {
  TestDatabase db(kBioLife);
  ScopedLocale locale("C");
  BioLifeModule module;
  EXPECT_EQ(module.BioLife.Fields().size(), 8u);
  EXPECT_EQ(module.BioLife.FindField("species no"), &module.BioLifeSpeciesNo);
  EXPECT_EQ(module.BioLife.FindField("LENGTH (CM)"), &module.BioLifeLengthcm);
  EXPECT_EQ(module.BioLife.FindField("Length"), nullptr);
  EXPECT_EQ(module.BioLifeGraphic.DisplayLabel(), "Graphic");
  EXPECT_EQ(module.BioLifeNotes.BlobType(), ftMemo);
  EXPECT_EQ(module.BioLifeGraphic.BlobType(), ftGraphic);
  module.BioLife.Open();
  std::vector<std::string> order;
  for (; !module.BioLife.Eof(); module.BioLife.Next()) {
    order.push_back(module.BioLifeSpeciesNo.DisplayText() + " " + std::to_string(module.BioLifeSpeciesNo.AsInteger()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"6.5 6", "7.5 8", "90030 90030"}));
}

TEST(BioLife, BlobTextsAndHandlers) {
  TestDatabase db(kBioLife);
  ScopedLocale locale("C");
  BioLifeModule module;
  module.BioLife.Open();
  // A value, even an empty one, gives capitals; null does not.
  ASSERT_FALSE(module.BioLife.Locate("Species No", 7));
  ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view("6.5")));
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "(MEMO)");
  EXPECT_EQ(module.BioLifeGraphic.EditText(), "(GRAPHIC)");
  ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view("7.5")));
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "(Memo)");
  EXPECT_EQ(module.BioLifeGraphic.DisplayText(), "(Graphic)");
  EXPECT_EQ(module.BioLifeCommon_Name.DisplayText(), "");
  EXPECT_EQ(module.BioLifeLengthcm.EditText(), "");
  ASSERT_TRUE(module.BioLife.Locate("Species No", 90030));
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "(MEMO)");
  EXPECT_EQ(module.BioLifeNotes.AsString(), "Bright\r\n<b>fish</b>");
  EXPECT_EQ(module.BioLifeLength_In.DisplayText(), "9.8");

  std::vector<bool> asked;
  module.BioLifeNotes.OnGetText = [&](TField& sender, std::string& text, bool display_text) {
    EXPECT_EQ(&sender, &module.BioLifeNotes);
    EXPECT_EQ(text, "");
    asked.push_back(display_text);
    text = static_cast<TMemoField&>(sender).AsString();
  };
  module.BioLifeGraphic.OnGetText = [&](TField&, std::string& text, bool) {
    text = "<IMG id=" + std::to_string(module.BioLifeSpeciesNo.AsInteger()) + ">";
  };
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "Bright\r\n<b>fish</b>");
  EXPECT_EQ(module.BioLifeNotes.EditText(), "Bright\r\n<b>fish</b>");
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(module.BioLifeGraphic.DisplayText(), "<IMG id=90030>");
}

TEST(BioLife, SaveStoredBytes) {
  TestDatabase db(kBioLife);
  BioLifeModule module;
  module.BioLife.Open();
  ASSERT_TRUE(module.BioLife.Locate("Species No", 90030));
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetPosition(2);
  module.BioLifeGraphic.SaveToStream(stream);
  const std::string expected = std::string("ab") + std::string(
                                                       "\x01\x00\x00\x01\x04\x00\x00\x00"
                                                       "BM\x00\x00",
                                                       12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
            expected);
  EXPECT_EQ(stream.Position(), 14);
  EXPECT_EQ(module.BioLifeGraphic.AsBytes().size(), 12u);

  // Null and empty values write nothing: size and position stay.
  for (const char* key : {"7.5", "6.5"}) {
    ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view(key)));
    stream.SetPosition(3);
    module.BioLifeGraphic.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 14) << key;
    EXPECT_EQ(stream.Position(), 3) << key;
  }
}

TEST(BioLife, BlobsStayReadableAsTheTableMoves) {
  TestDatabase db(kBioLife);
  BioLifeModule module;
  const std::string picture(
      "\x01\x00\x00\x01\x04\x00\x00\x00"
      "BM\x00\x00",
      12);
  const std::string notes = "Bright\r\n<b>fish</b>";
  // What the current record's blobs hold: "null", or the picture's size and the notes.
  const auto blobs = [&module] {
    if (module.BioLifeGraphic.IsNull()) return std::string("null");
    return std::to_string(module.BioLifeGraphic.AsBytes().size()) + " " + module.BioLifeNotes.AsString();
  };
  module.BioLife.Open();
  EXPECT_EQ(blobs(), "0 ");
  // The last record, found and then passed: its bytes outlive its row.
  ASSERT_TRUE(module.BioLife.Locate("Species No", 90030));
  module.BioLife.Next();
  ASSERT_TRUE(module.BioLife.Eof());
  EXPECT_EQ(module.BioLifeGraphic.AsBytes(), picture);
  EXPECT_EQ(module.BioLifeNotes.AsString(), notes);
  EXPECT_EQ(module.BioLifeGraphic.AsString(), picture);
  // Found, left unread, then moved on from record by record.
  ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view("6.5")));
  module.BioLife.Next();
  EXPECT_EQ(blobs(), "null");
  module.BioLife.Next();
  EXPECT_FALSE(module.BioLife.Eof());
  EXPECT_EQ(module.BioLifeGraphic.AsBytes(), picture);
  module.BioLife.Next();
  ASSERT_TRUE(module.BioLife.Eof());
  EXPECT_EQ(blobs(), "12 " + notes);
  TMemoryStream stream;
  module.BioLifeGraphic.SaveToStream(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
            picture);
  module.BioLife.Close();
  EXPECT_THROW(module.BioLifeGraphic.AsBytes(), EDatabaseError);
}

TEST(BioLife, SaveStoredBytesOfALargePicture) {
  // Larger than the pieces the bytes are copied in, and no two pieces alike.
  std::string picture;
  std::string hex;
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 40000; ++i) {
    const auto byte = static_cast<unsigned char>((i * 7 + i / 256) % 251);
    picture += static_cast<char>(byte);
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  TestDatabase db(kBioLifeTable + "INSERT INTO biolife VALUES (1, 'a', NULL, NULL, NULL, NULL, NULL, x'" + hex + "');");
  BioLifeModule module;
  module.BioLife.Open();
  TMemoryStream stream;
  stream.Write("abc", 3);
  stream.SetPosition(1);
  module.BioLifeGraphic.SaveToStream(stream);
  EXPECT_EQ(stream.Position(), 40001);
  ASSERT_EQ(stream.Size(), 40001);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 40001), "a" + picture);
  // Saving twice reads the file twice; the record still gives the bytes.
  stream.Clear();
  module.BioLifeGraphic.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 40000);
  EXPECT_EQ(module.BioLifeGraphic.AsBytes(), picture);
}

TEST(BioLife, MissingOrMismatchedBlobColumn) {
  const std::string columns =
      "CREATE TABLE biolife(\"Species No\" FLOAT, Category VARCHAR(15), Common_Name VARCHAR(30),"
      "\"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes MEMO";
  const struct {
    std::string setup;
    const char* message;
  } cases[] = {
      {columns + ");", "BioLife: Field 'Graphic' not found"},
      {columns + ", Graphic FLOAT);", "BioLife: Type mismatch for field 'Graphic', expecting: Graphic actual: Float"},
      {columns + ", Picture GRAPHIC);", "BioLife: Field 'Graphic' not found"},
  };
  for (const auto& c : cases) {
    TestDatabase db(c.setup);
    BioLifeModule module;
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.BioLife.Open(); }), c.message) << c.setup;
    EXPECT_FALSE(module.BioLife.Active());
  }
}

TEST(BioLife, BlobFieldsGiveEveryKindOfStoredValueAsBytes) {
  const std::string rows =
      "INSERT INTO biolife VALUES (1, 'a', NULL, NULL, NULL, NULL, 12, 2.5);"
      "INSERT INTO biolife VALUES (2, 'b', NULL, NULL, NULL, NULL, 'some text', x'00FF41');";
  const std::string rowid_table = kBioLifeTable;
  std::string without_rowid = kBioLifeTable;
  without_rowid.replace(without_rowid.rfind(')'), 1, ") WITHOUT ROWID");
  for (const std::string& table : {rowid_table, without_rowid}) {
    TestDatabase db(table + rows);
    BioLifeModule module;
    module.BioLife.Open();
    EXPECT_EQ(module.BioLifeNotes.AsString(), "12") << table;
    EXPECT_EQ(module.BioLifeGraphic.AsBytes(), "2.5") << table;
    module.BioLife.Next();
    EXPECT_EQ(module.BioLifeNotes.AsString(), "some text") << table;
    EXPECT_EQ(module.BioLifeGraphic.AsBytes(), std::string("\0\xFF"
                                                           "A",
                                                           3))
        << table;
    EXPECT_EQ(module.BioLifeGraphic.DisplayText(), "(GRAPHIC)") << table;
  }
}

}  // namespace
}  // namespace talvinor
