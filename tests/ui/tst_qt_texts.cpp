/*
 * Checks that Qt's own texts appear in Vietnamese, both in live widgets and in the translation
 * source. The translations are installed once before the tests; two tests then build a file dialog
 * and an edit menu and compare their texts. The last test reads the translation file entry by
 * entry, which also covers texts that those widgets do not show.
 */
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <QXmlStreamReader>
#include <memory>
#include <set>

#include "app/ui/qt_texts.h"

using namespace pharnel;

namespace {

// The %1, %2... of a text, which a translation must keep.
std::multiset<QString> placeholders(const QString& text) {
  // A multiset ignores order, which a translation may change, but counts repeats: "%1 %1" does not
  // match "%1".
  std::multiset<QString> found;
  const QRegularExpression marker("%\\d");
  for (auto match = marker.globalMatch(text); match.hasNext();) found.insert(match.next().captured());
  return found;
}

QStringList action_texts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) texts << action->text().section('\t', 0, 0);  // without the shortcut
  }
  return texts;
}

}  // namespace

class TestQtTexts : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void file_dialog_reads_vietnamese();
  void edit_menu_reads_vietnamese();
  void every_entry_is_translated_with_its_placeholders();
};

void TestQtTexts::initTestCase() {
  // Must come before the widgets are built, since they fetch their texts while being set up.
  QVERIFY(install_qt_vietnamese_texts(*QCoreApplication::instance()));
}

// What a user meets in the save and folder dialogs: the labels, the column headers, the buttons.
void TestQtTexts::file_dialog_reads_vietnamese() {
  QFileDialog dialog(nullptr, "Lưu", QDir::tempPath());
  // A native dialog has no Qt child widgets, so the findChild() calls below would give null.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  QCOMPARE(dialog.findChild<QLabel*>("lookInLabel")->text(), QString("Tìm trong:"));
  QCOMPARE(dialog.findChild<QLabel*>("fileTypeLabel")->text(), QString("Loại tệp:"));
  QCOMPARE(dialog.findChild<QLabel*>("fileNameLabel")->text(), QString("&Tên tệp:"));
  const auto* tree = dialog.findChild<QTreeView*>("treeView");
  QVERIFY(tree);
  QStringList headers;
  for (int column = 0; column < tree->model()->columnCount(); ++column)
    headers << tree->model()->headerData(column, Qt::Horizontal).toString();
  QCOMPARE(headers, QStringList({"Tên", "Kích thước", "Loại", "Ngày sửa"}));
  QFileDialog folders(nullptr, "Chọn thư mục", QDir::tempPath());
  folders.setOption(QFileDialog::DontUseNativeDialog);
  folders.setFileMode(QFileDialog::Directory);
  folders.setOption(QFileDialog::ShowDirsOnly);
  // Choosing folders changes this label, so it needs its own translation.
  QCOMPARE(folders.findChild<QLabel*>("fileNameLabel")->text(), QString("Thư mục:"));
}

void TestQtTexts::edit_menu_reads_vietnamese() {
  QLineEdit edit("0312345678");
  // The caller owns the menu that createStandardContextMenu() returns.
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  const QStringList texts = action_texts(*menu);
  for (const QString& expected : {"&Hoàn tác", "&Làm lại", "&Cắt", "&Sao chép", "&Dán", "Xóa", "Chọn tất cả"})
    QVERIFY2(texts.contains(expected), qPrintable(texts.join(" | ")));
}

// A forgotten entry would show English again; a lost %1 would drop a name from a question.
void TestQtTexts::every_entry_is_translated_with_its_placeholders() {
  // If the variable is unset the name is empty, and open() fails the test.
  QFile file(qEnvironmentVariable("PHARNEL_QT_TEXTS_TS"));
  QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
  QXmlStreamReader reader(&file);
  QString source;
  int entries = 0;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    // readElementText() moves on to the closing tag, so the source is kept for the translation
    // that follows it.
    if (reader.name() == u"source") source = reader.readElementText();
    if (reader.name() == u"translation") {
      // In Qt's translation files a type attribute marks an entry as unfinished or no longer in
      // use.
      QVERIFY2(!reader.attributes().hasAttribute("type"), qPrintable(source));
      const QString translation = reader.readElementText();
      QVERIFY2(!translation.isEmpty(), qPrintable(source));
      QVERIFY2(placeholders(translation) == placeholders(source), qPrintable(source + " -> " + translation));
      ++entries;
    }
  }
  QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
  // Keeps a file with few or no entries from passing because the loop had nothing to check.
  QVERIFY(entries > 200);
}

QTEST_MAIN(TestQtTexts)
#include "tst_qt_texts.moc"
