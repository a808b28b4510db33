// Text between the plain layers (UTF-8 std::string) and Qt.
#pragma once

#include <QString>

#include <string>

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}
