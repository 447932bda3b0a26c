/*
 * Tests the search behind a filter box, where both the typed text and the row are folded to lower
 * case without Vietnamese marks and then compared. append_search_field builds a row out of folded
 * columns with a separator after each, and TextFilter splits what was typed into words that must
 * all occur somewhere in that row. The separator keeps a word from matching across two columns,
 * and that only works because folding turns the same character into a space wherever it is typed.
 */
#include <QTest>

#include "app/utils/text_match.h"

using namespace pharnel;

namespace {

// A row's text as a view builds it: each shown column folded, then the separator.
std::string row_text(const QStringList& columns) {
  std::string row;
  // The column is handed over as shown, because append_search_field does the folding as well as
  // adding the separator.
  for (const auto& column : columns) append_search_field(row, column.toStdString());
  return row;
}

}  // namespace

class TestTextMatch : public QObject {
  Q_OBJECT
 private slots:
  void fold_data();
  void fold();
  void fold_matches_qt_for_every_vietnamese_letter();
  void filter_matches_data();
  void filter_matches();
  void words_are_folded_and_split_at_white_space();
};

void TestTextMatch::fold_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("folded");
  QTest::newRow("company name") << "CÔNG TY ÁN PHÁT"
                                << "cong ty an phat";
  QTest::newRow("a with every mark, upper") << "AÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ"
                                            << "aaaaaaaaaaaaaaaaaa";
  QTest::newRow("a with every mark, lower") << "aàáảãạăằắẳẵặâầấẩẫậ"
                                            << "aaaaaaaaaaaaaaaaaa";
  QTest::newRow("e") << "EÈÉẺẼẸÊỀẾỂỄỆeèéẻẽẹêềếểễệ"
                     << "eeeeeeeeeeeeeeeeeeeeeeee";
  QTest::newRow("i") << "IÌÍỈĨỊiìíỉĩị"
                     << "iiiiiiiiiiii";
  QTest::newRow("o") << "OÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢoòóỏõọôồốổỗộơờớởỡợ"
                     << "oooooooooooooooooooooooooooooooooooo";
  QTest::newRow("u") << "UÙÚỦŨỤƯỪỨỬỮỰuùúủũụưừứửữự"
                     << "uuuuuuuuuuuuuuuuuuuuuuuu";
  QTest::newRow("y") << "YỲÝỶỸỴyỳýỷỹỵ"
                     << "yyyyyyyyyyyy";
  // These letters have no decomposition into d and a mark, so dropping marks is not enough and
  // they need a rule of their own.
  QTest::newRow("d with stroke, and the eth that old fonts put in its place") << "ĐđÐð"
                                                                              << "dddd";
  // The same words can arrive with marks as separate characters. They must fold like the
  // precomposed letters, or a name from one source would not be found by typing it on another
  // keyboard.
  QTest::newRow("combining marks") << QString::fromUtf8("Co\u0302ng Ty A\u0301n Đa\u0306\u0323ng")
                                   << "cong ty an dang";
  QTest::newRow("digits and punctuation kept") << "0312345678-001, C26TAA/0000123"
                                               << "0312345678-001, c26taa/0000123";
  // The literal is split after \x1f because a hex escape takes in as many hex digits as follow,
  // and the c would become part of it. U+0085 is a control character above ASCII, so checking only
  // the values below 32 would miss it.
  QTest::newRow("control characters and the separator become spaces") << QString::fromUtf8(
                                                                             "a\tb\x1f"
                                                                             "c\u0085d")
                                                                      << "a b c d";
  QTest::newRow("no-break and wide spaces are spaces")
      << QString::fromUtf8("a\u00A0b\u2003c\u3000d") << "a b c d";
  // One character may fold to several: the fi ligature gives two letters and the ellipsis three
  // dots, so the folded text can have more characters than the original.
  QTest::newRow("compatibility forms") << QString::fromUtf8("\uFB01 \u2026 \uFF21") << "fi ... a";
  QTest::newRow("other scripts are lower-cased") << "ΑΒΓ Ñandú Ÿ"
                                                 << "αβγ nandu y";
  QTest::newRow("outside the BMP kept")
      << QString::fromUtf8("\U0001F600 X") << QString::fromUtf8("\U0001F600 x");
  QTest::newRow("empty") << ""
                         << "";
}

void TestTextMatch::fold() {
  QFETCH(QString, text);
  QFETCH(QString, folded);
  QCOMPARE(QString::fromStdString(fold_for_search(text.toStdString())), folded);
}

// The table must give what the general rule gives, for every precomposed Vietnamese letter
// and its decomposed spelling.
void TestTextMatch::fold_matches_qt_for_every_vietnamese_letter() {
  // The đ is left out on purpose of the rule used below: its decomposed form is still đ, while
  // folding gives d. It has its own row in the table above.
  const QString letters = "aàáảãạăằắẳẵặâầấẩẫậeèéẻẽẹêềếểễệiìíỉĩịoòóỏõọôồốổỗộơờớởỡợuùúủũụưừứửữựyỳýỷỹỵ";
  int checked = 0;
  for (const QString& text : {letters, letters.toUpper()}) {
    for (const QChar letter : text) {
      // In decomposed form the base letter comes first and its marks follow, so the first
      // character, lower-cased, is the expected answer: Ậ gives A, then a.
      QString expected = QString(letter).normalized(QString::NormalizationForm_D).left(1).toLower();
      for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const std::string utf8 = QString(letter).normalized(form).toStdString();
        QCOMPARE(QString::fromStdString(fold_for_search(utf8)), expected);
        ++checked;
      }
    }
  }
  // Two cases, two spellings and 72 letters make 288. Were the letters above ever saved in
  // decomposed form, the loop would meet marks as separate characters and this count would no
  // longer fit.
  QCOMPARE(checked, 2 * 2 * 72);
}

void TestTextMatch::filter_matches_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("columns");
  QTest::addColumn<bool>("matches");
  const QStringList row = {"0312345678-001",
                           "CÔNG TY TNHH THƯƠNG MẠI ÁN PHÁT",
                           "C26TAA",
                           "0000123",
                           "25/08/2026",
                           "1.234.567,89",
                           "Tổng cục thuế đã nhận"};
  QTest::newRow("without diacritics, lower case") << "cong ty an" << row << true;
  QTest::newRow("with diacritics, other case") << "Công Ty Án" << row << true;
  // Marks are dropped on both sides, so wrong ones do no harm: "cống tý àn" folds to "cong ty an".
  QTest::newRow("marks typed wrongly still match") << "cống tý àn" << row << true;
  QTest::newRow("words in any order and column") << "phat 0000123 thuong" << row << true;
  // "an" and "phat" are in the row but "hoa" and "sen" are not, and one missing word is enough to
  // refuse it.
  QTest::newRow("every word is required") << "an phat hoa sen" << row << false;
  QTest::newRow("part of a tax code") << "345678" << row << true;
  QTest::newRow("tax code with its branch") << "0312345678-001" << row << true;
  QTest::newRow("invoice number as text, leading zeros") << "0000123" << row << true;
  QTest::newRow("invoice number without its zeros") << "123" << row << true;
  QTest::newRow("a number that is not there") << "1230" << row << false;
  QTest::newRow("series symbol") << "c26taa" << row << true;
  QTest::newRow("date") << "25/08" << row << true;
  QTest::newRow("amount as shown") << "1.234.567" << row << true;
  QTest::newRow("d for đ") << "da nhan" << row << true;
  // The company name ends in "phat" and the next column begins with "c26taa". Joined without a
  // separator, the two would contain this word.
  QTest::newRow("never across two columns") << "phatc26taa" << row << false;
  // The typed separator folds to a space, which leaves two words, each found in its own column.
  // Kept as it is, it would let typed text reach over the border between columns.
  QTest::newRow("nor across the separator typed") << QString::fromUtf8(
                                                         "phat\x1f"
                                                         "c26")
                                                  << QStringList{"AN PHAT", "C26"} << true;
  QTest::newRow("words separated by tabs") << "cong\tphat" << row << true;
  QTest::newRow("nothing typed") << "" << row << true;
  // No words means no condition, so even a row without columns matches.
  QTest::newRow("only spaces") << "   " << QStringList{} << true;
  QTest::newRow("empty row") << "a" << QStringList{} << false;
}

void TestTextMatch::filter_matches() {
  QFETCH(QString, typed);
  QFETCH(QStringList, columns);
  QFETCH(bool, matches);
  const TextFilter filter(typed.toStdString());
  QCOMPARE(filter.matches(row_text(columns)), matches);
}

void TestTextMatch::words_are_folded_and_split_at_white_space() {
  using Words = std::vector<std::string>;
  // The repeated word is dropped after folding, since "Án" and "án" differ only before it.
  QCOMPARE(TextFilter(" Án  PHÁT\tán ").words(), (Words{"phat", "an"}));  // longest first, once each
  QCOMPARE(TextFilter("a\x1f"
                      "b")
               .words(),
           (Words{"a", "b"}));
  QVERIFY(TextFilter(" \t\n").empty());
  QVERIFY(!TextFilter("x").empty());
  std::string row;
  append_search_field(row, "AN");
  append_search_field(row, "PHÁT");
  QCOMPARE(row, std::string("an\x1f"
                            "phat\x1f"));
}

QTEST_GUILESS_MAIN(TestTextMatch)
#include "tst_text_match.moc"
