#pragma once

#include <QString>

namespace korvi::design {

// One feature chip of the sign-in introduction: a Material icon name and a label.
struct KorviAuthFeature
{
    QString icon;
    QString label;
};

} // namespace korvi::design
