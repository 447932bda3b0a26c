#include "app/ui/qt_texts.h"

#include <QCoreApplication>
#include <QTranslator>

#include "app/infrastructure/logger.h"

namespace pharnel {

bool install_qt_vietnamese_texts(QCoreApplication& app) {
  // Owned by the application, which outlives every window that uses it.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QString::fromLatin1(QT_TEXTS_CATALOGUE))) {
    get_logger("app.ui.qt_texts")
        .warning("Qt's Vietnamese texts could not be loaded from %s", QT_TEXTS_CATALOGUE);
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace pharnel
