#pragma once
// Finds a widget of a window by its object name, as a user finds it by its label, never by
// its place in a layout.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace pharnel::testing {

// The one descendant of `parent` of kind T named `name`. A missing widget is a broken window,
// not a failed expectation: the test program stops and names it.
template <typename T>
T* find_widget(const QObject& parent, const QString& name) {
  const auto found = parent.findChildren<T*>(name);
  if (found.size() != 1) {
    qFatal("%lld widgets of kind %s named \"%s\" under \"%s\"; one expected",
           static_cast<long long>(found.size()), T::staticMetaObject.className(), qPrintable(name),
           qPrintable(parent.objectName()));
  }
  return found.front();
}

}  // namespace pharnel::testing
