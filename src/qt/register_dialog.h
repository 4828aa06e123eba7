// The dialog that asks for the register's connection when the settings file
// names no usable one: the origin and, optionally, a CA file.
#pragma once

#include <memory>

#include "qt/qt_services.h"

namespace qv {

std::shared_ptr<RegisterDialog> MakeQtRegisterDialog();

}  // namespace qv
