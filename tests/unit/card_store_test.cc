#include "store/card_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/record_file.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/failure.h"
#include "support/faults.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::Cards;
using testing::MakeRecord;
using testing::ReadFileBytes;
using testing::TempDrive;
using testing::WriteFileBytes;

class CardStoreTest : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    WriteFileBytes(drive_.card_file(), bytes);
    store_.OpenCardFile();
  }
  // Loads the card at `position` and says which heading came, and where the
  // position ended up.
  std::string LoadAt(double position) {
    store_.set_position(position);
    store_.LoadCard();
    return store_.card().heading.substr(0, 1);
  }

  TempDrive drive_;
  RecordFiles files_;
  CardStore store_{files_};
};

TEST_F(CardStoreTest, EmptyFileReadsNulsAndWritesNothingUntilStored) {
  Open("");
  EXPECT_EQ(store_.CardCount(), 0);
  store_.set_position(1);
  store_.LoadCard();
  EXPECT_EQ(store_.position(), 1);
  EXPECT_EQ(store_.card().heading, std::string(50, '\0'));
  EXPECT_EQ(store_.card().mark, std::string(1, '\0'));
  EXPECT_FALSE(store_.card().marked());
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), "");

  store_.StoreCard({});
  EXPECT_EQ(store_.CardCount(), 1);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), std::string(256, '\0'));
}

TEST_F(CardStoreTest, PositionsWrapAtBothEnds) {
  struct Case {
    int cards;
    double position;
    std::string heading;
    double position_after;
  };
  const Case cases[] = {
      {1, 2, "1", 1}, {1, 0, "1", 1}, {3, 4, "1", 1}, {3, 0, "3", 3},
      {3, 1, "1", 1}, {3, 2, "2", 2}, {3, 3, "3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.cards << " cards, position " << c.position);
    RecordFiles files;
    CardStore store(files);
    WriteFileBytes(drive_.card_file(), Cards(c.cards));
    store.OpenCardFile();
    store.set_position(c.position);
    store.LoadCard();
    EXPECT_EQ(store.card().heading.substr(0, 1), c.heading);
    EXPECT_EQ(store.position(), c.position_after);
  }
}

TEST_F(CardStoreTest, FractionalFileWrapsOntoTheShortRecord) {
  std::string bytes = Cards(3) + MakeRecord("4").substr(0, 128);
  Open(bytes);
  EXPECT_EQ(store_.CardCount(), 3.5);

  EXPECT_EQ(LoadAt(4), "1");  // 4 is beyond 3.5
  EXPECT_EQ(store_.position(), 1);

  EXPECT_EQ(LoadAt(0), "4");  // 0 wraps to 3.5, whose record is 4
  EXPECT_EQ(store_.position(), 3.5);
  EXPECT_EQ(store_.RecordNumber(), 4);
  std::string line2 = store_.card().line2;  // bytes 106 to 155
  EXPECT_EQ(line2.substr(0, 22), std::string(22, ' '));
  EXPECT_EQ(line2.substr(22), std::string(28, '\0'));

  EXPECT_EQ(LoadAt(2.5), "2");  // halves go to the even record
}

TEST_F(CardStoreTest, BackwardWrapNeverLeavesARecordBelowOne) {
  for (const std::string& bytes :
       {std::string(), std::string(100, 'a'), std::string(128, 'a')}) {
    SCOPED_TRACE(bytes.size());
    RecordFiles files;
    CardStore store(files);
    WriteFileBytes(drive_.card_file(), bytes);
    store.OpenCardFile();
    store.set_position(0);
    store.LoadCard();
    EXPECT_EQ(store.position(), 1);
    EXPECT_EQ(store.RecordNumber(), 1);
  }
}

TEST_F(CardStoreTest, StoreAtCountPlusOneAppendsAndCountsAtOnce) {
  Open(Cards(3));
  store_.set_position(4);
  store_.card() = WorkingCard{"New", "X", "C1", "l1", "l2", "l3", "l4"};
  store_.StoreCard({});
  EXPECT_EQ(store_.CardCount(), 4);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()),
            Cards(3) + MakeRecord("New", "X", "C1", "l1", "l2", "l3", "l4"));
}

TEST_F(CardStoreTest, StoreLeftJustifiesEveryValueToItsWidth) {
  Open(Cards(2));
  store_.set_position(2);
  store_.LoadCard();
  WorkingCard& card = store_.card();
  card.heading = "short";
  card.code = "TOOLONGCODE";
  card.mark = "";
  card.line4 = std::string(60, 'z');
  store_.StoreCard({});
  std::string record = ReadFileBytes(drive_.card_file()).substr(256);
  EXPECT_EQ(record, MakeRecord("short", " ", "TOOLO", "", "", "",
                               std::string(50, 'z')));
}

// Another program's save of `cards` cards, renamed over the card file.
template <int cards>
void SaveOver(const TempDrive& d) {
  WriteFileBytes(d.tessary() + "/saved", Cards(cards));
  std::filesystem::rename(d.tessary() + "/saved", d.card_file());
}

TEST_F(CardStoreTest, AFileChangedByAnotherProgramIsNeverReadOrWritten) {
  // Each as another program does it while the browser holds the file open:
  // saving by a rename over it, deleting it, cutting it short.
  struct Case {
    const char* name;
    void (*change)(const TempDrive&);
  };
  const Case cases[] = {
      // Shorter, as long and longer: the length is no stand-in for the
      // identity.
      {"renamed over, shorter", SaveOver<1>},
      {"renamed over, as long", SaveOver<8>},
      {"renamed over, longer", SaveOver<12>},
      {"removed",
       [](const TempDrive& d) { std::filesystem::remove(d.card_file()); }},
      {"truncated",
       [](const TempDrive& d) {
         std::filesystem::resize_file(d.card_file(), 256);
       }},
  };
  for (const Case& c : cases) {
    for (bool storing : {true, false}) {
      TempDrive drive;
      RecordFiles files;
      CardStore store(files);
      WriteFileBytes(drive.card_file(), Cards(8));
      store.OpenCardFile();
      store.set_position(8);
      store.LoadCard();
      c.change(drive);
      const std::string after = testing::FileExists(drive.card_file())
                                    ? ReadFileBytes(drive.card_file())
                                    : "";
      try {
        storing ? store.StoreCard({}) : store.LoadCard();
        ADD_FAILURE() << c.name << ": no failure";
      } catch (const FatalError& error) {
        EXPECT_EQ(error.code(), ErrorCode::kPathFileAccessError) << c.name;
        EXPECT_EQ(CauseLine(error),
                  "quillbox: " + drive.card_file() +
                      ": replaced, removed or truncated by another program; "
                      "card 8 was not " +
                      (storing ? "stored" : "read"))
            << c.name;
      }
      EXPECT_EQ(testing::FileExists(drive.card_file())
                    ? ReadFileBytes(drive.card_file())
                    : "",
                after)
          << c.name;
    }
  }
}

TEST_F(CardStoreTest, ACardRewrittenInPlaceIsNeverStoredOver) {
  // Same inode, same length: only the record's bytes show the change. A
  // card added past the end finds another program's card there.
  struct Case {
    const char* name;
    int32_t position;
    bool load;
    int64_t rewrite_at;  // record whose bytes the other program writes
  };
  const Case cases[] = {
      {"the card on screen", 2, true, 2},
      {"a new card after the last", 4, false, 4},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    RecordFiles files;
    CardStore store(files);
    WriteFileBytes(drive.card_file(), Cards(3));
    store.OpenCardFile();
    store.set_position(c.position);
    if (c.load) store.LoadCard();
    store.card().heading = "Mine";
    std::string theirs = Cards(3);
    theirs.resize((c.rewrite_at - 1) * 256);
    theirs += MakeRecord("Theirs");
    theirs += Cards(3).substr(std::min<size_t>(theirs.size(), 3 * 256));
    testing::RewriteInPlace(drive.card_file(), theirs);
    std::optional<FatalError> failure =
        testing::FatalErrorOf([&] { store.StoreCard({}); });
    EXPECT_EQ(ReadFileBytes(drive.card_file()), theirs) << c.name;
    EXPECT_TRUE(failure.has_value()) << c.name;
    if (!failure) continue;
    EXPECT_EQ(CauseLine(*failure), "quillbox: " + drive.card_file() +
                                       ": changed by another program; card " +
                                       std::to_string(c.position) +
                                       " was not stored")
        << c.name;
  }
}

TEST_F(CardStoreTest, AStoreAfterAStoreGoesIn) {
  // What the program wrote is what it knows is there.
  Open(Cards(3));
  store_.set_position(2);
  store_.LoadCard();
  store_.StoreCard({});
  store_.card().mark = "X";
  store_.StoreCard({});
  EXPECT_EQ(ReadFileBytes(drive_.card_file()).substr(256, 256),
            MakeRecord("2", "X"));
}

TEST_F(CardStoreTest, AnAddCutShortLeavesNoPartOfTheCard) {
  // A write that stops part way through the new card (a short write, then
  // an error), as a file size limit makes it.
  Open(Cards(3));
  store_.set_position(4);
  store_.card() = WorkingCard{"New", " ", "", "", "", "", ""};
  {
    testing::FileSizeLimit limit(3 * 256 + 129);
    EXPECT_TRUE(testing::FailureOf([&] { store_.StoreCard({}); }).has_value());
  }
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Cards(3));
  // The file is still the card file it was: the next add goes in whole.
  store_.StoreCard({});
  EXPECT_EQ(store_.CardCount(), 4);
}

TEST(CardStoreRecordNumberTest, NearestWholeNumberHalvesToEven) {
  struct Case {
    double position;
    int32_t record;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {16777216.5, 16777216},  // 2^24 and a half
      {16777217.5, 16777218},
      {16777217, 16777217},  // beyond what a float holds
      {3e9, INT32_MAX},      // names no record either way
      {-3e9, INT32_MIN},
  };
  RecordFiles files;
  CardStore store(files);
  for (const Case& c : cases) {
    store.set_position(c.position);
    EXPECT_EQ(store.RecordNumber(), c.record) << c.position;
  }
}

// Card files as long as the 32-bit offsets allow: sparse, with records
// written only where the test looks.
class LongCardFileTest : public CardStoreTest {
 protected:
  static constexpr int64_t kMostCards = int64_t{1} << 24;

  // `cards` cards, the first headed "F" and the last "L".
  bool MakeFile(int64_t cards) {
    WriteFileBytes(drive_.card_file(), MakeRecord("F"));
    std::error_code error;
    std::filesystem::resize_file(drive_.card_file(), cards * 256, error);
    if (error) return false;
    std::fstream file(drive_.card_file(),
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((cards - 1) * 256);
    file << MakeRecord("L");
    return static_cast<bool>(file);
  }
  uintmax_t Length() const {
    return std::filesystem::file_size(drive_.card_file());
  }
};

TEST_F(LongCardFileTest, EveryCardHasAPositionAndPagingWraps) {
  if (!MakeFile(kMostCards)) GTEST_SKIP() << "no sparse file of 4 GiB here";
  store_.OpenCardFile();
  EXPECT_EQ(store_.CardCount(), kMostCards);
  EXPECT_EQ(LoadAt(0), "L");  // back from card 1
  EXPECT_EQ(store_.position(), kMostCards);
  EXPECT_EQ(LoadAt(store_.position() + 1), "F");  // on from the last
  EXPECT_EQ(store_.position(), 1);
  EXPECT_EQ(LoadAt(kMostCards - 1), std::string(1, '\0'));
}

TEST_F(LongCardFileTest, AppendEndsAtTheLastOffset) {
  if (!MakeFile(kMostCards - 1)) GTEST_SKIP() << "no sparse file here";
  store_.OpenCardFile();
  store_.set_position(kMostCards);
  store_.card() = WorkingCard{"New", " ", "", "", "", "", ""};
  store_.StoreCard({});
  EXPECT_EQ(Length(), uintmax_t{1} << 32);

  // One more would lie past 32 bits: it is refused, and the last card,
  // which a position rounded to single precision would name, is kept.
  store_.set_position(store_.CardCount() + 1);
  EXPECT_EQ(testing::FailureOf([&] { store_.StoreCard({}); }),
            ErrorCode::kBadRecordNumber);
  EXPECT_EQ(Length(), uintmax_t{1} << 32);
  EXPECT_EQ(LoadAt(kMostCards), "N");
}

TEST_F(LongCardFileTest, AddInTheBrowserIsRefusedWithTheFileFull) {
  if (!MakeFile(kMostCards)) GTEST_SKIP() << "no sparse file of 4 GiB here";
  // Refused before the editor opens, where nothing has been typed yet: "A"
  // alone would otherwise wait in the editor for keys.
  testing::BrowserRun run;
  run.Keys("A");
  ASSERT_TRUE(run.fatal.has_value());
  EXPECT_EQ(run.fatal->code(), ErrorCode::kBadRecordNumber);
  EXPECT_EQ(run.fatal->detail(),
            "a new card would be past the largest card file: 16,777,216 "
            "cards");
  EXPECT_EQ(Length(), uintmax_t{1} << 32);
  store_.OpenCardFile();
  EXPECT_EQ(LoadAt(kMostCards), "L");
}

TEST(WorkingCardTest, OnlyACapitalXIsMarked) {
  WorkingCard card;
  for (std::string mark : {"x", " ", "", "Y", "XX"}) {
    card.mark = mark;
    EXPECT_FALSE(card.marked()) << mark;
  }
  card.mark = std::string(1, '\0');
  EXPECT_FALSE(card.marked());
  card.mark = "X";
  EXPECT_TRUE(card.marked());
}

}  // namespace
}  // namespace quillbox
