/*
 * Gives widgets that name no face colour the default style's panel colour.
 */
#include "engine/ui/Widget.h"

#include "engine/ui/UiStyle.h"

namespace zb {

Color Widget::FaceColor() const { return UiStyle::Default().Panel; }

}  // namespace zb
