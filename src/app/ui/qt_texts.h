#pragma once
// Qt's own texts in Vietnamese: the file and folder dialogs, the edit menus, the print
// dialog. Qt 6.4 ships no Vietnamese catalogue, so the program carries its own.

class QCoreApplication;

namespace pharnel {

// The resource that holds the catalogue, built from translations/qt_vi.ts.
inline constexpr const char* QT_TEXTS_CATALOGUE = ":/translations/qt_vi.qm";

// Loads the catalogue into `app`, before any window opens. False (and a log line) when it
// cannot be loaded: Qt's texts then stay English and nothing else changes.
bool install_qt_vietnamese_texts(QCoreApplication& app);

}  // namespace pharnel
