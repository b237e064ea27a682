// The main window's commands over a result list of their own; what they ask
// of the rest of the window is recorded through their events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/search/uItemStore.h"
#include "client/settings/uSettings.h"
#include "client/window/uCommands.h"
#include "client/window/uFindDialog.h"
#include "client/window/uListPictures.h"
#include "client/window/uPartNumbers.h"
#include "client/window/uSearchHistory.h"
#include "client/window/uSortColumns.h"
#include "client/window/uproof.h"
#include "components/replistv.h"
#include "platform/Dialogs.h"
#include "platform/Limits.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/qt/Codepage.h"
#include "platform/qt/Messages.h"
#include "tests/support/TestEnv.h"

namespace {

using kv::TReportItem;

// Row builds one result row. The part number is the caption, and SubItems fills columns 1 to 7 in
// header order: Description, then an empty Manufacturer and Datasheet, then Price, In Stock,
// Quantity and Supplier. Column N of the list therefore reads SubItems[N-1]. The parameters come
// in a different order from the columns: Quantity comes before Description and Stock.
TReportItem Row(const std::string &PartNumber, const std::string &Price = "", const std::string &Quantity = "",
                const std::string &Description = "", const std::string &Stock = "",
                const std::string &Supplier = "Alpha") {
  TReportItem R;
  R.Caption = PartNumber;
  R.SubItems = {Description, "", "", Price, Stock, Quantity, Supplier};
  return R;
}

// The locale the text columns follow, set for one test.
class TLocaleScope {
public:
  // The old default is taken before it is replaced. The destructor restores it when the scope
  // ends, even when a failed ASSERT leaves the test early.
  explicit TLocaleScope(const QLocale &L) : FOld(QLocale()) { QLocale::setDefault(L); }
  ~TLocaleScope() { QLocale::setDefault(FOld); }

private:
  QLocale FOld;
};

// The fixture builds an eight-column result list, the search, type and match boxes, and a commands
// object. Every event of that object only records what it was asked for, or answers from a field
// that a test can set.
class Commands : public ::testing::Test {
protected:
  void SetUp() override {
    // These are the column indices the tests use: 0 is the part number, 1 the description, 3 the
    // datasheet, 4 the price, 5 the stock, 6 the quantity and 7 the supplier.
    const char *Captions[8] = {"Part Number", "Description", "Manufacturer", "Datasheet",
                               "Price",       "In Stock",    "Quantity",     "Supplier"};
    for (const char *C : Captions)
      List.AddColumn(C, 80);
    List.SetSortDirection(kv::sdDescending);
    List.SetSortShow(true);
    Pictures.ApplyTo(List);
    Type.addItems({"Part Number", "Description"});
    Filter.addItems({"Any Part Number", "Exact Match", "Contains", "Begins With"});
    Search.setEditable(true);
    Search.setInsertPolicy(QComboBox::NoInsert);
    // Each message box is answered with IDOK and its text is kept in Boxes. No dialog blocks the
    // run, and tests can check what would have been shown.
    kv::SetMessageBoxHook([this](const std::string &Text, const std::string &, unsigned) {
      Boxes.push_back(Text);
      return kv::IDOK;
    });
    Make();
  }
  // The commands object goes first, while the rows' stores still exist. The stores are freed here
  // because the list only holds them as raw item data.
  void TearDown() override {
    K.reset();
    for (void *Store : StoresToFree)
      delete static_cast<TItemStore *>(Store);
    // An empty hook is set so that it no longer refers to this fixture's Boxes once the fixture is
    // gone.
    kv::SetMessageBoxHook({});
  }
  // Tests steer the replies through Answer, FindEnabled, BrowserCommand, ChosenFile and
  // WindowClosing. They read Opened, Asked, Searches and SearchTypes to see what the commands
  // requested.
  void Make() {
    TCommandEvents E;
    E.OpenURL = [this](const std::string &A) { Opened.push_back(A); };
    E.ConfirmGotoSite = [this](const std::string &S) {
      Asked.push_back(S);
      return Answer;
    };
    E.GetBrowserCommand = [this] { return BrowserCommand; };
    // Only button index 3 reports enabled, and only while FindEnabled is set. The Enter tests use
    // this as the state of the Find button.
    E.ButtonEnabled = [this](int Index) { return Index == 3 && FindEnabled; };
    E.StartSearch = [this] { ++Searches; };
    E.SetSearchType = [this](int T) { SearchTypes.push_back(T); };
    E.ChoosePartNumbersFile = [this] { return ChosenFile; };
    E.Closing = [this] { return WindowClosing; };
    TCommandControls C;
    // The commands run with no window. Messages they post go to Target's handle and end up in
    // Posted.
    C.Window = nullptr;
    C.Handle = Target.Handle();
    C.List = &List;
    C.editSearch = &Search;
    C.cboSearchType = &Type;
    C.cboFilter = &Filter;
    C.lblSearchFor = &SearchFor;
    C.timHint = &timHint;
    C.timHintShow = &timHintShow;
    C.Pictures = &Pictures;
    K = std::make_unique<TCommands>(C, std::move(E));
    // As the window wires it: the list's own sort, then the window's.
    List.OnColumnClick = [this](kv::TReportListView *, int Column) { K->lstProducts1ColumnClick(Column); };
  }
  // Add appends R and attaches a heap copy of Store as the row's data. The default is an empty
  // store with no addresses. It returns the new row's index.
  int Add(const TReportItem &R, const TItemStore &Store = {}) {
    const int Index = List.AddItem(R);
    auto *S = new TItemStore(Store);
    StoresToFree.push_back(S);
    List.SetItemData(Index, S);
    return Index;
  }
  // Captions gives the part numbers in the list's current order, for comparison with an expected
  // order.
  std::vector<std::string> Captions() const {
    std::vector<std::string> R;
    for (const TReportItem &I : List.Items())
      R.push_back(I.Caption);
    return R;
  }

  // Paths made with Env / name lie inside the test's isolated environment. The registry values
  // written by the history and icon tests go through the same environment.
  kvtest::IsolatedEnv Env;
  kv::TReportListView List;
  TListPictures Pictures;
  QComboBox Search, Type, Filter;
  QLabel SearchFor;
  QTimer timHint, timHintShow;
  std::vector<kv::UINT> Posted;
  // Target records the Msg of each message delivered to its handle, in arrival order.
  kv::TMessageTarget Target{[this](kv::TMessage &M) { Posted.push_back(M.Msg); }};
  std::unique_ptr<TCommands> K;
  std::vector<void *> StoresToFree;
  std::vector<std::string> Opened, Asked, Boxes;
  // Answer is what ConfirmGotoSite returns. FindEnabled is what ButtonEnabled returns for index 3.
  bool Answer = true, FindEnabled = true;
  int Searches = 0;
  bool WindowClosing = false;
  std::vector<int> SearchTypes;
  std::string BrowserCommand, ChosenFile;
};

// --- Sorting ---------------------------------------------------------------

TEST(ListNumbers, ReadWithThousandsAndFullStopWhateverTheLocale) {
  // A German locale is set to show that the reading ignores it. A comma is always a thousands
  // separator, so "2,5" reads as 25, not 2.5.
  TLocaleScope German(QLocale(QLocale::German, QLocale::Germany));
  struct TCase {
    const char *Name, *Text;
    double Default, Expected;
  } Cases[] = {
      {"thousands", "1,250.00", 0, 1250},    {"plain", "999.00", 0, 999},
      {"blanks around", " 12.5 ", 0, 12.5},  {"empty is the default", "", -1, -1},
      {"Call is the default", "Call", -1, -1}, {"decimal comma is no decimal", "2,5", 0, 25},
      {"junk after", "12 kg", 7, 7},          {"no inf", "inf", 3, 3},
      {"negative", "-1,000.5", 0, -1000.5},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The Default argument comes back for empty, non-numeric or partly numeric text. For example,
    // "Call" with -1 gives -1, "12 kg" with 7 gives 7, and "inf" with 3 gives 3.
    EXPECT_DOUBLE_EQ(ReadListNumber(C.Text, C.Default), C.Expected);
  }
}

TEST(ColumnComparisons, ThreeWayByTheColumnsRules) {
  TLocaleScope English(QLocale(QLocale::English, QLocale::UnitedStates));
  struct TCase {
    const char *Name;
    int Column;
    TReportItem A, B;
    int Ascending;  // the sign with direction -1
  } Cases[] = {
      {"999.00 before 1,250.00", 4, Row("a", "999.00"), Row("b", "1,250.00"), -1},
      {"no price counts as 0", 4, Row("a", ""), Row("b", "0.01"), -1},
      {"unreadable price counts as 0", 4, Row("a", "n/a"), Row("b", "0.00"), 0},
      {"equal prices are equal", 4, Row("a", "5.00"), Row("b", "5"), 0},
      {"Call before 0", 6, Row("a", "", "0"), Row("b", "", "Call"), 1},
      {"quantities by value", 6, Row("a", "", "12"), Row("b", "", "3"), 1},
      {"equal quantities are equal", 6, Row("a", "", "Call"), Row("b", "", "x"), 0},
      {"part numbers by the locale", 0, Row("abc"), Row("ABD"), -1},
      {"lower case first among equals", 0, Row("abc"), Row("ABC"), -1},
      {"same bytes are equal", 0, Row("LM317"), Row("LM317"), 0},
      {"descriptions", 1, Row("x", "", "", "resistor"), Row("y", "", "", "Capacitor"), 1},
      {"stock", 5, Row("x", "", "", "", "Y"), Row("y", "", "", "", "Call"), 1},
      {"supplier", 7, Row("x", "", "", "", "", "beta"), Row("y", "", "", "", "", "Alpha"), 1},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // ColumnCompare hands back a three-way comparator for a column index from 0 to 7.
    const TColumnCompare Compare = ColumnCompare(C.Column);
    ASSERT_NE(Compare, nullptr);
    // Sign reduces any magnitude to -1, 0 or 1, since the comparators need not return exactly
    // these values.
    auto Sign = [](int V) { return (V > 0) - (V < 0); };
    // Direction -1 is ascending. Direction 1 must flip the sign, and so must swapping the rows, so
    // each case also checks antisymmetry. In the "Call before 0" case, a (quantity "0") compares
    // greater than b ("Call") in ascending order.
    EXPECT_EQ(Sign(Compare(C.A, C.B, -1)), C.Ascending);
    EXPECT_EQ(Sign(Compare(C.A, C.B, 1)), -C.Ascending);
    EXPECT_EQ(Sign(Compare(C.B, C.A, -1)), -C.Ascending);
  }
  // Column 8 is past the last column and -1 is before the first, so neither has a comparator.
  EXPECT_EQ(ColumnCompare(8), nullptr);
  EXPECT_EQ(ColumnCompare(-1), nullptr);
}

// Texts that collate alike are told apart by their bytes, and nothing
// differs from itself.
TEST(ColumnComparisons, TextTiesBrokenByBytes) {
  TLocaleScope English(QLocale(QLocale::English, QLocale::UnitedStates));
  // Equal empty texts compare equal, and the empty text sorts before any other.
  EXPECT_EQ(CompareListText("", ""), 0);
  EXPECT_LT(CompareListText("", "a"), 0);
  // A soft hyphen is ignored by the collator; the bytes still differ.
  const std::string Soft = std::string("a") + '\xAD' + "b";
  EXPECT_NE(CompareListText(Soft, "ab"), 0);
  // The byte tie-break keeps antisymmetry: swapping the texts flips the sign.
  EXPECT_EQ(CompareListText(Soft, "ab"), -CompareListText("ab", Soft));
}

// Traced for the price column: P3 has no price (0), then P4 3.50, P2 999.00 and P1 1,250.00. For
// quantity, Call comes first, then 0 (P4), 7 (P3) and 40 (P1). Descriptions sort without regard to
// case: capacitor, Regulator, resistor, transistor.
TEST_F(Commands, ColumnClicksSortAsTheWindowSays) {
  TLocaleScope English(QLocale(QLocale::English, QLocale::UnitedStates));
  struct TCase {
    const char *Name;
    std::vector<int> Clicks;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"price ascending", {4}, {"P3", "P4", "P2", "P1"}},
      {"price twice descends", {4, 4}, {"P1", "P2", "P4", "P3"}},
      {"price three times ascends again", {4, 4, 4}, {"P3", "P4", "P2", "P1"}},
      {"quantity ascending, Call first", {6}, {"P2", "P4", "P3", "P1"}},
      {"first click on part number descends", {0}, {"P4", "P3", "P2", "P1"}},
      {"column 1 after column 0 ascends", {0, 1}, {"P3", "P4", "P1", "P2"}},
      {"column 1 after twice column 0 ascends", {0, 0, 1}, {"P3", "P4", "P1", "P2"}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    List.ClearItems();
    Add(Row("P1", "1,250.00", "40", "resistor"));
    Add(Row("P2", "999.00", "Call", "transistor"));
    Add(Row("P3", "", "7", "capacitor"));
    Add(Row("P4", "3.50", "0", "Regulator"));
    // The sort state is reset so that each case starts with no column sorted. The clicks pass
    // through List.ColClick to the handler wired in Make.
    K->Sort = TColumnSort();
    for (int Column : C.Clicks)
      List.ColClick(Column);
    EXPECT_EQ(Captions(), C.Expected);
    // LastSortedColumn follows the column of the most recent click.
    EXPECT_EQ(K->Sort.LastSortedColumn, C.Clicks.back());
  }
}

// Equal keys keep their order in both directions: the sort is stable and the
// comparison says "equal".
TEST_F(Commands, EqualKeysKeepTheirOrder) {
  // There are forty rows. Price alternates between 5.00 and 1,000.00 by parity, and quantity is
  // "9" on every third row and Call elsewhere. Each of the two columns therefore has two keys
  // shared by many rows.
  for (int I = 0; I < 40; ++I)
    Add(Row("R" + kv::IntToStr(I), I % 2 ? "1,000.00" : "5.00", I % 3 ? "Call" : "9"));
  for (int Column : {4, 6}) {
    for (int Direction : {-1, 1}) {
      SCOPED_TRACE(std::to_string(Column) + " " + std::to_string(Direction));
      // Before is taken anew for each column and direction, so stability is checked against the
      // order the previous sort left.
      const std::vector<std::string> Before = Captions();
      // SortByColumn is called directly, without a click or any change to the commands' sort
      // state.
      SortByColumn(List, Column, Direction);
      // Within each key, the rows come in their order before the sort.
      std::vector<std::string> Seen;
      // For each row, every row already passed that has an equal key must also have come earlier
      // in Before.
      for (const TReportItem &I : List.Items()) {
        for (const std::string &Earlier : Seen) {
          // The earlier row is found by caption, which works because R0 to R39 are all distinct.
          const TReportItem *E = nullptr;
          for (const TReportItem &J : List.Items())
            if (J.Caption == Earlier)
              E = &J;
          if (ColumnCompare(Column)(*E, I, -1) == 0) {
            const auto PosE = std::find(Before.begin(), Before.end(), Earlier);
            const auto PosI = std::find(Before.begin(), Before.end(), I.Caption);
            EXPECT_LT(PosE, PosI) << Earlier << " / " << I.Caption;
          }
        }
        Seen.push_back(I.Caption);
      }
    }
  }
}

// The key sort gives the order of the plain comparison, in locales where
// plain ASCII texts take our own keys and in those where the collator's keys
// are needed (contractions, or the C locale's code order), and with rows of
// both kinds in one column.
TEST_F(Commands, KeySortMatchesThePlainComparison) {
  struct TCase {
    const char *Name;
    QLocale Locale;
    bool Mixed;
    int OwnKeys;  // 1: our own keys, 0: the collator's, -1: either
  } Cases[] = {
      {"English", QLocale(QLocale::English, QLocale::UnitedStates), false, 1},
      {"English, with accented rows", QLocale(QLocale::English, QLocale::UnitedStates), true, 1},
      {"German", QLocale(QLocale::German, QLocale::Germany), false, 1},
      {"Czech: ch after h", QLocale(QLocale::Czech, QLocale::CzechRepublic), false, 0},
      {"Czech, with accented rows", QLocale(QLocale::Czech, QLocale::CzechRepublic), true, 0},
      {"Danish", QLocale(QLocale::Danish, QLocale::Denmark), true, -1},
      {"C", QLocale::c(), true, 0},
  };
  // A fixed seed makes the 300 random texts the same on every run, so a failure can be repeated.
  std::mt19937 Random(7);
  // The alphabet mixes letter cases, a blank, punctuation and digits. These are the characters
  // that collators tend to weigh differently from byte order.
  const std::string Alphabet = "aAbBcChHz Z-_.,/09";
  // The fixed texts add known tricky pairs: "co-op" and "coop", and "ch", "CH" and "c h", next to
  // numbers and "Call".
  std::vector<std::string> Texts = {"", "Call", "1,250.00", "999.00", "co-op", "coop", "ch", "hz", "CH", "c h"};
  for (int I = 0; I < 300; ++I) {
    std::string T;
    // Each random text has from zero to six characters, so empty texts appear among them too.
    for (size_t L = Random() % 7; L > 0; --L)
      T += Alphabet[Random() % Alphabet.size()];
    Texts.push_back(T);
  }
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TLocaleScope Scope(C.Locale);
    // AsciiSortKeys says whether the current locale lets plain ASCII texts use the list's own
    // keys. It is checked only where the case names the expected answer. The Danish case accepts
    // either.
    if (C.OwnKeys >= 0) {
      EXPECT_EQ(AsciiSortKeys(), C.OwnKeys == 1);
    }
    List.ClearItems();
    for (size_t I = 0; I < Texts.size(); ++I) {
      std::string W = Texts[I];
      // In the mixed cases every ninth text gets one of two non-ASCII endings, so one column holds
      // rows that need the collator's keys next to plain ones.
      if (C.Mixed && I % 9 == 0)
        W += I % 2 ? "\xB5" "F" : "\xE9t\xE9";
      // The same text goes into every column, so columns 0, 1 and 4 are all sorted over the same
      // texts.
      Add(Row(W, W, W, W, W, W));
    }
    for (int Column : {0, 1, 4})
      for (int Direction : {-1, 1}) {
        SCOPED_TRACE(std::to_string(Column) + " " + std::to_string(Direction));
        SortByColumn(List, Column, Direction);
        const std::vector<TReportItem> &Items = List.Items();
        int Wrong = 0;
        // The failures are counted rather than asserted pair by pair. A bad order then gives one
        // failure per column and direction instead of hundreds.
        for (size_t I = 1; I < Items.size(); ++I)
          Wrong += ColumnCompare(Column)(Items[I - 1], Items[I], Direction) > 0;
        EXPECT_EQ(Wrong, 0);
      }
  }
}

// The header shows the direction of the final order; the datasheet column
// gets its sign back when another column is sorted.
TEST_F(Commands, HeaderShowsTheSortAndTheDatasheetSign) {
  Add(Row("B", "1.00"));
  Add(Row("A", "2.00"));
  // Column 3 starts with the datasheet sign, as the window sets it.
  List.SetHeaderImage(3, HeaderImage::Datasheet);
  // The first click on price shows the up glyph, and the second shows the down glyph.
  List.ColClick(4);
  EXPECT_EQ(List.ColumnHeaderPicture(4).toImage(), List.SortUpGlyph().toImage());
  List.ColClick(4);
  EXPECT_EQ(List.ColumnHeaderPicture(4).toImage(), List.SortDownGlyph().toImage());
  // Sorting by the datasheet column clears the price column's picture. The up glyph then replaces
  // the datasheet sign.
  List.ColClick(3);
  EXPECT_TRUE(List.ColumnHeaderPicture(4).isNull());
  EXPECT_EQ(List.ColumnHeaderPicture(3).toImage(), List.SortUpGlyph().toImage());
  List.ColClick(1);
  EXPECT_EQ(List.ColumnHeaderImage(3), HeaderImage::Datasheet);
  EXPECT_EQ(List.ColumnHeaderPicture(1).toImage(), List.SortUpGlyph().toImage());
}

// --- Find -------------------------------------------------------------------

TEST(FindRows, PatternAndNextRow) {
  // This list has one column and no fixture. Its rows are XAB12 (0), lm317t (1), AB-7712 (2), abc
  // (3), ZABCD (4) and ABC (5).
  kv::TReportListView List;
  List.AddColumn("Part Number");
  for (const char *C : {"XAB12", "lm317t", "AB-7712", "abc", "ZABCD", "ABC"}) {
    TReportItem R;
    R.Caption = C;
    List.AddItem(R);
  }
  struct TCase {
    const char *Name, *Text;
    bool WholeWord;
    int Selected, Expected;
  } Cases[] = {
      {"contains, any case, from the first row", "abc", false, -1, 3},
      {"contains, after the selection", "abc", false, 3, 4},
      {"whole word: the whole part number", "abc", true, -1, 3},
      {"whole word skips longer ones", "abc", true, 3, 5},
      {"wildcard whole word", "AB*12", true, -1, 2},
      {"wildcard anywhere", "AB*12", false, -1, 0},
      {"no wrap after the last", "abc", true, 5, -1},
      {"first row examined with no selection", "xab", true, -1, -1},
      {"first row examined, contains", "xab", false, -1, 0},
      {"dots are the wildcard too", "lm..t", true, -1, 1},
      {"nothing matches", "qq", false, -1, -1},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The search starts at the row after Selected, or at row 0 when Selected is -1. It returns -1
    // when no row up to the last one matches, and never wraps to the top.
    EXPECT_EQ(FindNextRow(List, FindPattern(C.Text, C.WholeWord), C.Selected), C.Expected);
  }
  // FindPattern upper-cases the text and turns each * into "..". Unless the whole part number must
  // match, it also puts ".." on both sides, so "AB..12" matches AB-7712 whole, while "..AB..12.."
  // also finds XAB12.
  EXPECT_EQ(FindPattern("ab*c", false), "..AB..C..");
  EXPECT_EQ(FindPattern("ab*c", true), "AB..C");
}

// The rows are LM317 (0), NE555 (1), LM337 (2) and BC547 (3).
TEST_F(Commands, FindSelectsTheNextMatchAndStopsAtTheEnd) {
  for (const char *C : {"LM317", "NE555", "LM337", "BC547"})
    Add(Row(C));
  K->dlgFind().SetFindText("lm3");
  List.SetSelected(-1);
  K->dlgFindFind();
  EXPECT_EQ(List.Selected(), 0);
  K->dlgFindFind();
  EXPECT_EQ(List.Selected(), 2);
  // Once no later row matches, the selection stays on row 2 and no message box is shown.
  K->dlgFindFind();
  EXPECT_EQ(List.Selected(), 2);
  EXPECT_TRUE(Boxes.empty());
  // The dialog's button runs the same find.
  List.SetSelected(-1);
  K->dlgFind().btnFind->click();
  EXPECT_EQ(List.Selected(), 0);
}

// --- Copy and opening pages -------------------------------------------------

TEST_F(Commands, CopyPutsTheRowsAddressOnTheClipboard) {
  TItemStore WithPage, WithoutPage;
  WithPage.ProductURL = "http://shop.test/p?id=7";
  WithPage.SiteURL = "http://shop.test/";
  WithoutPage.SiteURL = "http://other.test/";
  Add(Row("A"), WithPage);
  Add(Row("B"), WithoutPage);
  // The clipboard is preset so that a copy that writes nothing can be told apart from one that
  // does.
  QApplication::clipboard()->setText("before");
  // With no row selected, the clipboard is left as it was.
  K->mnuCopyClick();
  EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
  List.SetSelected(0);
  K->mnuCopyClick();
  // The product page is preferred. Row B has no product page, so its site address is copied
  // instead.
  EXPECT_EQ(QApplication::clipboard()->text(), QString("http://shop.test/p?id=7"));
  List.SetSelected(1);
  K->mnuCopyClick();
  EXPECT_EQ(QApplication::clipboard()->text(), QString("http://other.test/"));
}

TEST_F(Commands, OpeningARowsPage) {
  // Each address opened is this frame prefix followed by the page address, percent-encoded as the
  // expected strings show.
  const std::string Frame = "http://www.korvandel.test/kv_client/results_frameset.asp?url=";
  struct TCase {
    const char *Name;
    std::string ProductURL, SiteURL;
    bool Selected, Answer;
    std::vector<std::string> Opened, Asked;
  } Cases[] = {
      {"product page", "http://shop.test/p?id=7", "http://shop.test/", true, false,
       {Frame + "http%3A%2F%2Fshop.test%2Fp%3Fid=%37"}, {}},
      {"merchant site, confirmed", "", "http://shop.test/", true, true, {Frame + "http%3A%2F%2Fshop.test%2F"},
       {"Beta & Co"}},
      {"merchant site, refused", "", "http://shop.test/", true, false, {}, {"Beta & Co"}},
      {"no row selected", "http://shop.test/p", "", false, true, {}, {}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    List.ClearItems();
    Opened.clear();
    Asked.clear();
    // In the product-page case Answer is false, yet the page opens and nothing is asked. A product
    // page needs no confirmation.
    Answer = C.Answer;
    TItemStore S;
    S.ProductURL = C.ProductURL;
    S.SiteURL = C.SiteURL;
    Add(Row("Other"));
    // Row 1 carries the case's store, and its supplier "Beta & Co" is the name ConfirmGotoSite is
    // asked about. Row 0 has an empty store.
    Add(Row("LM317", "", "", "", "", "Beta & Co"), S);
    // In the case with no row selected, nothing opens and nothing is asked, even though a product
    // page exists.
    List.SetSelected(C.Selected ? 1 : -1);
    K->lstProducts1DblClick();
    EXPECT_EQ(Opened, C.Opened);
    EXPECT_EQ(Asked, C.Asked);
  }
}

TEST_F(Commands, OpeningADatasheet) {
  TItemStore With, Without;
  With.DatasheetURL = "http://maker.test/ds 1.pdf";
  With.ProductURL = "http://shop.test/p";
  Without.ProductURL = "http://shop.test/q";
  Add(Row("A"), With);
  Add(Row("B"), Without);
  // With no row selected, nothing opens.
  K->mnuEditDatasheetClick();
  EXPECT_TRUE(Opened.empty());
  List.SetSelected(1);
  // Row B is selected. It has a product page but no datasheet, and still nothing opens.
  K->mnuEditDatasheetClick();
  EXPECT_TRUE(Opened.empty());
  List.SetSelected(0);
  // The datasheet opens framed and encoded. The blank in its name becomes '+'.
  K->mnuEditDatasheetClick();
  EXPECT_EQ(Opened, std::vector<std::string>{
                        "http://www.korvandel.test/kv_client/results_frameset.asp?url=http%3A%2F%2Fmaker.test%2Fds+%31.pdf"});
}

// A click on a link cell only posts the datasheet message: the page opens
// once the click is over, when the window handles it.
TEST_F(Commands, LinkClickPostsTheDatasheetMessage) {
  TItemStore With;
  With.DatasheetURL = "http://maker.test/ds.pdf";
  Add(Row("A"), With);
  List.SetSelected(0);
  // The click alone neither opens the page nor delivers a message yet.
  K->lstProducts2ClickURL();
  EXPECT_TRUE(Opened.empty());
  // Posted stays empty until messages are processed, which shows that the message is posted rather
  // than sent.
  EXPECT_TRUE(Posted.empty());
  kv::ProcessMessages();
  EXPECT_EQ(Posted, std::vector<kv::UINT>{WM_LOADDATASHEET});
  // The message number is pinned here, so any change to its value shows up as a failure.
  EXPECT_EQ(WM_LOADDATASHEET, 0x52Du);
  // The window calls this on that message, and it opens the selected row's datasheet once.
  K->WMLoadDatasheet();
  EXPECT_EQ(Opened.size(), 1u);
}

// --- Import -------------------------------------------------------------------

TEST(PartNumbersFile, LinesAndPieces) {
  struct TCase {
    const char *Name;
    std::string File, Expected;
  } Cases[] = {
      {"two lines, blanks inside kept", "A1, B2\r\nC3\r\n", "A1, B2,C3"},
      {"LF", "A1, B2\nC3\n", "A1, B2,C3"},
      {"CR", "A1, B2\rC3\r", "A1, B2,C3"},
      {"no final line end", "A1\nC3", "A1,C3"},
      {"empty lines add nothing", "\r\nA1\r\n\r\n  \r\n\tC3\n\n", "A1,C3"},
      {"lines trimmed at their ends only", "  LM 317 ,x  \n", "LM 317 ,x"},
      {"adjacent commas keep an empty entry", "a,,b\n", "a,,b"},
      {"comma ending a line adds nothing", "a,\nb\n", "a,b"},
      {"control bytes trimmed", "\x1a" "a\x01\n", "a"},
      {"empty file", "", ""},
      {"only blank lines", "\n\r\n \r", ""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // ReadPartNumbers joins the non-blank lines with commas. It accepts CRLF, LF or CR line ends,
    // trims blanks and control bytes at each line's ends but not inside, and gives "" for an empty
    // file.
    EXPECT_EQ(ReadPartNumbers(C.File), C.Expected);
  }
}

// A child that writes Text into the FIFO at Path once a reader opens it; a
// child no one read from is ended with the test.
class TFifoWriter {
public:
  // If mkfifo fails, FChild stays -1 and Started reports false.
  TFifoWriter(const std::string &Path, const std::string &Text) {
    if (mkfifo(Path.c_str(), 0600) != 0)
      return;
    // The child's open for writing blocks until the import opens the FIFO for reading. The child
    // then writes the whole text and exits with 0 only if every byte went out. If fork fails,
    // FChild is -1 and Started is false.
    FChild = fork();
    if (FChild == 0) {
      const int Fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
      const bool Ok = Fd >= 0 && write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
      // _exit skips the exit handlers and test teardown the child inherited from the parent.
      _exit(Ok ? 0 : 1);
    }
  }
  ~TFifoWriter() {
    if (FChild <= 0)
      return;
    // The child is killed and then reaped, so no zombie remains when a reader never came.
    kill(FChild, SIGKILL);
    waitpid(FChild, nullptr, 0);
  }
  // Copying would make two owners kill and reap the same child.
  TFifoWriter(const TFifoWriter &) = delete;
  TFifoWriter &operator=(const TFifoWriter &) = delete;
  bool Started() const { return FChild > 0; }

private:
  pid_t FChild = -1;
};

// Runs Act once the import waits with the window's messages going on.
class TWhileWaiting {
public:
  // A single-shot timer with zero delay fires only when the event loop runs. During the import
  // that happens only if the import processes messages while it waits. Ran tells whether it did.
  explicit TWhileWaiting(std::function<void()> Act) {
    FTimer.setSingleShot(true);
    // The lambda captures this. The timer is a member, so it cannot fire after the object is gone.
    QObject::connect(&FTimer, &QTimer::timeout, [this, Act] {
      Act();
      FRan = true;
    });
    FTimer.start(0);
  }
  bool Ran() const { return FRan; }

private:
  QTimer FTimer;
  bool FRan = false;
};

// Non-blocking: with no reader waiting this fails, and the row with it.
bool WriteFifo(const std::string &Path, const std::string &Text) {
  // Opening a FIFO for writing with O_NONBLOCK fails while no reader has it open. The write
  // therefore succeeds only while the import is reading, which is what Wrote proves.
  const int Fd = open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const bool Ok = Fd >= 0 && write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  if (Fd >= 0)
    close(Fd);
  return Ok;
}

TEST_F(Commands, ImportFillsTheSearchBoxOrReportsTheError) {
  const std::string Good = Env / "parts.csv", Folder = Env / "folder.csv", Locked = Env / "locked.csv";
  kvtest::WriteFile(Good, "LM317, NE555\r\n\r\nBC547\r\n");
  kvtest::WriteFile(Locked, "X\n");
  std::filesystem::create_directories(Folder);
  // CanLock checks that the file really is unreadable. Under a process that ignores file
  // permissions it is not, and the unreadable-file case is then skipped.
  std::filesystem::permissions(Locked, std::filesystem::perms::none);
  const bool CanLock = !QFile(QString::fromStdString(Locked)).open(QIODevice::ReadOnly);
  // A "\" is part of a Linux name; as a Windows path it would name the decoy.
  kvtest::WriteFile(Env / "lists\\parts.csv", "TL431\n");
  kvtest::WriteFile(Env / "lists/parts.csv", "decoy\n");
  // The same one part number, blanks making the file just the cap, or one over.
  const size_t Cap = kv::limits::PartNumberList.MaxReply;
  const std::string AtCap = Env / "at-cap.csv", OverCap = Env / "over-cap.csv";
  kvtest::WriteFile(AtCap, "LM317" + std::string(Cap - 6, ' ') + "\n");
  kvtest::WriteFile(OverCap, "LM317" + std::string(Cap - 5, ' ') + "\n");
  const std::string NoWriter = Env / "silent.fifo";
  // This FIFO never gets a writer. It is made once and used by the two cases that wait on it.
  ASSERT_EQ(mkfifo(NoWriter.c_str(), 0600), 0);
  const std::string Error = "Error Reading File!";
  auto TooLarge = [](const std::string &F) { return "The list in \"" + F + "\" is too large to load."; };
  struct TCase {
    const char *Name;
    std::string File;
    std::string Text;
    std::string Box;                  // the message shown, if any
    // FifoFeeds starts a writer before the import. LoopFeeds has the FIFO made here and written
    // only once the import waits.
    const char *FifoFeeds = nullptr;  // File is a FIFO a child writes this into
    const char *LoopFeeds = nullptr;  // File is a FIFO written while the import waits
    bool ClosesWhileWaiting = false;
  } Cases[] = {
      {"a file", Good, "LM317, NE555,BC547", ""},
      {"cancelled", "", "typed", ""},
      {"missing file", Env / "missing.csv", "typed", Error},
      {"another letter case is another name", Env / "PARTS.csv", "typed", Error},
      {"a backslash in the name", Env / "lists\\parts.csv", "TL431", ""},
      {"a FIFO read to its end", Env / "parts.fifo", "LM317,BC547", "", "LM317\r\nBC547\r\n"},
      {"a FIFO its writer leaves at once", Env / "empty.fifo", "", "", ""},
      {"a FIFO written only while the import waits", Env / "late.fifo", "LM317,BC547", "", nullptr,
       "LM317\r\nBC547\r\n"},
      {"a FIFO no one writes to", NoWriter, "typed", "Nothing more came from \"" + NoWriter + "\" in time."},
      {"the window closes while a FIFO is awaited", NoWriter, "typed", "", nullptr, nullptr, true},
      {"an endless device", "/dev/zero", "typed", TooLarge("/dev/zero")},
      {"a file just the cap", AtCap, "LM317", ""},
      {"a file over the cap", OverCap, "typed", TooLarge(OverCap)},
      {"a folder", Folder, "typed", Error},
      {"unreadable file", Locked, "typed", CanLock ? Error : ""},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The expected texts for this case assume the file could be locked, so it is not run when it
    // could not.
    if (std::string(C.Name) == "unreadable file" && !CanLock)
      continue;
    std::unique_ptr<TFifoWriter> Writer;
    if (C.FifoFeeds) {
      Writer = std::make_unique<TFifoWriter>(C.File, C.FifoFeeds);
      ASSERT_TRUE(Writer->Started());
    }
    bool Wrote = false;
    std::unique_ptr<TWhileWaiting> During;
    if (C.LoopFeeds) {
      ASSERT_EQ(mkfifo(C.File.c_str(), 0600), 0);
      During = std::make_unique<TWhileWaiting>([&] { Wrote = WriteFifo(C.File, C.LoopFeeds); });
    }
    // The timer sets WindowClosing, which the Closing event returns. The import then gives up
    // without a message and leaves the box as it was.
    if (C.ClosesWhileWaiting)
      During = std::make_unique<TWhileWaiting>([this] { WindowClosing = true; });
    Boxes.clear();
    // The box is preset to "typed", so cases that must leave it alone can be told from those that
    // change it.
    Search.setEditText("typed");
    ChosenFile = C.File;
    K->mnuFileLoadPartNosClick();
    EXPECT_EQ(kv::ToAnsi(Search.currentText()), C.Text);
    EXPECT_EQ(Boxes, C.Box.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Box});
    if (During) {
      EXPECT_TRUE(During->Ran());
    }
    // Wrote is true only for the case fed while waiting, which proves the write happened while the
    // import was reading.
    EXPECT_EQ(Wrote, C.LoopFeeds != nullptr);
    WindowClosing = false;
  }
  // Importing only fills the search box. It never starts a search, in any case.
  EXPECT_EQ(Searches, 0);
}

// --- History ------------------------------------------------------------------

std::string Stored(const std::string &Name) {
  kv::TRegistry Reg;
  Reg.SetRootKey(kv::HKEY_LOCAL_MACHINE);
  if (!Reg.OpenKeyReadOnly(std::string(SettingsKey) + "\\Searches") || !Reg.ValueExists(Name))
    return "<missing>";
  return Reg.ReadString(Name);
}

std::vector<std::string> Items(const QComboBox &Box) {
  std::vector<std::string> R;
  for (int I = 0; I < Box.count(); ++I)
    R.push_back(kv::ToAnsi(Box.itemText(I)));
  return R;
}

TEST_F(Commands, HistoryLoadsAddsAndSaves) {
  // Neither the empty Search1 nor Search20, which lies past the twenty slots, appears after
  // loading.
  WriteSettingString("Searches", "Search0", "LM317");
  WriteSettingString("Searches", "Search1", "");
  WriteSettingString("Searches", "Search2", "BC547");
  WriteSettingString("Searches", "Search3", "NE555");
  WriteSettingString("Searches", "Search20", "beyond");
  K->LoadSearchHistory();
  EXPECT_EQ(Items(Search), (std::vector<std::string>{"LM317", "BC547", "NE555"}));
  // Loading fills the list but leaves the edit text empty.
  EXPECT_TRUE(Search.currentText().isEmpty());

  struct TStep {
    const char *Name, *Typed;
    std::vector<std::string> Expected;
  } Steps[] = {
      {"replaces any letter case", "lm317", {"lm317", "BC547", "NE555"}},
      {"new text first", "TL431", {"TL431", "lm317", "BC547", "NE555"}},
      {"the same again", "tl431", {"tl431", "lm317", "BC547", "NE555"}},
  };
  for (const TStep &S : Steps) {
    SCOPED_TRACE(S.Name);
    Search.setEditText(S.Typed);
    K->AddToSearchHistory();
    EXPECT_EQ(Items(Search), S.Expected);
    EXPECT_EQ(kv::ToAnsi(Search.currentText()), S.Typed);
  }

  // Four items saved over four stored positions (one empty); nothing stale
  // is left to read back as a duplicate.
  K->SaveSearchHistory();
  // The first save leaves Search20 alone. The second save, with one item, removes Search1 and
  // Search3, so stale positions cannot be read back.
  EXPECT_EQ(Stored("Search0"), "tl431");
  EXPECT_EQ(Stored("Search3"), "NE555");
  EXPECT_EQ(Stored("Search20"), "beyond");
  Search.clear();
  Search.addItem("only");
  K->SaveSearchHistory();
  EXPECT_EQ(Stored("Search0"), "only");
  EXPECT_EQ(Stored("Search1"), "<missing>");
  EXPECT_EQ(Stored("Search3"), "<missing>");
  QComboBox Reloaded;
  Reloaded.setEditable(true);
  ::LoadSearchHistory(Reloaded);
  EXPECT_EQ(Items(Reloaded), std::vector<std::string>{"only"});
}

TEST_F(Commands, HistoryHoldsAtMostTwenty) {
  // Twenty-five texts are added. The box keeps the newest twenty, T24 first and T5 last.
  for (int I = 0; I < 25; ++I) {
    Search.setEditText(QString("T%1").arg(I));
    K->AddToSearchHistory();
  }
  ASSERT_EQ(Search.count(), 20);
  EXPECT_EQ(Search.itemText(0), QString("T24"));
  EXPECT_EQ(Search.itemText(19), QString("T5"));
  K->SaveSearchHistory();
  // Saving writes Search0 to Search19 only.
  EXPECT_EQ(Stored("Search19"), "T5");
  EXPECT_EQ(Stored("Search20"), "<missing>");
}

// --- Enter and the search type ------------------------------------------------

TEST_F(Commands, EnterStartsTheSearchOnlyWhileFindIsOn) {
  struct TCase {
    const char *Name;
    bool FindOn;
    char Key;
    int Searches;
    bool Swallowed;
  } Cases[] = {
      {"Enter, Find on", true, '\r', 1, true},
      {"Enter, Find off", false, '\r', 0, true},
      {"another key", true, 'a', 0, false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Searches = 0;
    FindEnabled = C.FindOn;
    // The return value tells whether the key was swallowed. Enter is always swallowed, but it
    // starts a search only while the Find button (index 3) is enabled. Other keys pass through.
    EXPECT_EQ(K->editSearchKeyPress(C.Key), C.Swallowed);
    EXPECT_EQ(Searches, C.Searches);
  }
  // Typed into the boxes themselves: the box never sees the Enter.
  for (bool FindOn : {true, false}) {
    SCOPED_TRACE(FindOn ? "typed, Find on" : "typed, Find off");
    Searches = 0;
    FindEnabled = FindOn;
    int Returns = 0;
    // returnPressed is counted to prove that the line edit never saw the Enter.
    QMetaObject::Connection C =
        QObject::connect(Search.lineEdit(), &QLineEdit::returnPressed, [&Returns] { ++Returns; });
    // Each of the three boxes starts one search on Enter or Return, making three while Find is on
    // and none while it is off.
    QTest::keyClick(Search.lineEdit(), Qt::Key_Return);
    QTest::keyClick(&Type, Qt::Key_Enter);
    QTest::keyClick(&Filter, Qt::Key_Return);
    QObject::disconnect(C);
    EXPECT_EQ(Searches, FindOn ? 3 : 0);
    EXPECT_EQ(Returns, 0);
  }
}

TEST_F(Commands, SearchTypeSwitchesTheMatchBox) {
  // Index 1, a description search, disables the match box, and index 0 enables it again. Each
  // change is also reported through SetSearchType.
  Type.setCurrentIndex(1);
  K->cboSearchTypeChange();
  EXPECT_FALSE(Filter.isEnabled());
  Type.setCurrentIndex(0);
  K->cboSearchTypeChange();
  EXPECT_TRUE(Filter.isEnabled());
  EXPECT_EQ(SearchTypes, (std::vector<int>{1, 0}));
}

// --- Drawing ----------------------------------------------------------------

TEST_F(Commands, DrawRulesForEachCell) {
  // Even-numbered rows get EvenRowColor. Odd rows and a selected row keep the other brushes, as
  // the cases show.
  K->EvenRowColor = kv::RGBColor(0xCC, 0xCC, 0x99);
  List.SetSelectionColor(kv::clHighlight);
  struct TCase {
    const char *Name;
    int Row, SubItem;
    kv::TOwnerDrawState State;
    const char *Text;
    kv::TColor Brush, FontColor;
    bool Bold;
  } Cases[] = {
      {"even row caption", 0, -1, 0, "LM317", kv::RGBColor(0xCC, 0xCC, 0x99), kv::clWindowText, true},
      {"odd row", 1, 0, 0, "desc", kv::clWindow, kv::clWindowText, false},
      {"selected leaves the brush", 2, 0, kv::odSelected, "desc", kv::clRed, kv::clWindowText, false},
      {"stock Y hidden", 0, 4, 0, "Y", kv::RGBColor(0xCC, 0xCC, 0x99), kv::RGBColor(0xCC, 0xCC, 0x99), false},
      {"stock N hidden, odd row", 1, 4, 0, "N", kv::clWindow, kv::clWindow, false},
      {"stock Call shown", 0, 4, 0, "Call", kv::RGBColor(0xCC, 0xCC, 0x99), kv::clWindowText, false},
      {"stock CALL shown", 1, 4, 0, "cAlL", kv::clWindow, kv::clWindowText, false},
      {"stock hidden in a selected row", 3, 4, kv::odSelected, "Y", kv::clRed, kv::clHighlight, false},
      {"other columns keep their text", 0, 5, 0, "Y", kv::RGBColor(0xCC, 0xCC, 0x99), kv::clWindowText, false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The brush starts red so a case can see whether the handler changed it. A selected row keeps
    // red.
    kv::TBrush Brush{kv::clRed};
    kv::TFont Font;
    K->lstProducts2DrawItemProp(C.Row, C.SubItem, C.State, Brush, Font, C.Text);
    EXPECT_EQ(Brush.Color, C.Brush);
    EXPECT_EQ(Font.Color, C.FontColor);
    EXPECT_EQ((Font.Style & kv::fsBold) != 0, C.Bold);
  }
}

// The rows as drawn: alternate backgrounds, and the stock text seen only for
// "Call".
TEST_F(Commands, DrawnRowsShowTheRules) {
  K->EvenRowColor = kv::RGBColor(0xCC, 0xCC, 0x99);
  // Owner draw sends every cell's painting through OnDrawItemProp to the commands' handler.
  List.SetOwnerDraw(true);
  List.SetItemHeight(15);
  List.OnDrawItemProp = [this](kv::TReportListView *, int Item, int SubItem, kv::TOwnerDrawState State,
                               kv::TBrush &Brush, kv::TFont &Font, const std::string &Text) {
    K->lstProducts2DrawItemProp(Item, SubItem, State, Brush, Font, Text);
  };
  List.resize(700, 200);
  for (int C = 0; C < 8; ++C)
    List.SetColumnWidth(C, 80);
  Add(Row("EVEN", "1.00", "5", "d", "YYYY"));
  Add(Row("ODD", "1.00", "Call", "d", "Call"));
  List.show();
  kv::ProcessMessages();
  // The viewport's picture holds only the drawn rows, so the cell rectangles index it directly.
  const QImage Shot = List.viewport()->grab().toImage();
  const QColor Even(0xCC, 0xCC, 0x99), Window = List.palette().color(QPalette::Base);
  // Count counts the pixels inside R, one pixel in from each edge, for which Pred holds, so grid
  // lines are left out.
  auto Count = [&](const kv::TRect &R, auto Pred) {
    int N = 0;
    for (int Y = R.Top + 1; Y < R.Bottom - 1; ++Y)
      for (int X = R.Left + 1; X < R.Right - 1; ++X)
        N += Pred(Shot.pixelColor(X, Y));
    return N;
  };
  auto Dark = [](const QColor &C) { return C.lightness() < 100; };
  // Subitem index 5 is the In Stock column. The even row's "YYYY" must leave no dark pixel, while
  // the odd row's "Call" must leave some.
  const kv::TRect EvenStock = List.GetSubItemRect(0, 5), OddStock = List.GetSubItemRect(1, 5);
  const kv::TRect EvenDesc = List.GetSubItemRect(0, 1), OddDesc = List.GetSubItemRect(1, 1);
  // This point near the right edge of the description cell is clear of the short text "d", so it
  // shows the row's background.
  EXPECT_EQ(Shot.pixelColor(EvenDesc.Right - 3, EvenDesc.Top + 2), Even);
  EXPECT_EQ(Shot.pixelColor(OddDesc.Right - 3, OddDesc.Top + 2), Window);
  EXPECT_EQ(Count(EvenStock, Dark), 0);
  EXPECT_GT(Count(OddStock, Dark), 5);
  // The caption is bold: more ink than the same text drawn plain.
  const kv::TRect Caption = List.GetSubItemRect(0, 0);
  QFont Plain = List.font(), Bold = List.font();
  Bold.setBold(true);
  // Bold "EVEN" must be measurably wider than plain. Otherwise the ink test below could not tell
  // them apart.
  EXPECT_GT(QFontMetrics(Bold).horizontalAdvance("EVEN"), QFontMetrics(Plain).horizontalAdvance("EVEN"));
  // Right ends at the rightmost column of the caption cell that holds a dark pixel.
  int Right = Caption.Left;
  for (int X = Caption.Left; X < Caption.Right; ++X)
    for (int Y = Caption.Top; Y < Caption.Bottom; ++Y)
      if (Dark(Shot.pixelColor(X, Y)))
        Right = X;
  EXPECT_GE(Right - Caption.Left, QFontMetrics(Bold).horizontalAdvance("EVEN") - 3);
}

// --- Layout -------------------------------------------------------------------

// Columns the font needs wider are: the last column of a proportional
// layout gives up what they take.
TEST(ColumnLayout, FixedBelow640ProportionalFrom640) {
  // These are the least widths the font needs. They apply to columns 4, 5 and 6 only.
  const std::array<int, 8> Numbers{0, 0, 0, 0, 76, 40, 69, 0};
  struct TCase {
    const char *Name;
    int FormWidth, ClientWidth;
    std::array<int, 8> Least;
    std::array<int, 8> Expected;
  } Cases[] = {
      {"639", 639, 600, {}, {115, 160, 80, 75, 60, 55, 55, 83}},
      {"narrow", 300, 280, {}, {115, 160, 80, 75, 60, 55, 55, 83}},
      {"640", 640, 620, {}, {114, 137, 88, 75, 60, 55, 55, 36}},
      {"1280", 1280, 1256, {}, {232, 279, 179, 75, 60, 55, 55, 321}},
      {"639, numbers wider", 639, 600, Numbers, {115, 160, 80, 75, 76, 55, 69, 83}},
      {"1280, numbers wider", 1280, 1256, Numbers, {232, 279, 179, 75, 76, 55, 69, 291}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ColumnWidths(C.FormWidth, C.ClientWidth, C.Least), C.Expected);
  }
}

TEST_F(Commands, ResizedDatasheetColumnGoesBackToItsSign) {
  List.SetColumnWidth(3, 75);
  List.SetColumnWidth(2, 90);
  List.SetHeaderImage(3, -1);
  // Resizing another column leaves both its width and the datasheet sign as they were.
  K->lstProducts2ColumnSized(2);
  EXPECT_EQ(List.ColumnWidth(2), 90);
  EXPECT_EQ(List.ColumnHeaderImage(3), -1);
  // A resized datasheet column snaps to width 20 and gets its sign back.
  K->lstProducts2ColumnSized(3);
  EXPECT_EQ(List.ColumnWidth(3), 20);
  EXPECT_EQ(List.ColumnHeaderImage(3), HeaderImage::Datasheet);
}

// --- Hover hint ---------------------------------------------------------------

TEST_F(Commands, HintShowsAfterItsTimerAndHidesWhenTheMouseLeaves) {
  TfrmHint Hint;
  K->Hint = &Hint;
  List.resize(400, 300);
  List.move(50, 60);
  List.show();
  kv::ProcessMessages();
  Hint.lblHint->setText("LONG-PART");
  // x -500 is where the hint sits while hidden, and TargetLeft follows it.
  Hint.move(-500, 120);
  Hint.TargetLeft = 70;
  timHintShow.start(1500);
  // The show timer stops itself and moves the hint to TargetLeft.
  K->timHintShowTimer();
  EXPECT_FALSE(timHintShow.isActive());
  EXPECT_EQ(Hint.x(), 70);
  EXPECT_TRUE(Hint.isVisible());

  struct TCase {
    const char *Name;
    QPoint Local;
    bool Hidden;
  } Cases[] = {
      {"inside", {10, 10}, false},  {"right edge", {400, 10}, false}, {"left of it", {-1, 10}, true},
      {"below it", {10, 301}, true}, {"above it", {10, -1}, true},     {"right of it", {401, 10}, true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Hint.move(70, 120);
    Hint.TargetLeft = 70;
    K->timHintTimer(List.mapToGlobal(C.Local));
    EXPECT_EQ(Hint.x(), C.Hidden ? -500 : 70);
    EXPECT_EQ(Hint.TargetLeft, C.Hidden ? -500 : 70);
  }
  // Moving over the search label hides it at once.
  Hint.move(70, 120);
  Hint.TargetLeft = 70;
  SearchFor.show();
  // A mouse move on the search label hides the hint at once, without waiting for a timer.
  QMouseEvent Move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&SearchFor, &Move);
  EXPECT_EQ(Hint.x(), -500);
  EXPECT_EQ(Hint.TargetLeft, -500);
}

// --- Browser icon -----------------------------------------------------------------

void WriteClass(const std::string &Key, const std::string &Value) {
  // The key is created if it is absent, and Value goes into its default value.
  kv::TRegistry Reg;
  Reg.SetRootKey(kv::HKEY_CLASSES_ROOT);
  ASSERT_TRUE(Reg.OpenKey(Key, true));
  Reg.WriteString("", Value);
}

// A solid 16 by 16 PNG is written, along with any missing folders, and the image is returned for
// comparison.
QImage Picture(QColor Colour, const std::string &File) {
  QImage I(16, 16, QImage::Format_ARGB32);
  I.fill(Colour);
  std::filesystem::create_directories(std::filesystem::path(File).parent_path());
  EXPECT_TRUE(I.save(QString::fromStdString(File), "PNG"));
  return I;
}

TEST_F(Commands, BrowserIconReplacesTheRowImage) {
  // Own and Count are kept to check that the browser icon replaces the row picture in place rather
  // than adding an image.
  const QImage Own = Pictures.ilstSmallIcons.Image(ListImage::RowWithPage).toImage();
  const int Count = Pictures.ilstSmallIcons.Count();
  // The case that expects blue relies on the command's C:\Browser\VIEWER.PNG reaching the picture
  // written under DriveC, in another letter case.
  const std::string DriveC = std::getenv("KORVANDEL_DRIVE_C");
  struct TCase {
    const char *Name;
    bool Registered;
    std::string Command;
    QColor Expected;  // invalid: the list's own picture stays
  } Cases[] = {
      {"nothing found", false, "", QColor()},
      {"the HTM file type's icon", true, "", QColor(Qt::red)},
      {"the browser program's icon", false, "\"C:\\Browser\\VIEWER.PNG\" -h \"%1\"", QColor(Qt::blue)},
      {"a browser without an icon", false, "\"C:\\Browser\\NOWHERE.EXE\" %1", QColor()},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The list's own picture is put back, because a case before may have replaced it.
    Pictures.ilstSmallIcons.Delete(ListImage::RowWithPage);
    Pictures.ilstSmallIcons.Insert(ListImage::RowWithPage, QPixmap::fromImage(Own));
    if (C.Registered) {
      Picture(Qt::red, Env / "icons/page.png");
      // .htm maps to htmlfile, whose DefaultIcon names the red picture with index 0.
      WriteClass("\\.htm", "htmlfile");
      WriteClass("\\htmlfile\\DefaultIcon", (Env / "icons/page.png") + ",0");
    }
    Picture(Qt::blue, DriveC + "/Browser/viewer.png");
    BrowserCommand = C.Command;
    K->LoadBrowserIcon();
    EXPECT_EQ(Pictures.ilstSmallIcons.Count(), Count);
    const QImage Small = Pictures.ilstSmallIcons.Image(ListImage::RowWithPage).toImage();
    const QImage Large = Pictures.ilstLargeIcons.Image(ListImage::RowWithPage).toImage();
    // The large image comes out at 32 by 32 and is checked at its centre.
    if (C.Expected.isValid()) {
      EXPECT_EQ(Small.pixelColor(8, 8), C.Expected);
      EXPECT_EQ(Large.pixelColor(16, 16), C.Expected);
      EXPECT_EQ(Large.size(), QSize(32, 32));
    } else {
      EXPECT_EQ(Small, Own);
    }
    kv::TRegistry Reg;
    Reg.SetRootKey(kv::HKEY_CLASSES_ROOT);
    // The .htm registration is removed so that the next case sees none.
    Reg.DeleteKey("\\.htm");
  }
}

}  // namespace
